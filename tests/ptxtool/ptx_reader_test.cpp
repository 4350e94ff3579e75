// The PTX reader on whole and damaged files: what info calls consistent,
// which levels export, and that no size in a file is trusted before the
// bytes behind it are there.
#include "ptxtool/ptx_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "mipmill/texture_pixels.h"
#include "ptxtool/errors.h"
#include "ptxtool/sheet.h"
#include "ptxtool_test_support.h"

namespace testing_support {
namespace {

using testing_support::TempDir;

// What mipmill writes for an 8 x 8 picture: two levels, 352 bytes.
Bytes EightByEightPtx(int depth) {
  TempDir dir;
  WriteTga(dir.file("small.tga"), Picture{8, 8}, depth);
  return MipmillPtx(dir.file("small.tga"), 0);
}

// Writes value little-endian over four bytes already present, lowest byte first: 60 becomes 3C 00
// 00 00. The vector is never grown, so at + 4 must not pass its size.
void PutU32(Bytes& bytes, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// True when ExtractLevel gives a picture and false when it throws Refusal; any other exception
// escapes and fails the test. A returned picture must also hold exactly width × height × channels
// bytes.
bool Exports(const Bytes& bytes, const ptxtool::PtxContents& contents, int level) {
  try {
    const ptxtool::LevelPicture picture = ptxtool::ExtractLevel(bytes, contents, level);
    EXPECT_EQ(picture.pixels.size(), static_cast<size_t>(picture.width) *
                                         static_cast<size_t>(picture.height) *
                                         static_cast<size_t>(picture.channels));
    return true;
  } catch (const ptxtool::Refusal&) {
    return false;
  }
}

struct DamageCase {
  const char* name;
  std::function<void(Bytes&)> damage;
  const char* problem;         // part of a problem named; "" for a consistent file
  std::vector<int> exporting;  // the levels that still export
};

// gtest prints a parameter through PrintTo; printing the name keeps failure messages readable
// instead of a dump of the std::function.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class PtxReader : public ::testing::TestWithParam<DamageCase> {};

TEST_P(PtxReader, ReportsTheDamageAndExportsWhatIsIntact) {
  const DamageCase& c = GetParam();
  // The 352 bytes are a 16-byte header, then for each level an 8-byte block (a byte count, then
  // four more bytes) and its pixels: 16 + (8 + 8·8·4) + (8 + 4·4·4) = 16 + 264 + 72. The cases'
  // offsets are sums of these parts.
  Bytes bytes = EightByEightPtx(32);
  // Asserted first, so that a change in mipmill's output stops the test before the fixed offsets
  // write to the wrong bytes or past the end.
  ASSERT_EQ(bytes.size(), 352u);
  c.damage(bytes);

  const ptxtool::PtxContents contents = ptxtool::InspectPtx(bytes);
  // An empty problem means the file must be consistent. Otherwise one problem containing the text
  // is enough, and any others the damage causes are allowed beside it.
  if (std::string(c.problem).empty()) {
    EXPECT_TRUE(contents.Consistent()) << ::testing::PrintToString(contents.problems);
  } else {
    const auto& problems = contents.problems;
    EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [&](const std::string& p) {
      return p.find(c.problem) != std::string::npos;
    })) << ::testing::PrintToString(problems);
  }
  std::vector<int> exporting;
  // Levels up to 12 are tried on a two-level file, so a level exported that the file does not hold
  // shows up.
  for (int level = 1; level <= 12; ++level) {
    if (Exports(bytes, contents, level)) exporting.push_back(level);
  }
  EXPECT_EQ(exporting, c.exporting);
}

// Example: CutInALevelBlock keeps 16 + 8 + 256 + 5 bytes. That ends 5 bytes into level 2's block,
// so level 1 still exports and level 2 is missing.
INSTANTIATE_TEST_SUITE_P(
    Files, PtxReader,
    ::testing::Values(
        DamageCase{"Whole", [](Bytes&) {}, "", {1, 2}},
        DamageCase{"CutInTheHeader", [](Bytes& b) { b.resize(15); }, "shorter than the 16-byte header", {}},
        DamageCase{"HeaderOnly", [](Bytes& b) { b.resize(16); }, "level 1 (8 x 8) is missing", {}},
        DamageCase{"CutInALevelBlock",
                   [](Bytes& b) { b.resize(16 + 8 + 256 + 5); },
                   "level 2 (4 x 4) is missing",
                   {1}},
        DamageCase{"CutInTheFirstPixels", [](Bytes& b) { b.resize(16 + 8 + 255); }, "255 bytes of 256", {}},
        DamageCase{"CutInTheLastPixels", [](Bytes& b) { b.pop_back(); }, "63 bytes of 64", {1}},
        DamageCase{
            "OneByteTooMany", [](Bytes& b) { b.push_back(0); }, "1 byte follows the last level", {1, 2}},
        DamageCase{"WrongByteCount",
                   [](Bytes& b) { PutU32(b, 16 + 8 + 256, 60); },
                   "level 2 (4 x 4) says it holds 60 bytes; its size needs 64",
                   {1}},
        DamageCase{"NonZeroWordAfterTheCount",
                   [](Bytes& b) { b[16 + 5] = 1; },
                   "four bytes after its byte count",
                   {1, 2}},
        DamageCase{"Depth16", [](Bytes& b) { b[1] = 16; }, "source depth is 16 bits", {}},
        DamageCase{"OtherTrailerBytes", [](Bytes& b) { b[14] = 0; }, "bytes 13 to 15", {1, 2}},
        DamageCase{"NoLevels",
                   [](Bytes& b) {
                     b.resize(16);
                     // Byte 12 holds the level count, as the test below sets it to 3.
                     b[12] = 0;
                   },
                   "claims no levels",
                   {}},
        // Sides that would ask for gigabytes: refused by the length, never allocated.
        DamageCase{"HugeSides",
                   [](Bytes& b) {
                     // Width 4294967295 by height 1073741824 at four bytes a pixel is 2^64 − 2^32
                     // bytes, set against a file of 352.
                     PutU32(b, 4, 0xFFFFFFFF);
                     PutU32(b, 8, 0x40000000);
                   },
                   "4294967295 x 1073741824",
                   {}},
        DamageCase{"ZeroHeight", [](Bytes& b) { PutU32(b, 8, 0); }, "8 x 0", {}}),
    [](const auto& test) { return std::string(test.param.name); });

// Several problems at once are all named.
TEST(PtxReader, NamesEveryProblemOfAFile) {
  Bytes bytes = EightByEightPtx(32);
  // 8 x 8 halves to 4 x 4 and then 2 x 2. The header check names the count, and the walk over the
  // levels names the absent third one, in that order.
  bytes[12] = 3;  // a third level the file does not hold, and more than 8 x 8 allows
  const ptxtool::PtxContents contents = ptxtool::InspectPtx(bytes);
  ASSERT_EQ(contents.problems.size(), 2u) << ::testing::PrintToString(contents.problems);
  EXPECT_EQ(contents.problems[0], "the header claims 3 levels; a texture of 8 x 8 has at most 2");
  // The file ends exactly after level 2's 64 pixel bytes.
  EXPECT_EQ(contents.problems[1], "level 3 (2 x 2) is missing: the file ends at byte 352");

  bytes = EightByEightPtx(32);
  PutU32(bytes, 4, 0xFFFFFFFF);
  // A huge width with a zero height gives at least two problems. Only their number is checked
  // here.
  PutU32(bytes, 8, 0);
  EXPECT_GE(ptxtool::InspectPtx(bytes).problems.size(), 2u);
}

TEST(PtxReader, LevelsOf24BitSourceExportAsRgb) {
  const Bytes bytes = EightByEightPtx(24);
  const ptxtool::PtxContents contents = ptxtool::InspectPtx(bytes);
  ASSERT_TRUE(contents.Consistent());
  // With a 24-bit source, level 2 is 4 x 4 at three channels, 48 bytes.
  const ptxtool::LevelPicture level = ptxtool::ExtractLevel(bytes, contents, 2);
  EXPECT_EQ(level.channels, 3);
  EXPECT_EQ(level.width, 4);
  EXPECT_EQ(level.pixels.size(), 4u * 4u * 3u);
}

// A 1024 x 8 texture reaches one pixel high after three levels; the reader
// follows the halving rule down to 4 x 1.
TEST(PtxReader, FollowsLevelsDownToASinglePixelRow) {
  mipmill::TexturePixels pixels;
  pixels.width = 1024;
  pixels.height = 8;
  pixels.depth = 32;
  // Every byte is 7, so only the sizes matter here.
  pixels.bgra.assign(1024 * 8 * 4, 7);
  TempDir dir;
  mipmill::WritePtxPixels(pixels, 0, dir.file("wide.ptx"));
  const Bytes bytes = testing_support::ReadFileBytes(dir.file("wide.ptx"));
  const ptxtool::PtxContents contents = ptxtool::InspectPtx(bytes);
  ASSERT_TRUE(contents.Consistent()) << ::testing::PrintToString(contents.problems);
  // Widths halve from 1024 to 4, which is nine levels. Heights go 8, 4, 2, 1 and then stay 1, so
  // levels[3] is 128 x 1.
  ASSERT_EQ(contents.levels.size(), 9u);
  EXPECT_EQ(contents.levels[3].height, 1);
  EXPECT_EQ(contents.levels[8].width, 4);
  EXPECT_EQ(contents.levels[8].height, 1);
  // Nine level widths summing to 2044, with a gap between each pair of neighbours: eight gaps.
  EXPECT_EQ(ptxtool::ComposeSheet(bytes, contents, ptxtool::SheetBackground::kTransparent).picture.width,
            1024 + 512 + 256 + 128 + 64 + 32 + 16 + 8 + 4 + 8 * ptxtool::kSheetGap);
}

}  // namespace
}  // namespace testing_support
