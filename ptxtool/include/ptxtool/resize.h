// Bringing a picture of any size to a size a texture may have.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "mipmill/texture_pixels.h"

namespace ptxtool {

inline constexpr int32_t kSmallestSide = 8;
inline constexpr int32_t kLargestSide = 1024;

struct TextureSize {
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const TextureSize&, const TextureSize&) = default;
};

// 8, 16, ..., 1024.
bool IsTextureSide(int64_t side);

// The power of two from 8 to 1024 nearest to `side`; halfway between two
// goes to the larger.
int32_t NearestTextureSide(int64_t side);

// The nearest texture side on each side.
TextureSize NearestTextureSize(int64_t width, int64_t height);

// "WxH" with each side one of 8, 16, ..., 1024 ("256x64"); nullopt otherwise.
std::optional<TextureSize> ParseTextureSize(std::string_view text);

// The picture brought to `size` in linear light with its colours weighted by
// alpha, so that no dark or light fringe grows where transparent pixels
// meet opaque ones: a Mitchell filter when shrinking, Catmull-Rom when
// growing, edges clamped. A 24-bit picture (alpha 0, meaning none) is
// filtered as opaque and keeps alpha 0. Running out of memory raises
// std::bad_alloc.
mipmill::TexturePixels ResizePixels(const mipmill::TexturePixels& pixels, TextureSize size);

}  // namespace ptxtool
