// The one translation unit that holds stb_image_write, which writes the
// PNG files of export. It is compiled static: the program links other code
// that may compile it too, and the two must not meet. The header is a system
// include, held to its own standard, not ours. Reading PNG is our own
// (png_decoder.cpp), which checks what this library's reader would not.
#include "ptxtool/png.h"

#include <algorithm>
#include <new>
#include <utility>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace ptxtool {

namespace {

// The writer hands over the finished file; an exception must not pass
// through it (its buffer would leak), so a failure is only noted.
struct PngSink {
  std::vector<uint8_t> bytes;
  bool ran_out = false;
};

void Append(void* context, void* data, int size) {
  auto* sink = static_cast<PngSink*>(context);
  const auto* first = static_cast<const uint8_t*>(data);
  try {
    sink->bytes.insert(sink->bytes.end(), first, first + size);
  } catch (const std::bad_alloc&) {
    sink->ran_out = true;
  }
}

}  // namespace

bool HasPngSignature(std::span<const uint8_t> bytes) {
  return bytes.size() >= sizeof kPngSignature && std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin());
}

std::vector<uint8_t> EncodePng(int width, int height, int channels, std::span<const uint8_t> pixels) {
  PngSink sink;
  // Running out of memory is the only way the writer fails on whole pixels.
  if (stbi_write_png_to_func(Append, &sink, width, height, channels, pixels.data(), width * channels) == 0 ||
      sink.ran_out) {
    throw std::bad_alloc();
  }
  return std::move(sink.bytes);
}

}  // namespace ptxtool
