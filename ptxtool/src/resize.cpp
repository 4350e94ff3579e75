// The one translation unit that holds stb_image_resize, compiled static like
// the PNG code beside it. The header is a system include, held to its own
// standard, not ours.
#include "ptxtool/resize.h"

#include <cstdlib>
#include <new>

#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

namespace ptxtool {

bool IsTextureSide(int64_t side) {
  return side >= kSmallestSide && side <= kLargestSide && (side & (side - 1)) == 0;
}

int32_t NearestTextureSide(int64_t side) {
  int32_t best = kSmallestSide;
  while (best < kLargestSide) {
    // Between best and 2 x best the midpoint is 1.5 x best; from there on
    // (ties included) the larger side is nearer.
    if (side * 2 < int64_t{best} * 3) break;
    best *= 2;
  }
  return best;
}

TextureSize NearestTextureSize(int64_t width, int64_t height) {
  return {NearestTextureSide(width), NearestTextureSide(height)};
}

std::optional<TextureSize> ParseTextureSize(std::string_view text) {
  const size_t cross = text.find_first_of("xX");
  if (cross == std::string_view::npos) return std::nullopt;
  auto side = [](std::string_view digits) -> std::optional<int32_t> {
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    int32_t value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (!IsTextureSide(value)) return std::nullopt;
    return value;
  };
  const auto width = side(text.substr(0, cross));
  const auto height = side(text.substr(cross + 1));
  if (!width || !height) return std::nullopt;
  return TextureSize{*width, *height};
}

mipmill::TexturePixels ResizePixels(const mipmill::TexturePixels& pixels, TextureSize size) {
  mipmill::TexturePixels out;
  out.width = size.width;
  out.height = size.height;
  out.depth = pixels.depth;
  out.bgra.resize(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 4);
  // Blue, green, red are sRGB colours; alpha, where there is one, weights
  // them (the library multiplies it in before filtering and divides it out
  // after). A 24-bit picture's alpha bytes are all 0 and stay so.
  const bool has_alpha = pixels.depth == 32;
  const int done =
      stbir_resize_uint8_generic(pixels.bgra.data(), pixels.width, pixels.height, 0, out.bgra.data(),
                                 size.width, size.height, 0, 4, has_alpha ? 3 : STBIR_ALPHA_CHANNEL_NONE, 0,
                                 STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_SRGB, nullptr);
  // With sizes and buffers checked above, a failure can only be memory.
  if (done == 0) throw std::bad_alloc();
  return out;
}

}  // namespace ptxtool
