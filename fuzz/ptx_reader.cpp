// ptxtool's PTX reader on any file content: a list of problems or none, never
// a bad access, never an allocation the file's length does not back. A file
// it calls consistent exports every level, and the sheet of them all, without error, and
// each level's PNG reads back as that level's pixels.
#include "ptxtool/ptx_reader.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "ptxtool/errors.h"
#include "ptxtool/picture.h"
#include "ptxtool/png.h"
#include "ptxtool/sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const ptxtool::PtxContents contents = ptxtool::InspectPtx(bytes);
  const bool consistent = contents.Consistent();
  for (int level = 1; level <= contents.header.level_count; ++level) {
    try {
      const ptxtool::LevelPicture picture = ptxtool::ExtractLevel(bytes, contents, level);
      const std::vector<std::uint8_t> encoded =
          ptxtool::EncodePng(picture.width, picture.height, picture.channels, picture.pixels);
      ptxtool::Picture png;
      try {
        png = ptxtool::DecodePng(encoded, [](std::uint32_t, std::uint32_t) {});
      } catch (const ptxtool::Refusal&) {
        // Only a level beyond what the picture readers take may be refused.
        FUZZ_CHECK(static_cast<std::uint64_t>(picture.width) > ptxtool::kMaxPictureSide ||
                   static_cast<std::uint64_t>(picture.height) > ptxtool::kMaxPictureSide ||
                   static_cast<std::uint64_t>(picture.width) * static_cast<std::uint64_t>(picture.height) >
                       ptxtool::kMaxPicturePixels);
        continue;
      }
      FUZZ_CHECK(png.width == static_cast<std::uint32_t>(picture.width) &&
                 png.height == static_cast<std::uint32_t>(picture.height));
      for (std::size_t i = 0, o = 0; i < picture.pixels.size();
           i += static_cast<std::size_t>(picture.channels), o += 4) {
        for (std::size_t c = 0; c < static_cast<std::size_t>(picture.channels); ++c) {
          FUZZ_CHECK(png.rgba[o + c] == picture.pixels[i + c]);
        }
      }
    } catch (const ptxtool::Refusal&) {
      FUZZ_CHECK(!consistent);
    }
  }
  // A sheet shows every whole level, so a consistent file's shows them all.
  for (const auto background : {ptxtool::SheetBackground::kTransparent, ptxtool::SheetBackground::kChecker}) {
    try {
      const ptxtool::Sheet sheet = ptxtool::ComposeSheet(bytes, contents, background);
      FUZZ_CHECK(!consistent || sheet.levels_shown == contents.header.level_count);
    } catch (const ptxtool::Refusal&) {
      FUZZ_CHECK(!consistent);
    }
  }
  return 0;
}
