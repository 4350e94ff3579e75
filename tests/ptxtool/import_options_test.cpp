// Import beyond mipmill's own rules: pictures resized to texture sizes,
// smooth mip levels, several pictures in one call and the line said about
// each texture written.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "bytes/bytes.h"
#include "common/bmp_writer.h"
#include "ptxtool/mip_filter.h"
#include "ptxtool/ptx_reader.h"
#include "ptxtool/resize.h"
#include "ptxtool_test_support.h"

namespace testing_support {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;

// Sides are held to 8..1024, and between those the nearer power of two wins, with an exact tie
// going up. For example, 12 is 4 from both 8 and 16 and gives 16, and 96 is 32 from both 64 and
// 128 and gives 128, while 95 is nearer 64. Likewise 768 sits halfway between 512 and 1024 and
// gives 1024.
TEST(NearestTextureSide, GoesToTheNearestPowerOfTwoAndUpOnTies) {
  // Each pair is a picture side and the texture side expected for it; the side is 64-bit so that
  // sides far past 1024, such as 100000, can be asked about.
  const std::pair<int64_t, int32_t> cases[] = {
      {1, 8},      {3, 8},       {5, 8},       {8, 8},       {11, 8},       {12, 16},
      {13, 16},    {95, 64},     {96, 128},    {120, 128},   {600, 512},    {767, 512},
      {768, 1024}, {1000, 1024}, {1024, 1024}, {2000, 1024}, {100000, 1024}};
  // The side is streamed on a failure so the report names the case that broke.
  for (const auto& [side, nearest] : cases) EXPECT_EQ(ptxtool::NearestTextureSide(side), nearest) << side;
}

TEST(ParseTextureSize, TakesTwoTextureSides) {
  // Both sides must be powers of two from 8 to 1024; the separator may be a capital X as well as
  // x.
  EXPECT_EQ(ptxtool::ParseTextureSize("256x64"), (ptxtool::TextureSize{256, 64}));
  EXPECT_EQ(ptxtool::ParseTextureSize("8X1024"), (ptxtool::TextureSize{8, 1024}));
  // Each bad string lacks a side, has a third, has a side outside 8..1024 or not a power of two,
  // carries a sign, or has a leading zero with a trailing space.
  for (const char* bad :
       {"", "256", "x64", "256x", "100x100", "4x8", "2048x8", "256x64x2", "-8x8", "0256x64 "}) {
    EXPECT_FALSE(ptxtool::ParseTextureSize(bad).has_value()) << bad;
  }
}

// Only the header fields the tests compare, taken straight from the bytes rather than through a
// reader.
struct Header {
  int depth;
  uint32_t width;
  uint32_t height;
  int levels;
};

// Depth is byte 1, width and height are little-endian 32-bit words at offsets 4 and 8, and the
// level count is byte 12. A file shorter than 16 bytes gives an all-zero Header, so each
// expectation fails instead of reading past the end.
Header ReadHeader(const Bytes& ptx) {
  if (ptx.size() < 16) return {};
  return {ptx[1], bytes::LoadLe32(ptx.data() + 4), bytes::LoadLe32(ptx.data() + 8), ptx[12]};
}

// Each picture imported with the options, and what must come of it.
struct ResizeCase {
  const char* name;
  int width;
  int height;
  int channels;
  // Extra arguments placed after the picture path, exactly as a user would type them.
  std::vector<std::string> options;
  // Expected width and height in the written header, which for a resize are the chosen texture
  // sides.
  uint32_t texture_width;
  uint32_t texture_height;
  const char* line_end;  // after "NAME.ptx: "
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }

class Resize : public ::testing::TestWithParam<ResizeCase> {};

// A blank picture of the case's size and channel count is written as a PNG and imported with the
// case's options. The test then checks the one stdout line, the header's sides and depth, and that
// the result passes InspectPtx.
TEST_P(Resize, MakesATextureOfTheSizeAndSaysSo) {
  const ResizeCase& c = GetParam();
  TempDir dir;
  WritePng(dir.file("pic.png"), Picture{c.width, c.height}, c.channels);
  std::vector<std::string> arguments = {"import", dir.file("pic.png")};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  const Outcome outcome = Ptxtool(arguments);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  // The texture lands beside the picture with .ptx for .png, and the line is its path, ": " and
  // the case's ending.
  EXPECT_EQ(outcome.out, dir.file("pic.ptx") + ": " + c.line_end + "\n");

  const Bytes ptx = ReadFileBytes(dir.file("pic.ptx"));
  const Header header = ReadHeader(ptx);
  EXPECT_EQ(header.width, c.texture_width);
  EXPECT_EQ(header.height, c.texture_height);
  // A 4-channel picture gives a 32-bit texture and a 3-channel one a 24-bit texture.
  EXPECT_EQ(header.depth, c.channels * 8);
  EXPECT_TRUE(ptxtool::InspectPtx(ptx).Consistent());
}

// In every case the level count is the number of textures while halving the larger side down to 4,
// unless --levels overrides it. For example, 1024 x 512 gives 9 levels (1024 ... 4), and 600
// becomes 512 because it is 88 from 512 but 424 from 1024. No "(resized from ...)" suffix appears
// when the picture already has texture sides.
INSTANTIATE_TEST_SUITE_P(
    Pictures, Resize,
    ::testing::Values(
        ResizeCase{"Square120",
                   120,
                   120,
                   4,
                   {"--resize"},
                   128,
                   128,
                   "128 x 128, 32-bit, 6 levels (resized from 120 x 120)"},
        ResizeCase{"Wide1000x600",
                   1000,
                   600,
                   3,
                   {"--resize"},
                   1024,
                   512,
                   "1024 x 512, 24-bit, 9 levels (resized from 1000 x 600)"},
        ResizeCase{"Tiny5x3", 5, 3, 4, {"--resize"}, 8, 8, "8 x 8, 32-bit, 2 levels (resized from 5 x 3)"},
        ResizeCase{"Exact256x64",
                   300,
                   200,
                   4,
                   {"--resize=256x64"},
                   256,
                   64,
                   "256 x 64, 32-bit, 7 levels (resized from 300 x 200)"},
        ResizeCase{"ExactWithSmoothMips",
                   40,
                   40,
                   4,
                   {"--resize=32x32", "--filter", "smooth", "--levels", "2"},
                   32,
                   32,
                   "32 x 32, 32-bit, 2 levels (resized from 40 x 40)"},
        ResizeCase{"AlreadyATextureSize", 64, 32, 4, {"--resize"}, 64, 32, "64 x 32, 32-bit, 5 levels"},
        ResizeCase{"NoResizeNeeded", 16, 16, 3, {}, 16, 16, "16 x 16, 24-bit, 3 levels"}),
    [](const auto& test) { return std::string(test.param.name); });

// Texels are 4 bytes each in blue, green, red, alpha order, row after row of the level's width,
// starting at its pixel_offset. The index is worked out in 64 bits before the cast, and the layout
// holds only for 32-bit levels.
Rgba TexelOf(const Bytes& ptx, const ptxtool::PtxLevelEntry& level, int64_t x, int64_t y) {
  const uint8_t* p = ptx.data() + level.pixel_offset + static_cast<size_t>((y * level.width + x) * 4);
  return Rgba{p[2], p[1], p[0], p[3]};
}

// Largest difference over the three colour channels; alpha is left out so that partly transparent
// edge texels can still match the paint.
int Distance(const Rgba& a, const Rgba& b) {
  return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

// A cut-out on a transparent black ground, resized: transparent pixels
// must lend no colour to the edge, in linear light or not.
TEST(Resize, KeepsTheColourOfACutOutAtItsEdges) {
  TempDir dir;
  const Rgba paint{200, 120, 40, 255};
  // A disc of radius 40 centred at (60, 60) in a 120 x 120 picture, which --resize takes to 128 x
  // 128; --levels 1 keeps only the resized top level.
  WritePng(dir.file("leaf.png"),
           Picture{120, 120,
                   [&](int x, int y) {
                     const int dx = x - 60, dy = y - 60;
                     return dx * dx + dy * dy < 40 * 40 ? paint : Rgba{0, 0, 0, 0};
                   }},
           4);
  ASSERT_EQ(Ptxtool({"import", dir.file("leaf.png"), "--resize", "--levels", "1"}).exit_code, 0);
  const Bytes ptx = ReadFileBytes(dir.file("leaf.ptx"));
  const ptxtool::PtxContents contents = ptxtool::InspectPtx(ptx);
  ASSERT_TRUE(contents.Consistent());
  int edge_pixels = 0;
  // The loops run to 128 because that is the side 120 resizes to.
  for (int64_t y = 0; y < 128; ++y) {
    for (int64_t x = 0; x < 128; ++x) {
      const Rgba texel = TexelOf(ptx, contents.levels[0], x, y);
      if (texel.alpha < 8) continue;  // too faint for its colour to show or to be exact
      // Texels with alpha from 8 to 247 count as the soft edge whose colour is in question.
      if (texel.alpha < 248) ++edge_pixels;
      // ASSERT stops at the first stray texel rather than flooding the log with thousands.
      ASSERT_LE(Distance(texel, paint), 3) << x << "," << y << " " << texel;
    }
  }
  EXPECT_GT(edge_pixels, 100) << "the edge is soft: its pixels are partly transparent";
}

// A fence: one opaque column in four on transparent black. The box chain
// mixes the black in (dark edges, level by level); the smooth one keeps
// the fence's colour wherever it has any coverage.
TEST(MipFilter, SmoothKeepsAHardEdgedTexturesColourAndBoxStillEqualsMipmill) {
  TempDir dir;
  const Rgba paint{200, 120, 40, 255};
  // Columns 0, 4, 8 and so on are paint; the rest is transparent black.
  const Picture fence{64, 64, [&](int x, int) { return x % 4 == 0 ? paint : Rgba{0, 0, 0, 0}; }};
  WriteTga(dir.file("fence.tga"), fence, 32);
  // The mipmill texture made from the same fence as a TGA is the reference the box output must
  // match byte for byte.
  const Bytes mipmill_ptx = MipmillPtx(dir.file("fence.tga"), 0);
  WritePng(dir.file("fence.png"), fence, 4);

  // With no --filter the output must equal both the explicit box run and mipmill, so box is the
  // default.
  ASSERT_EQ(Ptxtool({"import", dir.file("fence.png"), dir.file("box.ptx")}).exit_code, 0);
  ASSERT_EQ(Ptxtool({"import", dir.file("fence.png"), dir.file("box2.ptx"), "--filter", "box"}).exit_code, 0);
  ASSERT_EQ(Ptxtool({"import", dir.file("fence.png"), dir.file("smooth.ptx"), "--filter=smooth"}).exit_code,
            0);
  EXPECT_EQ(ReadFileBytes(dir.file("box.ptx")), mipmill_ptx);
  EXPECT_EQ(ReadFileBytes(dir.file("box2.ptx")), mipmill_ptx);

  const Bytes box = ReadFileBytes(dir.file("box.ptx"));
  const Bytes smooth = ReadFileBytes(dir.file("smooth.ptx"));
  const ptxtool::PtxContents box_levels = ptxtool::InspectPtx(box);
  const ptxtool::PtxContents smooth_levels = ptxtool::InspectPtx(smooth);
  ASSERT_TRUE(smooth_levels.Consistent());
  // Five levels, from 64 x 64 halving down to 4 x 4.
  ASSERT_EQ(smooth_levels.levels.size(), 5u);
  // The filter changes only texel values, never the layout or the file's length.
  EXPECT_EQ(smooth.size(), box.size());
  // Only the reduced levels, indices 1 to 4, are checked against the paint.
  for (size_t level = 1; level < 5; ++level) {
    // Traced 1-based, matching how levels are numbered in the comments and messages.
    SCOPED_TRACE(level + 1);
    const auto& entry = smooth_levels.levels[level];
    for (int64_t y = 0; y < entry.height; ++y) {
      for (int64_t x = 0; x < entry.width; ++x) {
        const Rgba texel = TexelOf(smooth, entry, x, y);
        // A fully transparent texel has no colour to keep.
        if (texel.alpha == 0) continue;
        ASSERT_LE(Distance(texel, paint), 2) << x << "," << y << " " << texel;
      }
    }
  }
  // Level 3 averages 4 x 4 pixels: one column lit, alpha a quarter.
  EXPECT_EQ(TexelOf(smooth, smooth_levels.levels[2], 0, 0).alpha, 64);
  // Box averages the stored black into the colour, so its texel falls more than 100 away from the
  // paint in some channel.
  EXPECT_GT(Distance(TexelOf(box, box_levels.levels[2], 0, 0), paint), 100) << "box darkens the fence";
}

// HalveSmooth on single 2 x 2 blocks: what each rule of the mix gives.
TEST(MipFilter, SmoothMixesBlocksInLinearLightWeightedByAlpha) {
  // The four texels of a 2 x 2 block, the filter's opaque flag and the single texel it must give.
  struct Case {
    const char* name;
    Rgba block[4];
    bool opaque;
    Rgba expected;
  };
  // Worked example, AlphaWeights: the alphas sum to 256, so the alpha is 64. Red carries weight
  // 192 of 256 and blue 64, and the two alpha-0 reds carry none. In linear light that is 0.75 red,
  // which is sRGB 225, and 0.25 blue, which is sRGB 137. In AlphaRoundsToNearest the alpha sum of
  // 2 over 4 is 0.5, which gives 1.
  const Case cases[] = {
      {"UniformStaysExact",
       {{37, 128, 250, 90}, {37, 128, 250, 90}, {37, 128, 250, 90}, {37, 128, 250, 90}},
       false,
       {37, 128, 250, 90}},
      // Half black, half white is half the light: sRGB 188, not the 127 of a mean of codes.
      {"BlackAndWhiteIsHalfTheLight",
       {{0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}},
       false,
       {188, 188, 188, 255}},
      {"TransparentNeighboursLendNoColour",
       {{200, 10, 90, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
       false,
       {200, 10, 90, 64}},
      {"AlphaWeights",
       {{255, 0, 0, 192}, {0, 0, 255, 64}, {255, 0, 0, 0}, {255, 0, 0, 0}},
       false,
       {225, 0, 137, 64}},
      {"AllTransparentMixesEqually",
       {{255, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
       false,
       {188, 0, 0, 0}},
      {"AlphaRoundsToNearest", {{9, 9, 9, 0}, {9, 9, 9, 0}, {9, 9, 9, 0}, {9, 9, 9, 2}}, false, {9, 9, 9, 1}},
      // A 24-bit texture's alpha is 0 and means opaque: colours weigh alike and alpha stays 0.
      {"OpaqueTextureIgnoresItsZeroAlpha",
       {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}, {255, 255, 255, 0}},
       true,
       {188, 188, 188, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The block is packed in the texture's blue, green, red, alpha byte order before halving.
    uint8_t in[16];
    for (int i = 0; i < 4; ++i) {
      in[i * 4] = c.block[i].blue;
      in[i * 4 + 1] = c.block[i].green;
      in[i * 4 + 2] = c.block[i].red;
      in[i * 4 + 3] = c.block[i].alpha;
    }
    uint8_t out[4] = {};
    // Halves the 2 x 2 input into the 1 x 1 output; c.opaque tells it to ignore the zero alpha of
    // a 24-bit texture.
    ptxtool::HalveSmooth(in, {2, 2}, out, {1, 1}, c.opaque);
    // The output bytes are in blue-first order and are put back into an Rgba for comparison.
    EXPECT_EQ((Rgba{out[2], out[1], out[0], out[3]}), c.expected);
  }
}

// Smooth levels of a texture whose sides differ by 8 reach a single row:
// pairs along it are mixed, and the chain has mipmill's sizes.
TEST(MipFilter, SmoothFollowsTheChainDownToASingleRow) {
  mipmill::TexturePixels pixels;
  pixels.width = 64;
  pixels.height = 8;
  pixels.depth = 32;
  pixels.bgra.assign(64 * 8 * 4, 0);
  for (size_t i = 0; i < pixels.bgra.size(); i += 4) {
    // Every texel is the same colour and fully opaque, so mixing in linear light or by codes
    // cannot differ.
    pixels.bgra[i] = 10, pixels.bgra[i + 1] = 20, pixels.bgra[i + 2] = 30, pixels.bgra[i + 3] = 255;
  }
  const Bytes smooth = ptxtool::EncodeTexture(pixels, 0, ptxtool::MipFilter::kSmooth);
  const Bytes box = ptxtool::EncodeTexture(pixels, 0, ptxtool::MipFilter::kBox);
  EXPECT_EQ(smooth, box) << "a uniform picture gives the same levels either way";
}

TEST(Batch, MakesEveryTextureItCanAndReportsTheRest) {
  TempDir dir;
  WritePng(dir.file("a.png"), Picture{8, 8}, 4);
  WritePng(dir.file("b.png"), Picture{8, 8}, 4);
  // Cut to 50 bytes, b.png is a damaged PNG, and its failure must not stop c d.png after it.
  std::filesystem::resize_file(dir.file("b.png"), 50);
  WritePng(dir.file("c d.png"), Picture{16, 8}, 3);
  // The one --filter applies to each picture in the call.
  const Outcome outcome =
      Ptxtool({"import", dir.file("a.png"), dir.file("b.png"), dir.file("c d.png"), "--filter", "smooth"});
  // Any failed picture makes the exit code 1, even though the others are written.
  EXPECT_EQ(outcome.exit_code, 1);
  // One line per texture made, in argument order, with the failed picture left out.
  EXPECT_EQ(outcome.out, dir.file("a.ptx") + ": 8 x 8, 32-bit, 2 levels\n" + dir.file("c d.ptx") +
                             ": 16 x 8, 24-bit, 3 levels\n");
  EXPECT_EQ(outcome.err.rfind("ptxtool: " + dir.file("b.png") + ": a damaged PNG", 0), 0u) << outcome.err;
  // Exactly one error line, for b.png alone.
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  EXPECT_TRUE(std::filesystem::exists(dir.file("a.ptx")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("b.ptx")));
  EXPECT_EQ(ReadHeader(ReadFileBytes(dir.file("c d.ptx"))).width, 16u);
}

// car.png and car.tga would both make car.ptx: the second is refused
// rather than replacing the first.
TEST(Batch, TwoPicturesOfOneNameDoNotOverwriteEachOther) {
  TempDir dir;
  WritePng(dir.file("car.png"), Picture{8, 8}, 4);
  WriteTga(dir.file("car.tga"), Picture{16, 16}, 32);
  // Both pictures map to the same car.ptx, and the second in argument order is the one refused.
  const Outcome outcome = Ptxtool({"import", dir.file("car.png"), dir.file("car.tga")});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.err.find("car.ptx was already made from another picture"), std::string::npos)
      << outcome.err;
  // Width 8 shows the file still holds the PNG's texture, not the 16-wide TGA's.
  EXPECT_EQ(ReadHeader(ReadFileBytes(dir.file("car.ptx"))).width, 8u);
}

// Every kind of picture is resized alike: a TGA and a BMP of sizes no
// texture has, in one call.
TEST(Resize, TakesTgaAndBmpPicturesToo) {
  TempDir dir;
  // 120 x 100 becomes 128 x 128: 100 is 28 from 128 but 36 from 64.
  WriteTga(dir.file("sign.tga"), Picture{120, 100}, 32);
  // 300 x 20 becomes 256 x 16: 300 is 44 from 256 and 212 from 512, and 20 is 4 from 16 and 12
  // from 32.
  bmp::WriteBmp(dir.file("wall.bmp"), bmp::Picture(300, 20));
  const Outcome outcome = Ptxtool({"import", dir.file("sign.tga"), dir.file("wall.bmp"), "--resize"});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.out, dir.file("sign.ptx") + ": 128 x 128, 32-bit, 6 levels (resized from 120 x 100)\n" +
                             dir.file("wall.ptx") + ": 256 x 16, 24-bit, 7 levels (resized from 300 x 20)\n");
  EXPECT_EQ(ReadHeader(ReadFileBytes(dir.file("wall.ptx"))).width, 256u);
}

// The refusal lists the allowed sides and the size --resize would choose, here 1000 x 600 to 1024
// x 512.
TEST(Import, ARefusedSizeNamesTheNearestTextureSizeAndTheOption) {
  TempDir dir;
  WritePng(dir.file("wide.png"), Picture{1000, 600}, 3);
  const Outcome outcome = Ptxtool({"import", dir.file("wide.png")});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err,
            "ptxtool: " + dir.file("wide.png") +
                ": the picture is 1000 x 600 pixels; each side must be 8, 16, 32, 64, 128, 256, 512 or "
                "1024: --resize makes it 1024 x 512, --resize=WxH any texture size\n");
}

// A command line that must be refused, and a piece of the message that must appear.
struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* message;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class NewOptionUsage : public ::testing::TestWithParam<UsageCase> {};

// Exit code 2 means misuse of the command line, with nothing written to stdout; the message only
// needs to contain the expected piece.
TEST_P(NewOptionUsage, ExitWith2AndSayWhy) {
  const Outcome outcome = Ptxtool(GetParam().arguments);
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_NE(outcome.err.find(GetParam().message), std::string::npos) << outcome.err;
}

// None of the named files are made by this test, so each refusal rests on the command line alone.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, NewOptionUsage,
    ::testing::Values(
        UsageCase{"UnknownFilter", {"import", "a.png", "--filter", "sharp"}, "--filter takes box or smooth"},
        UsageCase{"FilterWithoutValue", {"import", "a.png", "--filter"}, "--filter needs a value"},
        UsageCase{
            "ResizeToNoTextureSize", {"import", "a.png", "--resize=100x100"}, "--resize=WxH takes two sides"},
        UsageCase{"ResizeToOneSide", {"import", "a.png", "--resize=256"}, "--resize=WxH takes two sides"},
        UsageCase{"BothResizes", {"import", "a.png", "--resize", "--resize=8x8"}, "not both"},
        UsageCase{
            "OutputAmongSeveral", {"import", "a.png", "b.png", "c.ptx"}, "may follow only a single picture"},
        UsageCase{"ExportWithFilter", {"export", "a.ptx", "--filter", "box"}, "export takes no --filter"},
        UsageCase{
            "BackgroundWithoutSheet", {"export", "a.ptx", "--background", "black"}, "goes with --sheet"},
        UsageCase{"UnknownBackground",
                  {"export", "a.ptx", "--sheet", "--background", "pink"},
                  "--background takes checker, black or white"},
        UsageCase{"ImportWithBackground",
                  {"import", "a.png", "--background", "black"},
                  "import takes no --background"},
        UsageCase{"GalleryWithoutPath", {"gallery", "--out", "g"}, "gallery needs"},
        UsageCase{"GalleryWithResize", {"gallery", "x", "--resize"}, "gallery takes no --resize"},
        UsageCase{"InfoWithFilter", {"info", "a.ptx", "--filter", "box"}, "info takes no options"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace testing_support
