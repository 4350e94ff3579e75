/*
 * Tests WritePtx and CountMipLevels by filling a SourcePicture's channel planes directly, writing
 * a PTX into a temporary folder and splitting it with ParsePtx. The cases pin how the level count
 * follows the longer side and the request, the exact header bytes, the per-channel 2 x 2 average
 * that drops the remainder, and the zero alpha written for 24-bit sources. ReferenceChain
 * recomputes every level in fresh arrays to compare against. The last tests check that a longer
 * existing file is replaced, and that create and write failures throw a FileLayerFailure carrying
 * the system code.
 */
#include "mipmill/ptx_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>

#include "mipmill/file_failure.h"
#include "mipmill_test_support.h"

namespace {

using mipmill::LevelSize;
using mipmill::MipPlanes;
using mipmill::SourcePicture;
using testing_support::ParsePtx;
using testing_support::PtxFile;
using testing_support::TempDir;

using Rgba = std::array<int32_t, 4>;

// Sets the picture's size and depth, then stores each value into the four planes through At. Alpha
// is filled even for depth 24, so the tests can show that the writer ignores it there.
void Fill(SourcePicture& picture, int width, int height, int depth,
          const std::function<Rgba(int, int)>& value) {
  picture.width = width;
  picture.height = height;
  picture.depth = depth;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba v = value(x, y);
      picture.red.At(x, y) = v[0];
      picture.green.At(x, y) = v[1];
      picture.blue.At(x, y) = v[2];
      picture.alpha.At(x, y) = v[3];
    }
  }
}

// Writes the picture and returns the file's bytes.
std::vector<uint8_t> WriteToBytes(const SourcePicture& picture, int request) {
  // Each call writes into a fresh temporary folder, so no file left by an earlier call can reach
  // the bytes returned.
  TempDir folder;
  MipPlanes work;
  mipmill::WritePtx(picture, request, folder.file("out.ptx"), work);
  return testing_support::ReadFileBytes(folder.file("out.ptx"));
}

// A constant colour, for cases where only the sizes matter.
Rgba Flat(int, int) { return {10, 20, 30, 40}; }

// One expected outcome: the level count, the size of the smallest level written and the total file
// size in bytes.
struct SizeCase {
  int width;
  int height;
  int request;
  int levels;
  LevelSize last;
  size_t file_size;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
  *out << c.width << "x" << c.height << "_request_" << c.request;
}

class PtxSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PtxSizeTest, LevelCountAndFileSize) {
  const SizeCase& c = GetParam();
  SourcePicture picture;
  Fill(picture, c.width, c.height, 32, Flat);
  const std::vector<uint8_t> bytes = WriteToBytes(picture, c.request);
  EXPECT_EQ(bytes.size(), c.file_size);
  const PtxFile file = ParsePtx(bytes);
  EXPECT_EQ(file.header.level_count, c.levels);
  ASSERT_EQ(file.levels.size(), static_cast<size_t>(c.levels));
  EXPECT_EQ(file.levels.back().width, c.last.width);
  EXPECT_EQ(file.levels.back().height, c.last.height);
}

// A request of 0, below 1 or above the full count gives the full count, as 9, -15 and 49 do for 64
// x 64 and 3 does for 8 x 8. For 64 x 8 the levels are 64x8, 32x4, 16x2, 8x1 and 4x1, holding 2048
// + 512 + 128 + 32 + 16 bytes. Adding 8 bytes per level and 16 for the header gives 2792 in all.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PtxSizeTest,
    ::testing::Values(SizeCase{8, 8, 0, 2, {4, 4}, 352}, SizeCase{8, 8, 3, 2, {4, 4}, 352},
                      SizeCase{8, 8, 1, 1, {8, 8}, 280}, SizeCase{256, 256, 0, 7, {4, 4}, 349576},
                      SizeCase{1024, 1024, 0, 9, {4, 4}, 5592472},
                      SizeCase{128, 128, 1, 1, {128, 128}, 65560}, SizeCase{64, 64, 9, 5, {4, 4}, 21880},
                      SizeCase{64, 64, -15, 5, {4, 4}, 21880}, SizeCase{64, 64, 49, 5, {4, 4}, 21880},
                      SizeCase{512, 512, 3, 3, {128, 128}, 1376296}, SizeCase{256, 64, 0, 7, {4, 1}, 87448},
                      SizeCase{64, 8, 0, 5, {4, 1}, 2792}, SizeCase{1024, 8, 0, 9, {4, 1}, 44104},
                      SizeCase{8, 1024, 0, 9, {1, 4}, 44104}));

TEST(PtxWriter, LevelSizesOfLongPictures) {
  // Each level halves both sides, but a side already at 1 stays at 1, so the thin picture keeps
  // width 1 from 128 rows down. The chain stops once the longer side reaches 4.
  const std::vector<LevelSize> wide = {{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}};
  const std::vector<LevelSize> thin = {{8, 1024}, {4, 512}, {2, 256}, {1, 128}, {1, 64},
                                       {1, 32},   {1, 16},  {1, 8},   {1, 4}};
  for (const auto& expected : {wide, thin}) {
    SourcePicture picture;
    Fill(picture, expected[0].width, expected[0].height, 24, Flat);
    const PtxFile file = ParsePtx(WriteToBytes(picture, 0));
    ASSERT_EQ(file.levels.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(LevelSize({file.levels[i].width, file.levels[i].height}), expected[i]) << i;
    }
  }
}

// The count depends only on the longer side, whichever way round the picture is: 8 gives 2, and
// each doubling adds one, up to 9 for 1024.
TEST(PtxWriter, CountMipLevelsFollowsTheLongerSide) {
  const std::vector<std::pair<int, int>> longer_side_levels = {{8, 2},   {16, 3},  {32, 4},  {64, 5},
                                                               {128, 6}, {256, 7}, {512, 8}, {1024, 9}};
  for (const auto& [side, levels] : longer_side_levels) {
    EXPECT_EQ(mipmill::CountMipLevels(side, 8), levels) << side;
    EXPECT_EQ(mipmill::CountMipLevels(8, side), levels) << side;
  }
}

TEST(PtxWriter, HeaderBytes) {
  SourcePicture picture;
  Fill(picture, 8, 8, 32, Flat);
  std::vector<uint8_t> bytes = WriteToBytes(picture, 0);
  // Byte 1 is the depth, bytes 4 to 7 the width and 8 to 11 the height, both little-endian, and
  // byte 12 the level count. Then comes the first level block: its byte count, 8 x 8 x 4 = 256
  // stored as 0, 1, 0, 0, and four zero bytes.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 24),
            (std::vector<uint8_t>{0, 32,   0,    0,    8, 0, 0, 0, 8, 0, 0, 0,
                                  2, 0x80, 0x80, 0x80, 0, 1, 0, 0, 0, 0, 0, 0}));

  // For 1024 x 512 with request 4 the header holds width 0x400 and height 0x200 little-endian and
  // four levels. The first level block holds 1024 x 512 x 4 = 0x200000 bytes.
  Fill(picture, 1024, 512, 24, Flat);
  bytes = WriteToBytes(picture, 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 24),
            (std::vector<uint8_t>{0, 24,   0,    0,    0, 4, 0,    0, 0, 2, 0, 0,
                                  4, 0x80, 0x80, 0x80, 0, 0, 0x20, 0, 0, 0, 0, 0}));
}

TEST(PtxWriter, AveragesEachChannelByItselfDroppingTheRemainder) {
  // Level 2 pixels 0, 1 and 2 of row 0 come from these 2 x 2 blocks.
  const std::array<Rgba, 3> top_left = {Rgba{0, 1, 255, 1}, Rgba{1, 1, 255, 0}, Rgba{255, 3, 255, 255}};
  const std::array<Rgba, 3> other = {Rgba{0, 1, 255, 1}, Rgba{1, 1, 255, 0}, Rgba{255, 2, 255, 255}};
  const std::array<Rgba, 3> bottom_right = {Rgba{3, 2, 255, 2}, Rgba{2, 2, 255, 3}, Rgba{255, 2, 255, 255}};
  SourcePicture picture;
  // Each of the first three 2 x 2 blocks in rows 0 and 1 gets its own values: top_left at even x
  // on row 0, bottom_right at odd x on row 1, and other at the two remaining places. Every pixel
  // outside these blocks is 0.
  Fill(picture, 8, 8, 32, [&](int x, int y) -> Rgba {
    const size_t block = static_cast<size_t>(x / 2);
    if (y >= 2 || block >= 3) return {0, 0, 0, 0};
    if (x % 2 == 0 && y == 0) return top_left[block];
    if (x % 2 == 1 && y == 1) return bottom_right[block];
    return other[block];
  });
  const PtxFile file = ParsePtx(WriteToBytes(picture, 0));
  ASSERT_EQ(file.levels.size(), 2u);
  const auto& level = file.levels[1];
  // Bytes are blue, green, red, alpha.
  const std::array<Rgba, 3> expected = {Rgba{0, 1, 255, 1},       // red 0,0,0,3 -> 0; alpha 1,1,1,2 -> 1
                                        Rgba{1, 1, 255, 0},       // red 1,1,1,2 -> 1; alpha 0,0,0,3 -> 0
                                        Rgba{255, 2, 255, 255}};  // green 3,2,2,2 -> 2
  for (int x = 0; x < 3; ++x) {
    const Rgba& e = expected[static_cast<size_t>(x)];
    EXPECT_EQ(level.Byte(x, 0, 2), e[0]) << x;
    EXPECT_EQ(level.Byte(x, 0, 1), e[1]) << x;
    EXPECT_EQ(level.Byte(x, 0, 0), e[2]) << x;
    EXPECT_EQ(level.Byte(x, 0, 3), e[3]) << x;
  }
}

// The chain computed one level at a time into fresh arrays, so that nothing
// a level leaves behind can reach the next.
std::vector<std::vector<Rgba>> ReferenceChain(const SourcePicture& picture, int levels) {
  // The first entry copies the planes, with alpha forced to 0 for depth 24. Each later level
  // averages each channel over its 2 x 2 block, or over the 2 or 1 pixels present once a side is
  // 1.
  std::vector<std::vector<Rgba>> chain;
  int w = picture.width;
  int h = picture.height;
  std::vector<Rgba> level(static_cast<size_t>(w * h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      level[static_cast<size_t>(y * w + x)] = {picture.red.At(x, y), picture.green.At(x, y),
                                               picture.blue.At(x, y),
                                               picture.depth == 32 ? picture.alpha.At(x, y) : 0};
    }
  }
  chain.push_back(level);
  for (int l = 1; l < levels; ++l) {
    const int nw = std::max(1, w / 2);
    const int nh = std::max(1, h / 2);
    std::vector<Rgba> next(static_cast<size_t>(nw * nh));
    for (int y = 0; y < nh; ++y) {
      for (int x = 0; x < nw; ++x) {
        for (size_t c = 0; c < 4; ++c) {
          int sum = 0;
          int count = 0;
          // The min keeps a one-row or one-column level from reading past its own pixels: a 4 x 1
          // level gives a 2 x 1 level from two pixels per average, not four.
          for (int dy = 0; dy < std::min(2, h); ++dy) {
            for (int dx = 0; dx < std::min(2, w); ++dx) {
              sum += level[static_cast<size_t>((2 * y + dy) * w + 2 * x + dx)][c];
              ++count;
            }
          }
          // Integer division drops the remainder, as the writer must: 3 + 2 + 2 + 2 gives 2.
          next[static_cast<size_t>(y * nw + x)][c] = sum / count;
        }
      }
    }
    level = std::move(next);
    w = nw;
    h = nh;
    chain.push_back(level);
  }
  return chain;
}

struct ChainCase {
  int width;
  int height;
  int depth;
  int request;
};

void PrintTo(const ChainCase& c, std::ostream* out) {
  *out << c.width << "x" << c.height << "x" << c.depth << "_request_" << c.request;
}

class PtxChainTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(PtxChainTest, EveryLevelMatchesAFreshComputation) {
  const ChainCase& c = GetParam();
  // Seeding from the size makes each case's random picture the same on every run.
  std::mt19937 random(static_cast<unsigned>(c.width * 7919 + c.height));
  std::uniform_int_distribution<int> byte(0, 255);
  SourcePicture picture;
  Fill(picture, c.width, c.height, c.depth, [&](int, int) -> Rgba {
    return {byte(random), byte(random), byte(random), byte(random)};
  });
  const PtxFile file = ParsePtx(WriteToBytes(picture, c.request));
  EXPECT_EQ(file.header.depth, c.depth);
  // The reference is built to as many levels as the file holds, so this test checks pixel values,
  // not the count.
  const auto chain = ReferenceChain(picture, static_cast<int>(file.levels.size()));
  for (size_t l = 0; l < file.levels.size(); ++l) {
    const auto& level = file.levels[l];
    for (int y = 0; y < level.height; ++y) {
      for (int x = 0; x < level.width; ++x) {
        const Rgba& e = chain[l][static_cast<size_t>(y * level.width + x)];
        // PTX bytes run blue, green, red, alpha, while the reference holds red, green, blue,
        // alpha, so channels 0 and 2 cross.
        ASSERT_EQ(level.Byte(x, y, 0), e[2]) << "level " << l + 1 << " at " << x << "," << y;
        ASSERT_EQ(level.Byte(x, y, 1), e[1]) << "level " << l + 1 << " at " << x << "," << y;
        ASSERT_EQ(level.Byte(x, y, 2), e[0]) << "level " << l + 1 << " at " << x << "," << y;
        ASSERT_EQ(level.Byte(x, y, 3), e[3]) << "level " << l + 1 << " at " << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PtxChainTest,
                         ::testing::Values(ChainCase{16, 16, 32, 0}, ChainCase{256, 64, 32, 0},
                                           ChainCase{32, 128, 24, 0}, ChainCase{64, 8, 32, 0},
                                           ChainCase{8, 64, 32, 0}, ChainCase{1024, 8, 32, 0},
                                           ChainCase{8, 1024, 24, 0}, ChainCase{128, 128, 32, 3}));

// Once a level is one row high, the next averages only that row: the row
// below it still holds the 200s of an earlier, larger level, which must not
// count (they would make 150 instead of 100).
TEST(PtxWriter, SingleRowOrColumnLevelsAverageOnlyTheirOwnPixels) {
  for (const bool wide : {true, false}) {
    SourcePicture picture;
    const int w = wide ? 64 : 8;
    const int h = wide ? 8 : 64;
    Fill(picture, w, h, 32, [&](int x, int y) -> Rgba {
      // Half the rows, or columns, are 200. By the 8 x 1 level the two halves have met in a single
      // 100, and the 4 x 1 level must average that one row alone to stay at 100.
      const int v = (wide ? y : x) >= 4 ? 200 : 0;
      return {v, v, v, v};
    });
    const PtxFile file = ParsePtx(WriteToBytes(picture, 0));
    ASSERT_EQ(file.levels.size(), 5u);
    const auto& last = file.levels[4];
    for (uint8_t value : last.pixels) ASSERT_EQ(value, 100) << (wide ? "64 x 8" : "8 x 64");
  }
}

TEST(PtxWriter, TwentyFourBitSourceWritesZeroAlphaInEveryLevel) {
  SourcePicture picture;
  // Alpha is filled with 255, yet a 24-bit source must give 0 in every level. Blue is a flat 100
  // and is the first byte of each pixel.
  Fill(picture, 32, 16, 24, [](int x, int y) -> Rgba { return {x * 8, y * 8, 100, 255}; });
  const PtxFile file = ParsePtx(WriteToBytes(picture, 0));
  EXPECT_EQ(file.header.depth, 24);
  ASSERT_EQ(file.levels.size(), 4u);
  for (const auto& level : file.levels) {
    for (size_t i = 3; i < level.pixels.size(); i += 4) ASSERT_EQ(level.pixels[i], 0);
    EXPECT_EQ(level.pixels[0], 100);  // blue first
  }
}

TEST(PtxWriter, ReplacesALongerFile) {
  TempDir folder;
  // A 5000-byte file already holds the name. The 352-byte result shows its old tail is cut off
  // rather than left after the new data.
  testing_support::WriteFileBytes(folder.file("out.ptx"), std::vector<uint8_t>(5000, 0xAB));
  SourcePicture picture;
  Fill(picture, 8, 8, 32, Flat);
  MipPlanes work;
  mipmill::WritePtx(picture, 0, folder.file("out.ptx"), work);
  EXPECT_EQ(testing_support::ReadFileBytes(folder.file("out.ptx")).size(), 352u);
}

// Writes a 256 x 256 picture to the path and returns the code of the FileLayerFailure it throws,
// or -1 when the write ends without one.
int WriteFailureCode(const std::string& path) {
  SourcePicture picture;
  Fill(picture, 256, 256, 32, Flat);
  MipPlanes work;
  try {
    mipmill::WritePtx(picture, 0, path, work);
  } catch (const mipmill::FileLayerFailure& failure) {
    return failure.code();
  }
  return -1;
}

TEST(PtxWriter, CreateFailureCarriesTheSystemCode) {
  TempDir folder;
#ifdef _WIN32
  const int path_not_found = 3;  // ERROR_PATH_NOT_FOUND
#else
  const int path_not_found = 2;  // ENOENT
#endif
  // A missing parent folder makes the create fail with the system's path-not-found code.
  EXPECT_EQ(WriteFailureCode(folder.file("no such folder/out.ptx")), path_not_found);
}

#ifndef _WIN32
TEST(PtxWriter, WriteFailureCarriesTheSystemCode) {
  // /dev/full opens but fails writes with ENOSPC, so this code comes from a write rather than from
  // the create.
  EXPECT_EQ(WriteFailureCode("/dev/full"), 28);  // ENOSPC
}
#endif

}  // namespace
