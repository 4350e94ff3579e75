#include "texels/dxt.h"

#include <array>
#include <cstring>

#include "bytes/bytes.h"

namespace texels {

namespace {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

Rgba From565(unsigned v) { return {Expand5(v >> 11 & 31), Expand6(v >> 5 & 63), Expand5(v & 31), 255}; }

// The four colours of a colour block. Three-colour mode (c0 <= c1) belongs
// to DXT1 alone; the blocks behind DXT3 and DXT5 alpha always interpolate
// four colours. Mixes drop their remainder.
std::array<Rgba, 4> BlockColours(const std::uint8_t* block, bool allow_three_colour) {
  const unsigned c0 = bytes::LoadLe16(block);
  const unsigned c1 = bytes::LoadLe16(block + 2);
  const Rgba a = From565(c0);
  const Rgba b = From565(c1);
  auto mix = [](std::uint8_t x, std::uint8_t y, unsigned wx, unsigned wy) {
    return static_cast<std::uint8_t>((x * wx + y * wy) / (wx + wy));
  };
  std::array<Rgba, 4> colours{a, b, {}, {}};
  if (c0 > c1 || !allow_three_colour) {
    colours[2] = {mix(a.r, b.r, 2, 1), mix(a.g, b.g, 2, 1), mix(a.b, b.b, 2, 1), 255};
    colours[3] = {mix(a.r, b.r, 1, 2), mix(a.g, b.g, 1, 2), mix(a.b, b.b, 1, 2), 255};
  } else {
    colours[2] = {mix(a.r, b.r, 1, 1), mix(a.g, b.g, 1, 1), mix(a.b, b.b, 1, 1), 255};
    colours[3] = {0, 0, 0, 0};
  }
  return colours;
}

// The eight alphas of a DXT5 alpha block: a descending pair gives six
// steps between the end points, an ascending (or equal) pair four, plus 0
// and 255.
std::array<std::uint8_t, 8> BlockAlphas(const std::uint8_t* block) {
  const unsigned a0 = block[0];
  const unsigned a1 = block[1];
  std::array<std::uint8_t, 8> alphas{static_cast<std::uint8_t>(a0), static_cast<std::uint8_t>(a1)};
  if (a0 > a1) {
    for (unsigned i = 1; i < 7; ++i) alphas[i + 1] = static_cast<std::uint8_t>((a0 * (7 - i) + a1 * i) / 7);
  } else {
    for (unsigned i = 1; i < 5; ++i) alphas[i + 1] = static_cast<std::uint8_t>((a0 * (5 - i) + a1 * i) / 5);
    alphas[6] = 0;
    alphas[7] = 255;
  }
  return alphas;
}

}  // namespace

void DecodeDxtBlock(DxtFormat format, const std::uint8_t* block, std::uint8_t* out) {
  const std::uint8_t* colour_block = format == DxtFormat::kDxt1 ? block : block + 8;
  const std::array<Rgba, 4> colours = BlockColours(colour_block, format == DxtFormat::kDxt1);
  const std::uint32_t indices = bytes::LoadLe32(colour_block + 4);
  for (unsigned texel = 0; texel < 16; ++texel) {
    const Rgba c = colours[indices >> (2 * texel) & 3];
    std::uint8_t* p = out + texel * 4;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
  }
  if (format == DxtFormat::kDxt3) {
    const std::uint64_t bits = bytes::LoadLe64(block);
    for (unsigned texel = 0; texel < 16; ++texel)
      out[texel * 4 + 3] = Expand4(static_cast<unsigned>(bits >> (4 * texel) & 15));
  } else if (format == DxtFormat::kDxt5) {
    const std::array<std::uint8_t, 8> alphas = BlockAlphas(block);
    // Sixteen 3-bit indices in the six bytes after the end points.
    const std::uint64_t bits =
        bytes::LoadLe32(block + 2) | static_cast<std::uint64_t>(bytes::LoadLe16(block + 6)) << 32;
    for (unsigned texel = 0; texel < 16; ++texel) out[texel * 4 + 3] = alphas[bits >> (3 * texel) & 7];
  }
}

void DecodeDxtSurface(DxtFormat format, const std::uint8_t* data, std::uint32_t width, std::uint32_t height,
                      std::uint8_t* rgba) {
  const std::size_t block_bytes = DxtBlockBytes(format);
  std::uint8_t texels[64];
  for (std::uint32_t by = 0; by < height; by += 4) {
    const std::uint32_t rows = height - by < 4 ? height - by : 4;
    for (std::uint32_t bx = 0; bx < width; bx += 4, data += block_bytes) {
      DecodeDxtBlock(format, data, texels);
      const std::uint32_t columns = width - bx < 4 ? width - bx : 4;
      for (std::uint32_t ty = 0; ty < rows; ++ty) {
        std::memcpy(rgba + (std::size_t{by + ty} * width + bx) * 4, texels + ty * 16,
                    std::size_t{columns} * 4);
      }
    }
  }
}

}  // namespace texels
