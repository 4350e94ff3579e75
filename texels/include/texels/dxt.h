// Decoding of DXT texel blocks (also called BC1, BC2 and BC3): 4 x 4 texels
// a block, a 64-bit colour block with two 5-6-5 end points and 2-bit indices,
// behind a 64-bit alpha block for DXT3 (explicit 4-bit alpha) and DXT5
// (two alpha end points and 3-bit indices).
#pragma once

#include <cstddef>
#include <cstdint>

namespace texels {

// Widening of packed colour fields by repeating their bits, so that the
// largest value maps to 255 and 0 to 0.
constexpr std::uint8_t Expand4(unsigned v) { return static_cast<std::uint8_t>(v * 17); }
constexpr std::uint8_t Expand5(unsigned v) { return static_cast<std::uint8_t>(v << 3 | v >> 2); }
constexpr std::uint8_t Expand6(unsigned v) { return static_cast<std::uint8_t>(v << 2 | v >> 4); }

enum class DxtFormat {
  kDxt1,  // colour only; end points in ascending order give three colours and transparent black
  kDxt3,  // explicit 4-bit alpha, then a four-colour block
  kDxt5,  // interpolated alpha, then a four-colour block
};

inline constexpr std::size_t kBlockSide = 4;

constexpr std::size_t DxtBlockBytes(DxtFormat format) { return format == DxtFormat::kDxt1 ? 8 : 16; }

// Bytes of a surface of the given sides: whole blocks, the last ones in each
// direction partly outside it. 64-bit, so no pair of 32-bit sides overflows.
constexpr std::uint64_t DxtSurfaceBytes(DxtFormat format, std::uint64_t width, std::uint64_t height) {
  return ((width + 3) / 4) * ((height + 3) / 4) * DxtBlockBytes(format);
}

// One block into its 16 texels, row by row, four bytes each (red, green,
// blue, alpha): `out` receives 64 bytes.
void DecodeDxtBlock(DxtFormat format, const std::uint8_t* block, std::uint8_t* out);

// A whole surface, blocks stored row by row, into `rgba` (width x height x 4
// bytes, the top row first); texels of edge blocks that lie outside the
// surface are dropped. `data` must hold DxtSurfaceBytes(format, width, height).
void DecodeDxtSurface(DxtFormat format, const std::uint8_t* data, std::uint32_t width, std::uint32_t height,
                      std::uint8_t* rgba);

}  // namespace texels
