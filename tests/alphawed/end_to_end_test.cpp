// Runs the built program as callers do: a separate process with a command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/bmp_writer.h"
#include "common/message_boxes.h"
#include "common/temp_dir.h"
#include "platform/platform.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::bmp::Picture;

#ifdef _WIN32
constexpr const char* kProgramName = "alphawed.exe";
#else
constexpr const char* kProgramName = "alphawed";
#endif

// A copy of the built program in a folder of its own, and a separate folder
// to call it from.
class EndToEndTest : public testing::Test {
 protected:
  // Each test gets a fresh scratch_, so the copy in prog/ cannot already exist; copy_file without
  // options throws if the target is there.
  void SetUp() override {
    std::filesystem::create_directory(scratch_.file("prog"));
    std::filesystem::create_directory(scratch_.file("caller"));
    program_ = scratch_.file("prog") + "/" + kProgramName;
    std::filesystem::copy_file(std::string(ROADFIRE_TOOLS_DIR) + "/" + kProgramName, program_);
  }

  std::string Prog(const std::string& name) const { return scratch_.file("prog/" + name); }
  std::string Caller(const std::string& name) const { return scratch_.file("caller/" + name); }

  // Runs the copied program with caller/ as its working directory and a hidden window, returning
  // what StartAndWait reports.
  bool Start(const std::string& parameters) {
    return platform::StartAndWait(program_, parameters, scratch_.file("caller"),
                                  platform::WindowMode::kHidden);
  }

  TempDir scratch_;
  std::string program_;
};

// The caller's colour.bmp is 2 × 2, not 4 × 4, so reading it instead would change the size check
// below.
TEST_F(EndToEndTest, RelativeNamesAreTakenFromTheProgramFolder) {
  testing_support::bmp::WriteBmp(Prog("colour.bmp"), Picture(4, 4, {1, 2, 3}));
  testing_support::bmp::WriteBmp(Prog("alpha.bmp"), Picture(4, 4, {9, 0, 0}));
  // Same names in the caller's folder, with other contents, must not be used.
  testing_support::bmp::WriteBmp(Caller("colour.bmp"), Picture(2, 2));
  ASSERT_TRUE(Start("colour.bmp alpha.bmp out.tga"));

  EXPECT_FALSE(std::filesystem::exists(Caller("out.tga")));
  const std::vector<std::uint8_t> tga = ReadFileBytes(Prog("out.tga"));
  // 18-byte TGA header plus four bytes per pixel: 18 + 4 × 4 × 4 = 82; byte 12 is the width's low
  // byte.
  ASSERT_EQ(tga.size(), 18u + 4 * 4 * 4);
  EXPECT_EQ(tga[12], 4);
  // The first pixel is stored blue, green, red, then alpha: the colour (1, 2, 3) reversed,
  // followed by 9, the alpha picture's red.
  EXPECT_EQ(std::vector<std::uint8_t>(tga.begin() + 18, tga.begin() + 22),
            (std::vector<std::uint8_t>{3, 2, 1, 9}));
}

TEST_F(EndToEndTest, QuotedMarkerAndPathsWithSpaces) {
  std::filesystem::create_directory(scratch_.file("my pictures"));
  const std::string colour = scratch_.file("my pictures/colour 1.bmp");
  const std::string output = scratch_.file("my pictures/out 1.tga");
  testing_support::bmp::WriteBmp(colour, Picture(256, 256, {40, 50, 60}));
  ASSERT_TRUE(Start("\"" + colour + "\" \"No alpha image\" \"" + output + "\""));
  const std::vector<std::uint8_t> tga = ReadFileBytes(output);
  // 18 + 256 × 256 × 3 = 196626, so no alpha channel is written when the marker replaces the alpha
  // file.
  ASSERT_EQ(tga.size(), 196626u);
  // Byte 16 is the pixel depth; byte 18 is the first pixel's blue, 60.
  EXPECT_EQ(tga[16], 24);
  EXPECT_EQ(tga[18], 60);
}

#ifndef _WIN32
// On Windows the box would wait for a user; on POSIX it goes to standard error.
TEST_F(EndToEndTest, ProblemsAreReportedAndTheStatusIsStillZero) {
  // Two bytes of text, too short to be a bitmap.
  testing_support::WriteFileBytes(Prog("text.bmp"), {'h', 'i'});
  struct Case {
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"missing.bmp \"No alpha image\" out.tga",
       "Error: Non of the inputfiles dose exists\r\nSyntax: image.bmp alpha.bmp output.tga\n"},
      {"text.bmp \"No alpha image\" out.tga", "Error: File text.bmp couldn't be read as a bitmap\n"},
      {"", "Error: Non of the inputfiles dose exists\r\nSyntax: image.bmp alpha.bmp output.tga\n"},
  };
  for (const Case& c : cases) {
    // The shell is used so that standard error can be captured in a file; the program path is
    // quoted because the scratch path may hold spaces.
    const std::string command = "'" + program_ + "' " + c.arguments + " 2>'" + Caller("stderr.txt") + "'";
    const int status = std::system(command.c_str());
    // A crash or signal fails here rather than showing up as a wrong status.
    ASSERT_TRUE(WIFEXITED(status)) << c.arguments;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.arguments;
    const std::vector<std::uint8_t> err = ReadFileBytes(Caller("stderr.txt"));
    EXPECT_EQ(std::string(err.begin(), err.end()), c.message) << c.arguments;
    // Neither a missing input nor an unreadable one may leave an output behind.
    EXPECT_FALSE(std::filesystem::exists(Prog("out.tga")));
  }
}
#endif

}  // namespace
