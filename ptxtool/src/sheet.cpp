#include "ptxtool/sheet.h"

#include <array>

#include "ptxtool/errors.h"

namespace ptxtool {

namespace {

// The ground at (x, y) as red, green, blue.
std::array<uint8_t, 3> GroundAt(SheetBackground background, int64_t x, int64_t y) {
  switch (background) {
    case SheetBackground::kBlack:
      return {0, 0, 0};
    case SheetBackground::kWhite:
      return {255, 255, 255};
    case SheetBackground::kChecker:
    case SheetBackground::kTransparent:
      break;
  }
  const uint8_t v = ((x / kCheckerSquare + y / kCheckerSquare) % 2 == 0) ? kCheckerLight : kCheckerDark;
  return {v, v, v};
}

// Colour over ground as alpha says, rounded to nearest.
uint8_t Over(uint8_t colour, uint8_t ground, unsigned alpha) {
  return static_cast<uint8_t>((colour * alpha + ground * (255 - alpha) + 127) / 255);
}

}  // namespace

Sheet ComposeSheet(std::span<const uint8_t> bytes, const PtxContents& contents, SheetBackground background) {
  RequirePicture(contents);
  Sheet sheet;
  int64_t width = 0;
  for (const PtxLevelEntry& entry : contents.levels) {
    if (!entry.intact) break;
    width += (sheet.levels_shown == 0 ? 0 : kSheetGap) + entry.width;
    ++sheet.levels_shown;
  }
  if (sheet.levels_shown == 0) throw Refusal("level 1 is missing or damaged (ptxtool info tells more)");

  // Level widths halve, so the sheet is less than twice as wide as level 1
  // (plus the gaps), whose pixels lie in the file: its size is bounded by
  // the file's length.
  const bool transparent = background == SheetBackground::kTransparent;
  LevelPicture& picture = sheet.picture;
  picture.width = static_cast<int32_t>(width);
  picture.height = static_cast<int32_t>(contents.levels.front().height);
  picture.channels = transparent ? 4 : 3;
  const size_t row_bytes = static_cast<size_t>(width) * static_cast<size_t>(picture.channels);
  picture.pixels.assign(row_bytes * static_cast<size_t>(picture.height), 0);
  if (!transparent) {
    for (int64_t y = 0; y < picture.height; ++y) {
      uint8_t* out = picture.pixels.data() + static_cast<size_t>(y) * row_bytes;
      for (int64_t x = 0; x < width; ++x, out += 3) {
        const auto ground = GroundAt(background, x, y);
        out[0] = ground[0];
        out[1] = ground[1];
        out[2] = ground[2];
      }
    }
  }

  const bool opaque = contents.header.depth == 24;
  const auto channels = static_cast<size_t>(picture.channels);
  int64_t left = 0;
  for (int level = 0; level < sheet.levels_shown; ++level) {
    const PtxLevelEntry& entry = contents.levels[static_cast<size_t>(level)];
    const uint8_t* in = bytes.data() + entry.pixel_offset;
    for (int64_t y = 0; y < entry.height; ++y) {
      uint8_t* out =
          picture.pixels.data() + static_cast<size_t>(y) * row_bytes + static_cast<size_t>(left) * channels;
      for (int64_t x = 0; x < entry.width; ++x, in += 4, out += channels) {
        // Stored blue, green, red, alpha; a 24-bit source's alpha is 0 and means opaque.
        const unsigned alpha = opaque ? 255u : in[3];
        if (transparent) {
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
          out[3] = static_cast<uint8_t>(alpha);
        } else {
          out[0] = Over(in[2], out[0], alpha);
          out[1] = Over(in[1], out[1], alpha);
          out[2] = Over(in[0], out[2], alpha);
        }
      }
    }
    left += entry.width + kSheetGap;
  }
  return sheet;
}

}  // namespace ptxtool
