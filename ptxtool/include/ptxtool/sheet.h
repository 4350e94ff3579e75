// Every level of a texture on one picture, to look at the whole chain.
#pragma once

#include <cstdint>
#include <span>

#include "ptxtool/ptx_reader.h"

namespace ptxtool {

enum class SheetBackground {
  kTransparent,  // alpha 0 wherever no level lies; levels keep their own alpha
  kChecker,      // grey squares under every level, seen through its transparency
  kBlack,
  kWhite,
};

// Pixels of blank between two levels.
inline constexpr int32_t kSheetGap = 4;

// The checkerboard: squares of 8 pixels, light where (x / 8 + y / 8) is even.
inline constexpr int32_t kCheckerSquare = 8;
inline constexpr uint8_t kCheckerLight = 0xCC;
inline constexpr uint8_t kCheckerDark = 0x99;

struct Sheet {
  LevelPicture picture;  // four channels on a transparent ground, three otherwise
  int levels_shown = 0;  // the whole levels, from level 1 on
};

// The texture's whole levels side by side, level 1 at the left, tops
// aligned, kSheetGap apart. A 24-bit source's levels are opaque; on a
// background a level is drawn over it as its alpha says. A damaged
// texture's whole levels are all shown (levels_shown tells how many).
// Refuses (Refusal) a texture with no whole level, and a header whose
// depth is neither 24 nor 32.
Sheet ComposeSheet(std::span<const uint8_t> bytes, const PtxContents& contents, SheetBackground background);

}  // namespace ptxtool
