// How the levels below level 1 are made when ptxtool writes a texture.
#pragma once

#include <cstdint>
#include <vector>

#include "mipmill/ptx_writer.h"
#include "mipmill/texture_pixels.h"

namespace ptxtool {

enum class MipFilter {
  // mipmill's own chain: the mean of each 2 x 2 block of encoded values,
  // remainder dropped, alpha averaged like a colour. The same file mipmill
  // writes, byte for byte.
  kBox,
  // Each level from the one above in linear light, colour weighted by alpha,
  // every value rounded to nearest: edges of cut-out textures keep their
  // colour and nothing drifts darker from level to level.
  kSmooth,
};

// The PTX file's bytes for `pixels` (sides accepted by mipmill, every pixel
// there) with `level_request` as mipmill takes it.
std::vector<uint8_t> EncodeTexture(const mipmill::TexturePixels& pixels, int level_request, MipFilter filter);

// One smooth level (`size`) from the level above it (`previous`), both
// blue, green, red, alpha a pixel. `opaque`: a 24-bit texture, whose stored
// alpha (0) says nothing about coverage, so colours are weighted equally.
void HalveSmooth(const uint8_t* in, mipmill::LevelSize previous, uint8_t* out, mipmill::LevelSize size,
                 bool opaque);

}  // namespace ptxtool
