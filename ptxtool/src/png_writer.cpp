// Writing PNG files: 8 bits a channel, every row with the "up" filter (the
// difference to the row above), deflated by zlib at its fastest level. A
// library writer that tries every filter on every row and deflates with its
// own code took four times as long for files no smaller, and a gallery
// writes hundreds of pictures. Both builds link the same zlib, so the same
// pixels give the same bytes on every system.
#include <zlib.h>

#include <array>
#include <limits>
#include <new>

#include "bytes/bytes.h"
#include "ptxtool/png.h"

namespace ptxtool {

namespace {

constexpr uint8_t kUpFilter = 2;

}  // namespace

void AppendPngChunk(std::vector<uint8_t>& file, std::string_view type, std::span<const uint8_t> data) {
  bytes::AppendBe32(file, static_cast<uint32_t>(data.size()));
  const size_t type_at = file.size();
  file.insert(file.end(), type.begin(), type.begin() + 4);
  file.insert(file.end(), data.begin(), data.end());
  const uLong crc =
      crc32(crc32(0L, Z_NULL, 0), file.data() + type_at, static_cast<uInt>(file.size() - type_at));
  bytes::AppendBe32(file, static_cast<uint32_t>(crc));
}

std::vector<uint8_t> EncodePng(int width, int height, int channels, std::span<const uint8_t> pixels) {
  static constexpr uint8_t kColourType[] = {0, 0, 4, 2, 6};  // by channel count: grey, grey+alpha, RGB, RGBA
  const size_t row = static_cast<size_t>(width) * static_cast<size_t>(channels);

  // Each row: the filter byte, then every byte less the one above it.
  std::vector<uint8_t> filtered(static_cast<size_t>(height) * (row + 1));
  uint8_t* out = filtered.data();
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    const uint8_t* line = pixels.data() + y * row;
    *out++ = kUpFilter;
    if (y == 0) {
      std::copy(line, line + row, out);
    } else {
      const uint8_t* above = line - row;
      for (size_t i = 0; i < row; ++i) out[i] = static_cast<uint8_t>(line[i] - above[i]);
    }
    out += row;
  }

  // Pictures of a texture's size stay far below what zlib's lengths hold.
  uLongf packed_size = compressBound(static_cast<uLong>(filtered.size()));
  std::vector<uint8_t> packed(packed_size);
  const int result = compress2(packed.data(), &packed_size, filtered.data(),
                               static_cast<uLong>(filtered.size()), Z_BEST_SPEED);
  if (result != Z_OK) throw std::bad_alloc();  // with room enough, running out of memory is its only failure
  packed.resize(packed_size);

  std::vector<uint8_t> file(std::begin(kPngSignature), std::end(kPngSignature));
  file.reserve(packed.size() + 64);
  std::array<uint8_t, 13> header{};
  bytes::StoreBe32(header.data(), static_cast<uint32_t>(width));
  bytes::StoreBe32(header.data() + 4, static_cast<uint32_t>(height));
  header[8] = 8;  // bits a channel
  header[9] = kColourType[channels];
  // Bytes 10 to 12: deflate, adaptive filtering, no interlace: all 0.
  AppendPngChunk(file, "IHDR", header);
  AppendPngChunk(file, "IDAT", packed);
  AppendPngChunk(file, "IEND", {});
  return file;
}

}  // namespace ptxtool
