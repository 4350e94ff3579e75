// What the picture readers share: the one place where the sides a file
// states meet the caller's check and the readers' own bound.
#pragma once

#include <cstdint>
#include <string>

#include "ptxtool/errors.h"
#include "ptxtool/picture.h"

namespace ptxtool {

// `what` names the file's kind for the message ("a PNG"). Empty sides are
// no picture; the caller's check comes next, so a texture's rule is what the
// user reads about a picture too large for either; the readers' own bound
// holds whatever the check allows.
inline void CheckSides(std::uint64_t width, std::uint64_t height, const SidesCheck& check,
                       const std::string& what) {
  if (width == 0 || height == 0) {
    throw Refusal(what + " of " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels: there is no picture");
  }
  if (width <= UINT32_MAX && height <= UINT32_MAX) {
    check(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  }
  if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels) {
    throw Refusal(what + " of " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels, more than ptxtool reads (" + std::to_string(kMaxPictureSide) + " a side, " +
                  std::to_string(kMaxPicturePixels >> 20) + " million pixels in all)");
  }
}

}  // namespace ptxtool
