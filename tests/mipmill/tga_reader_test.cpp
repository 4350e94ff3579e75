/*
 * Tests the TGA loader on its own and through the encoder. It checks which sizes and depths load
 * or are refused with a box, how stored rows and bytes land in the picture, and that file-layer
 * failures are thrown rather than shown. Through the encoder it checks that other stored layouts
 * give the same PTX and that other image kinds are refused with a box naming them. Each test
 * writes its file into a TempDir and declares a MessageBoxes before the call, then reads the boxes
 * back afterwards.
 */
#include "mipmill/tga_reader.h"

#include <gtest/gtest.h>

#include "mipmill/encoder.h"
#include "mipmill/file_failure.h"
#include "mipmill_test_support.h"

namespace {

using mipmill::LoadResult;
using mipmill::LoadTga;
using mipmill::SourcePicture;
using testing_support::MessageBoxes;
using testing_support::TempDir;
using testing_support::TgaLayout;
using testing_support::TgaPixel;

// Derives four bytes from the column and stored row (x, row, x XOR row, 255 - x), each cut to 8
// bits, so a misplaced pixel shows. For example, (3, 5) gives 3, 5, 6, 252, while in a 1024-wide
// file the values repeat every 256 columns.
TgaPixel Pattern(int x, int row) {
  return {static_cast<uint8_t>(x), static_cast<uint8_t>(row), static_cast<uint8_t>(x ^ row),
          static_cast<uint8_t>(255 - x)};
}

// Width, height and bits per pixel of one generated test file.
struct Shape {
  int width;
  int height;
  int depth;
};

// Lets gtest print a failing parameter as, for example, 8x8x24.
void PrintTo(const Shape& s, std::ostream* out) { *out << s.width << "x" << s.height << "x" << s.depth; }

class AcceptedShapeTest : public ::testing::TestWithParam<Shape> {};

TEST_P(AcceptedShapeTest, LoadsWithoutABox) {
  const Shape s = GetParam();
  TempDir folder;
  // The file is written before MessageBoxes exists, so only boxes from LoadTga are counted.
  testing_support::WriteTga(folder.file("a.tga"), {s.width, s.height, s.depth}, Pattern);
  MessageBoxes boxes;
  SourcePicture picture;
  ASSERT_EQ(LoadTga(folder.file("a.tga"), picture), LoadResult::kLoaded);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(picture.width, s.width);
  EXPECT_EQ(picture.height, s.height);
  EXPECT_EQ(picture.depth, s.depth);
  // The last pixel of the last stored row lands at the top-right corner.
  const TgaPixel last = Pattern(s.width - 1, s.height - 1);
  // Only picture row 0 at the last column is checked here; the full mapping is checked further
  // down.
  EXPECT_EQ(picture.blue.At(s.width - 1, 0), last.blue);
  EXPECT_EQ(picture.red.At(s.width - 1, 0), last.red);
}

// Power-of-two sides from 8 to 1024, chosen independently for width and height, at depth 24 or 32.
INSTANTIATE_TEST_SUITE_P(Shapes, AcceptedShapeTest,
                         ::testing::Values(Shape{1024, 1024, 32}, Shape{8, 8, 24}, Shape{1024, 8, 24},
                                           Shape{8, 1024, 32}, Shape{16, 512, 24}));

class RejectedShapeTest : public ::testing::TestWithParam<Shape> {};

TEST_P(RejectedShapeTest, ShowsTheSizeBox) {
  const Shape s = GetParam();
  TempDir folder;
  testing_support::WriteTga(folder.file("a.tga"), {s.width, s.height, s.depth}, Pattern);
  MessageBoxes boxes;
  SourcePicture picture;
  EXPECT_EQ(LoadTga(folder.file("a.tga"), picture), LoadResult::kRejected);
  ASSERT_EQ(boxes.count(), 1);
  EXPECT_EQ(boxes[0].title, "Error");
  EXPECT_EQ(boxes[0].text, "TGA size must be 8,16,32...1024 x 24/32 bit");
  EXPECT_EQ(boxes[0].icon, platform::MessageIcon::kNone);
  // A refused load must not fill in the picture's width.
  EXPECT_EQ(picture.width, 0);
}

// Covers depths 16 and 8, sides below 8, non-power-of-two sides (100, 12), a side above 1024 and
// zero sides.
INSTANTIATE_TEST_SUITE_P(Shapes, RejectedShapeTest,
                         ::testing::Values(Shape{8, 8, 16}, Shape{8, 8, 8}, Shape{4, 8, 32}, Shape{8, 4, 24},
                                           Shape{100, 64, 24}, Shape{2048, 8, 32}, Shape{0, 8, 24},
                                           Shape{8, 0, 32}, Shape{12, 8, 32}));

// Stored rows run bottom-up: stored row r lands at picture row 15 - r, so row 0 becomes y 15. All
// four channels arrive unchanged.
TEST(LoadTga, FirstStoredRowBecomesTheBottomRowAndBytesArriveUnchanged) {
  TempDir folder;
  testing_support::WriteTga(folder.file("a.tga"), {8, 16, 32}, Pattern);
  SourcePicture picture;
  ASSERT_EQ(LoadTga(folder.file("a.tga"), picture), LoadResult::kLoaded);
  for (int row = 0; row < 16; ++row) {
    for (int x = 0; x < 8; ++x) {
      const TgaPixel p = Pattern(x, row);
      const int y = 15 - row;
      ASSERT_EQ(picture.blue.At(x, y), p.blue) << x << "," << row;
      ASSERT_EQ(picture.green.At(x, y), p.green) << x << "," << row;
      ASSERT_EQ(picture.red.At(x, y), p.red) << x << "," << row;
      ASSERT_EQ(picture.alpha.At(x, y), p.alpha) << x << "," << row;
    }
  }
}

// Alpha is prefilled with 77 so the test proves the loader writes zero alpha itself for 24-bit
// files.
TEST(LoadTga, TwentyFourBitPictureHasZeroAlpha) {
  TempDir folder;
  testing_support::WriteTga(folder.file("a.tga"), {16, 8, 24}, Pattern);
  SourcePicture picture;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) picture.alpha.At(x, y) = 77;  // left over from elsewhere
  }
  ASSERT_EQ(LoadTga(folder.file("a.tga"), picture), LoadResult::kLoaded);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      ASSERT_EQ(picture.alpha.At(x, y), 0);
      // Row 7 - y again reflects the bottom-up storage, here with a height of 8.
      ASSERT_EQ(picture.blue.At(x, y), Pattern(x, 7 - y).blue);
      ASSERT_EQ(picture.red.At(x, y), Pattern(x, 7 - y).red);
    }
  }
}

TEST(LoadTga, ExtraBytesAfterThePixelsAreIgnored) {
  TempDir folder;
  auto bytes = testing_support::EncodeTga({8, 8, 24}, Pattern);
  // 26 bytes of 0xEE after the pixel data must not change the result.
  bytes.resize(bytes.size() + 26, 0xEE);  // a footer
  testing_support::WriteFileBytes(folder.file("a.tga"), bytes);
  SourcePicture picture;
  EXPECT_EQ(LoadTga(folder.file("a.tga"), picture), LoadResult::kLoaded);
}

// Gives the code of a FileLayerFailure thrown by LoadTga, or -1 when nothing is thrown, whether
// the load succeeded or was refused.
int FailureCodeOf(const std::string& path) {
  SourcePicture picture;
  try {
    LoadTga(path, picture);
  } catch (const mipmill::FileLayerFailure& failure) {
    return failure.code();
  }
  return -1;
}

TEST(LoadTga, FileLayerFailures) {
  TempDir folder;
  MessageBoxes boxes;
  // ENOENT and ERROR_FILE_NOT_FOUND are both 2.
  EXPECT_EQ(FailureCodeOf(folder.file("missing.tga")), 2);

  auto bytes = testing_support::EncodeTga({8, 8, 32}, Pattern);
  testing_support::WriteFileBytes(folder.file("header.tga"),
                                  std::vector<uint8_t>(bytes.begin(), bytes.begin() + 17));
  // 17 bytes is one short of the 18-byte header, so the header read comes up short; short reads
  // report 100.
  EXPECT_EQ(FailureCodeOf(folder.file("header.tga")), 100);

  bytes.pop_back();  // one byte short of the last row
  testing_support::WriteFileBytes(folder.file("pixels.tga"), bytes);
  EXPECT_EQ(FailureCodeOf(folder.file("pixels.tga")), 100);

  EXPECT_TRUE(boxes.empty()) << "the library leaves the failure box to the program";
}

// The same picture stored in the other layouts the format allows (an image
// ID, an unused colour map, rows top-down, rows right to left) converts to
// the very PTX of the usual file: the rows and columns land where the origin
// bits say, and nothing before the pixels is taken for one.
struct LayoutCase {
  // Used as the test name and in failure output.
  const char* name;
  uint8_t id_length;
  uint8_t descriptor;    // origin bits
  uint16_t map_entries;  // of 24 bits, in a true-colour file that does not use them
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class StoredLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Writes the bytes under `stem`, runs the encoder on that file and expects a conversion with no
// box. It returns the .ptx written beside it, and distinct stems keep both outputs apart in one
// folder.
std::vector<uint8_t> PtxOf(const std::vector<uint8_t>& tga, const TempDir& folder, const std::string& stem) {
  testing_support::WriteFileBytes(folder.file(stem + ".tga"), tga);
  MessageBoxes boxes;
  EXPECT_EQ(mipmill::RunEncoder(testing_support::CommandLine({folder.file(stem + ".tga")})),
            mipmill::RunOutcome::kConverted);
  EXPECT_TRUE(boxes.empty());
  return testing_support::ReadFileBytes(folder.file(stem + ".ptx"));
}

TEST_P(StoredLayoutTest, GivesThePtxOfTheUsualFile) {
  const LayoutCase& c = GetParam();
  constexpr int kWidth = 16;
  constexpr int kHeight = 8;
  // The picture, addressed from its top-left corner.
  const auto picture = [](int x, int y) { return Pattern(x * 3 + 1, y * 7 + 2); };
  TempDir folder;
  for (const int depth : {24, 32}) {
    SCOPED_TRACE(depth);
    const auto usual = testing_support::EncodeTga(
        {kWidth, kHeight, depth}, [&](int x, int stored) { return picture(x, kHeight - 1 - stored); });
    // Origin bits of the descriptor: 0x20 puts row 0 at the top, 0x10 puts column 0 at the right.
    const bool top_down = (c.descriptor & 0x20) != 0;
    const bool right_to_left = (c.descriptor & 0x10) != 0;
    TgaLayout layout{kWidth, kHeight, depth};
    layout.id_length = c.id_length;
    layout.descriptor = c.descriptor;
    // Maps each stored position back to the picture as the origin bits say. For example, with
    // right-to-left storage, column 0 holds picture column 15.
    auto other = testing_support::EncodeTga(layout, [&](int column, int stored) {
      return picture(right_to_left ? kWidth - 1 - column : column, top_down ? stored : kHeight - 1 - stored);
    });
    // Patches the header for an unused colour map. Byte 1 is the map type, bytes 5 and 6 hold the
    // entry count low byte first, and byte 7 holds the entry size. The entries, three bytes each,
    // go after the 18-byte header and the image ID; 256 entries give bytes 0x00, 0x01 and 768
    // inserted bytes.
    if (c.map_entries > 0) {
      other[1] = 1;  // a colour map is present
      other[5] = static_cast<uint8_t>(c.map_entries & 0xFF);
      other[6] = static_cast<uint8_t>(c.map_entries >> 8);
      other[7] = 24;
      other.insert(other.begin() + 18 + c.id_length, size_t{c.map_entries} * 3, uint8_t{0x5A});
    }
    // The layouts are only compared through the PTX they produce, not pixel by pixel.
    EXPECT_EQ(PtxOf(other, folder, "other"), PtxOf(usual, folder, "usual"));
  }
}

// The lambda names each instance after its case, so a failure reads as, for example, TopDown.
INSTANTIATE_TEST_SUITE_P(Layouts, StoredLayoutTest,
                         ::testing::Values(LayoutCase{"ImageId", 13, 0, 0},
                                           LayoutCase{"LongestImageId", 255, 0, 0},
                                           LayoutCase{"UnusedColourMap", 0, 0, 256},
                                           LayoutCase{"IdAndMap", 5, 0, 3}, LayoutCase{"TopDown", 0, 0x20, 0},
                                           LayoutCase{"RightToLeft", 0, 0x10, 0},
                                           LayoutCase{"TopRightWithId", 9, 0x30, 0}),
                         [](const auto& test) { return std::string(test.param.name); });

// A kind other than uncompressed true colour would be read as garbage (or
// end in a short read): it is refused with a box that names it, like a size,
// and no PTX is written.
struct KindCase {
  const char* name;
  // Header image type written into the file.
  uint8_t image_type;
  int depth;
  // Exact box text expected for this kind.
  const char* text;
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

class KindRejectionTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(KindRejectionTest, ShowsABoxThatNamesTheKind) {
  const KindCase& c = GetParam();
  TempDir folder;
  TgaLayout layout{16, 8, c.depth};
  layout.image_type = c.image_type;
  testing_support::WriteTga(folder.file("a.tga"), layout, Pattern);
  MessageBoxes boxes;
  // The whole program is run, and it returns 0 even when it refuses the file.
  EXPECT_EQ(mipmill::RunEncoderProgram(testing_support::CommandLine({folder.file("a.tga")})), 0);
  ASSERT_EQ(boxes.count(), 1);
  EXPECT_EQ(boxes[0].title, "Error");
  EXPECT_EQ(boxes[0].text, c.text);
  // A refused kind leaves no partial PTX behind.
  EXPECT_FALSE(std::filesystem::exists(folder.file("a.ptx")));
}

// Types 1, 3, 9, 10 and 11 are named by their kind, with RLE types adding "RLE compressed"; any
// other type, such as 0 or 32, is named by its number.
INSTANTIATE_TEST_SUITE_P(
    Kinds, KindRejectionTest,
    ::testing::Values(
        KindCase{"Rle", 10, 32, "TGA is RLE compressed: save it uncompressed as 24/32 bit true colour"},
        KindCase{"Rle24", 10, 24, "TGA is RLE compressed: save it uncompressed as 24/32 bit true colour"},
        KindCase{"ColourMapped", 1, 8, "TGA is colour-mapped: save it uncompressed as 24/32 bit true colour"},
        KindCase{"RleColourMapped", 9, 8,
                 "TGA is colour-mapped and RLE compressed: save it uncompressed as 24/32 bit true colour"},
        KindCase{"Grey", 3, 8, "TGA is grey: save it uncompressed as 24/32 bit true colour"},
        KindCase{"RleGrey", 11, 8,
                 "TGA is grey and RLE compressed: save it uncompressed as 24/32 bit true colour"},
        KindCase{"Huffman", 32, 24,
                 "TGA image type 32 can't be read: save it uncompressed as 24/32 bit true colour"},
        KindCase{"NoImage", 0, 24,
                 "TGA image type 0 can't be read: save it uncompressed as 24/32 bit true colour"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
