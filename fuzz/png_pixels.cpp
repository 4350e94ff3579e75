// ptxtool's PNG reader past its checksums: the input is a header (sides,
// depth, colour type, interlacing) and the filtered pixel data, wrapped here
// into a PNG whose chunk CRCs and zlib checksum are right. Mutated files
// rarely get past those checks, so this is how the fuzzer reaches the
// unfiltering, the interlace passes and the unpacking of every depth with
// any bytes at all: a picture or a refusal, never a bad access.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "ptxtool/errors.h"
#include "ptxtool/picture.h"
#include "ptxtool/png.h"

using Bytes = std::vector<std::uint8_t>;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Input: width and height (one byte each, 1..256), depth, colour type,
  // interlace method, palette entries (for colour type 3), then the
  // filtered rows.
  if (size < 6 || size > 70000) return 0;
  const std::uint32_t width = std::uint32_t{data[0]} + 1;
  const std::uint32_t height = std::uint32_t{data[1]} + 1;
  Bytes header(13, 0);
  header[3] = static_cast<std::uint8_t>(width);
  header[2] = static_cast<std::uint8_t>(width >> 8);
  header[7] = static_cast<std::uint8_t>(height);
  header[6] = static_cast<std::uint8_t>(height >> 8);
  header[8] = data[2];
  header[9] = data[3];
  header[12] = data[4];
  const unsigned palette_entries = data[5];
  const std::span<const std::uint8_t> rows(data + 6, size - 6);

  Bytes png(std::begin(ptxtool::kPngSignature), std::end(ptxtool::kPngSignature));
  ptxtool::AppendPngChunk(png, "IHDR", header);
  if (palette_entries != 0) {
    Bytes palette(std::size_t{palette_entries} * 3);
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 37);
    ptxtool::AppendPngChunk(png, "PLTE", palette);
  }
  uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
  Bytes packed(packed_size);
  if (compress2(packed.data(), &packed_size, rows.data(), static_cast<uLong>(rows.size()), 1) != Z_OK)
    return 0;
  packed.resize(packed_size);
  ptxtool::AppendPngChunk(png, "IDAT", packed);
  ptxtool::AppendPngChunk(png, "IEND", {});

  try {
    const ptxtool::Picture picture = ptxtool::DecodePng(png, [](std::uint32_t, std::uint32_t) {});
    FUZZ_CHECK(picture.width == width && picture.height == height);
    FUZZ_CHECK(picture.rgba.size() == std::size_t{width} * height * 4);
    if (!picture.has_alpha) {
      for (std::size_t i = 3; i < picture.rgba.size(); i += 4) FUZZ_CHECK(picture.rgba[i] == 255);
    }
  } catch (const ptxtool::Refusal& refusal) {
    FUZZ_CHECK(refusal.what()[0] != '\0');
  }
  return 0;
}
