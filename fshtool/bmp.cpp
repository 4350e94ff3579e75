/*
 * Serializes a decoded RGBA picture as an uncompressed bitmap through a caller-supplied sink. The
 * header is built in a stack buffer and handed over first, then one padded row at a time, bottom
 * row first. A false return from the sink at any point stops the write and is passed back to the
 * caller.
 */
#include "fshtool/bmp.h"

#include <bytes/bytes.h>

#include <vector>

namespace fshtool {

using bytes::StoreLe16;
using bytes::StoreLe32;

void BmpHeader::Write(std::uint8_t* p) const {
  // File header.
  p[0] = 'B';
  p[1] = 'M';
  StoreLe32(p + 2, static_cast<std::uint32_t>(FileBytes()));
  StoreLe32(p + 6, 0);  // two reserved words
  // The pixel data offset equals the combined header size, so the pixels follow the headers
  // directly and no colour table sits between them.
  StoreLe32(p + 10, static_cast<std::uint32_t>(kSize));
  // Information header; a positive height means bottom-up rows.
  std::uint8_t* info = p + kFileHeaderSize;
  StoreLe32(info + 0, static_cast<std::uint32_t>(kInfoHeaderSize));
  StoreLe32(info + 4, width);
  StoreLe32(info + 8, height);
  StoreLe16(info + 12, 1);  // planes
  StoreLe16(info + 14, kBitsPerPixel);
  StoreLe32(info + 16, 0);  // no compression
  StoreLe32(info + 20, static_cast<std::uint32_t>(ImageBytes()));
  StoreLe32(info + 24, kPixelsPerMetre);
  StoreLe32(info + 28, kPixelsPerMetre);
  StoreLe32(info + 32, 0);  // colours used
  StoreLe32(info + 36, 0);  // important colours
}

bool WriteBmp(const Picture& picture, BmpPlane plane, const BmpSink& sink) {
  const BmpHeader header{picture.width, picture.height};
  std::uint8_t head[BmpHeader::kSize];
  header.Write(head);
  if (!sink(head, sizeof head)) return false;

  // Zero-filled once and reused: each row overwrites only its first width * 3 bytes, so the
  // padding up to RowBytes stays zero in every row.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(BmpHeader::RowBytes(picture.width)), 0);
  const std::size_t width = picture.width;
  // Counts down from height - 1 to 0, matching the bottom-up order the header declares; for height
  // 0 the test fails at once and no rows are sent.
  for (std::size_t y = picture.height; y-- > 0;) {
    const std::uint8_t* in = picture.rgba.data() + y * width * 4;
    std::uint8_t* out = row.data();
    if (plane == BmpPlane::kColour) {
      for (std::size_t x = 0; x < width; ++x, in += 4, out += 3) {
        // Picture bytes are R, G, B, A; bitmap pixels are stored blue first.
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    } else {
      // The alpha plane repeats the alpha byte in all three channels, giving a grey image where
      // 255 (opaque) is white.
      for (std::size_t x = 0; x < width; ++x, in += 4, out += 3) out[0] = out[1] = out[2] = in[3];
    }
    if (!sink(row.data(), row.size())) return false;
  }
  return true;
}

}  // namespace fshtool
