/*
 * Drives RunEncoderProgram with command lines built by CommandLine, and checks which box the
 * MessageBoxes recorder saw, what status came back and which files the folder ends up holding.
 * Each picture is written by WriteTga, converted, and its PTX is read back with ParsePtx to check
 * the level count, depth, row order and byte order. One test writes the same picture through the
 * program and through LoadTga plus WritePtx and compares the two files. Another pins ExitStatus to
 * the low byte of the code.
 */
#include "mipmill/encoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>

#include "mipmill/tga_reader.h"
#include "mipmill_test_support.h"

namespace {

namespace fs = std::filesystem;
using mipmill::RunEncoderProgram;
using testing_support::CommandLine;
using testing_support::FolderListing;
using testing_support::MessageBoxes;
using testing_support::ParsePtx;
using testing_support::TempDir;
using testing_support::TgaPixel;

// Puts the column in the first channel and the row in the second, so a pixel's place can be read
// back from the PTX; the other two channels are constant.
TgaPixel Gradient(int x, int row) { return {static_cast<uint8_t>(x), static_cast<uint8_t>(row), 7, 200}; }

const char* const kUsageLines[] = {
    "File not found",
    "",
    "Command-line parameters:",
    "-x        number of mip-map levels to generate",
    "              (9 is the maximum) (optional),",
    "*.tga   TGA file to convert.",
    "",
    "Examples:",
    "mipmill.exe bmw.tga",
    "mipmill.exe -9 bmw.tga",
};

// Joins kUsageLines into one text. Each line after the first is preceded by the byte 0x0A and then
// 0x0D, in that order, and nothing follows the last line.
std::string ExpectedUsageText() {
  std::string text = kUsageLines[0];
  for (size_t i = 1; i < std::size(kUsageLines); ++i) {
    text += "\x0A\x0D";
    text += kUsageLines[i];
  }
  return text;
}

TEST(RunEncoder, ConvertsTheNamedTgaBesideItself) {
  TempDir folder;
  fs::create_directories(folder.path() / "My Cars");
  const std::string tga = (folder.path() / "My Cars" / "car.tga").string();
  testing_support::WriteTga(tga, {64, 16, 32}, Gradient);
  MessageBoxes boxes;
  EXPECT_EQ(RunEncoderProgram(CommandLine({"-3", tga})), 0);
  EXPECT_TRUE(boxes.empty());
  const auto ptx = ParsePtx(testing_support::ReadFileBytes(folder.path() / "My Cars" / "car.ptx"));
  // The option -3 limits the count to three levels; a 64 x 16 picture would allow five.
  EXPECT_EQ(ptx.header.level_count, 3);
  EXPECT_EQ(ptx.header.depth, 32);
  ASSERT_FALSE(ptx.levels.empty());
  // Row 0 of the texture is the last stored row of the TGA.
  EXPECT_EQ(ptx.levels[0].Byte(5, 0, 0), 5);
  // Green carries the row. With 16 rows the last stored row is 15, and it lands in texture row 0,
  // while stored row 0 lands in texture row 15.
  EXPECT_EQ(ptx.levels[0].Byte(5, 0, 1), 15);
  EXPECT_EQ(ptx.levels[0].Byte(5, 15, 1), 0);
  EXPECT_EQ(ptx.levels[0].Byte(5, 0, 3), 200);
}

TEST(RunEncoder, ReadsTheTgaWhateverExtensionWasNamed) {
  TempDir folder;
  testing_support::WriteTga(folder.file("car.tga"), {8, 8, 24}, Gradient);
  testing_support::WriteFileBytes(folder.file("car.bmp"), {1, 2, 3});
  MessageBoxes boxes;
  // Only the stem of the named file counts: the car.tga beside it is read. Its 352-byte PTX is 16
  // header bytes, plus 8 + 256 for the 8 x 8 level and 8 + 64 for the 4 x 4 level.
  EXPECT_EQ(RunEncoderProgram(CommandLine({folder.file("car.bmp")})), 0);
  EXPECT_EQ(fs::file_size(folder.path() / "car.ptx"), 352u);
}

TEST(RunEncoder, MatchesNamesIgnoringLetterCase) {
  TempDir folder;
  testing_support::WriteTga(folder.file("Car.tga"), {8, 8, 24}, Gradient);
  MessageBoxes boxes;
  EXPECT_EQ(RunEncoderProgram(CommandLine({folder.file("CAR.TGA")})), 0);
  EXPECT_TRUE(boxes.empty());
  // The file is found whatever the letter case. The PTX takes the stem as typed, CAR, with a
  // lowercase ptx, and the TGA keeps its own name.
  EXPECT_EQ(FolderListing(folder.path()), (std::vector<std::string>{"CAR.ptx", "Car.tga"}));
}

#ifdef _WIN32
// The read-only attribute refuses a write access even to an administrator,
// so a reader that asked for one fails here. (On POSIX root may write past a
// missing write bit: the program's run as an unprivileged user covers it.)
TEST(RunEncoder, ReadOnlyTgaConverts) {
  TempDir folder;
  testing_support::WriteTga(folder.file("car.tga"), {8, 8, 32}, Gradient);
  // Only the owner read bit is left, so the picture can only be read.
  fs::permissions(folder.path() / "car.tga", fs::perms::owner_read);
  MessageBoxes boxes;
  EXPECT_EQ(RunEncoderProgram(CommandLine({folder.file("car.tga")})), 0);
  EXPECT_TRUE(fs::exists(folder.path() / "car.ptx"));
}
#endif

TEST(RunEncoder, UsageBoxWhenTheNamedFileIsNotThere) {
  TempDir folder;
  testing_support::WriteTga(folder.file("car.tga"), {8, 8, 32}, Gradient);
  fs::create_directories(folder.path() / "folder.tga");
  // None of these lines names a readable file: no argument, a one-character name the parser drops,
  // a missing file, a folder, and -12, whose option takes only the 1 and leaves a name that starts
  // with a space.
  const std::vector<std::string> lines = {
      "mipmill.exe",
      CommandLine({"x"}),
      CommandLine({folder.file("missing.tga")}),
      CommandLine({folder.file("folder.tga")}),
      CommandLine({"-12", folder.file("car.tga")}),  // the name then starts with a space
  };
  for (const std::string& line : lines) {
    MessageBoxes boxes;
    // The usage box ends the run with status 0, not an error status, and the folder listing
    // checked afterwards is unchanged.
    EXPECT_EQ(RunEncoderProgram(line), 0) << line;
    ASSERT_EQ(boxes.count(), 1) << line;
    EXPECT_EQ(boxes[0].title, "MIPMILL Error");
    EXPECT_EQ(boxes[0].text, ExpectedUsageText());
    EXPECT_EQ(boxes[0].icon, platform::MessageIcon::kNone);
  }
  EXPECT_EQ(FolderListing(folder.path()), (std::vector<std::string>{"car.tga", "folder.tga"}));
}

TEST(RunEncoder, SizeBoxWritesNoPtx) {
  TempDir folder;
  testing_support::WriteTga(folder.file("car.tga"), {8, 8, 16}, Gradient);
  MessageBoxes boxes;
  // A 16-bit TGA is refused with the size box titled Error, and no PTX is created.
  EXPECT_EQ(RunEncoderProgram(CommandLine({folder.file("car.tga")})), 0);
  ASSERT_EQ(boxes.count(), 1);
  EXPECT_EQ(boxes[0].title, "Error");
  EXPECT_EQ(boxes[0].text, "TGA size must be 8,16,32...1024 x 24/32 bit");
  EXPECT_FALSE(fs::exists(folder.path() / "car.ptx"));
}

TEST(RunEncoder, MissingTgaBesideTheNamedFileEndsWithItsErrorCode) {
  TempDir folder;
  testing_support::WriteFileBytes(folder.file("car.bmp"), {1, 2, 3});
  MessageBoxes boxes;
  // car.bmp exists, but car.tga, the file actually read, does not. The status is the same number
  // the box shows.
  EXPECT_EQ(RunEncoderProgram(CommandLine({folder.file("car.bmp")})), 2);
  ASSERT_EQ(boxes.count(), 1);
  EXPECT_EQ(boxes[0].title, "Error");
  EXPECT_EQ(boxes[0].text, "File error 2");
  EXPECT_FALSE(fs::exists(folder.path() / "car.ptx"));
}

TEST(RunEncoder, ShortTgaEndsWith100AndCreatesNoPtx) {
  TempDir folder;
  auto bytes = testing_support::EncodeTga({16, 16, 32}, Gradient);
  // Dropping the last 100 bytes leaves the pixels short of what the header calls for, which gives
  // error 100 with no PTX left behind.
  bytes.resize(bytes.size() - 100);
  testing_support::WriteFileBytes(folder.file("car.tga"), bytes);
  MessageBoxes boxes;
  EXPECT_EQ(RunEncoderProgram(CommandLine({folder.file("car.tga")})), 100);
  ASSERT_EQ(boxes.count(), 1);
  EXPECT_EQ(boxes[0].text, "File error 100");
  EXPECT_FALSE(fs::exists(folder.path() / "car.ptx"));
}

TEST(RunEncoder, PtxThatCannotBeCreatedEndsWithItsErrorCode) {
  TempDir folder;
  testing_support::WriteTga(folder.file("car.tga"), {8, 8, 32}, Gradient);
  // A folder in the PTX's place makes the create fail. The status is the system's own code, so it
  // differs by platform.
  fs::create_directories(folder.path() / "car.ptx");  // a folder where the PTX would go
  MessageBoxes boxes;
  const int status = RunEncoderProgram(CommandLine({folder.file("car.tga")}));
#ifdef _WIN32
  EXPECT_EQ(status, 5);  // ERROR_ACCESS_DENIED
#else
  EXPECT_EQ(status, 21);  // EISDIR
#endif
  ASSERT_EQ(boxes.count(), 1);
  EXPECT_EQ(boxes[0].title, "Error");
}

// The program converts through a compact pixel buffer rather than the
// library's channel planes; both must give the same file, byte for byte.
TEST(RunEncoder, WritesTheSameFileAsTheLibraryInterface) {
  struct Shape {
    int width, height, depth;
    const char* option;
  };
  for (const Shape& shape :
       {Shape{64, 64, 32, nullptr}, Shape{32, 16, 24, nullptr}, Shape{1024, 8, 32, nullptr},
        Shape{8, 64, 24, nullptr}, Shape{128, 256, 32, "-4"}}) {
    SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height) + "x" +
                 std::to_string(shape.depth));
    TempDir folder;
    const std::string tga = folder.file("pic.tga");
    // Seeding from the shape makes each picture's random bytes the same on every run.
    std::mt19937 random(static_cast<unsigned>(shape.width * 31 + shape.height));
    testing_support::WriteTga(tga, {shape.width, shape.height, shape.depth}, [&](int, int) {
      const auto bits = static_cast<uint32_t>(random());
      return TgaPixel{static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                      static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    });
    std::vector<std::string> arguments;
    if (shape.option != nullptr) arguments.push_back(shape.option);
    arguments.push_back(tga);
    ASSERT_EQ(RunEncoderProgram(CommandLine(arguments)), 0);

    mipmill::SourcePicture picture;
    ASSERT_EQ(mipmill::LoadTga(tga, picture), mipmill::LoadResult::kLoaded);
    mipmill::MipPlanes work;
    // The option's digit gives the same request the program parsed: -4 becomes 4, and no option
    // becomes 0.
    mipmill::WritePtx(picture, shape.option != nullptr ? shape.option[1] - '0' : 0,
                      folder.file("library.ptx"), work);
    EXPECT_EQ(testing_support::ReadFileBytes(folder.file("pic.ptx")),
              testing_support::ReadFileBytes(folder.file("library.ptx")));
  }
}

TEST(RunEncoder, ExitStatusKeepsTheLowEightBits) {
  // Only the low eight bits of the code survive as an exit status: 0x1234 gives 0x34.
  EXPECT_EQ(mipmill::FileLayerFailure(0x1234).ExitStatus(), 0x34);
}

}  // namespace
