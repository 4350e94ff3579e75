// Runs the built programs as the pipeline and a user do: make_sample_fsh
// writes a pack, fshtool unpacks it in a process of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "fshtool_test_support.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace {

using testing_support::FolderListing;
using testing_support::ReadBitmap;
using testing_support::ReadFileBytes;
using testing_support::ReadWholeFile;
using testing_support::TempDir;
using testing_support::fsh::Colour;

#ifdef _WIN32
// Windows needs the .exe suffix in the path that is given to the shell.
const std::string kFshtool = std::string(ROADFIRE_TOOLS_DIR) + "/fshtool.exe";
#else
const std::string kFshtool = std::string(ROADFIRE_TOOLS_DIR) + "/fshtool";
#endif

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// The double quotes keep paths containing spaces as one shell word.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

class EndToEndTest : public testing::Test {
 protected:
  // Runs the program through the shell with both output streams sent to files in the scratch
  // folder. Each call overwrites the files of the call before, and then reads them back.
  RunResult Run(const std::string& program, const std::vector<std::string>& arguments) {
    std::string command = Quoted(program);
    for (const std::string& argument : arguments) command += " " + Quoted(argument);
    command += " >" + Quoted(scratch_.file("out.txt")) + " 2>" + Quoted(scratch_.file("err.txt"));
#ifdef _WIN32
    command = Quoted(command);  // cmd /c drops the outer pair
#endif
    const int raw = std::system(command.c_str());
    RunResult result;
#ifdef _WIN32
    // On Windows, `std::system` returns the program's exit code as it is.
    result.status = raw;
#else
    // On POSIX, `std::system` returns a wait status. A program ended by a signal is reported as
    // -1.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
    result.out = ReadWholeFile(scratch_.file("out.txt"));
    result.err = ReadWholeFile(scratch_.file("err.txt"));
    return result;
  }

  // Counts LF characters, so a final message without a line end counts as 0 lines.
  static std::size_t Lines(const std::string& text) {
    std::size_t count = 0;
    for (char c : text) count += c == '\n' ? 1 : 0;
    return count;
  }

  // Each test gets its own fixture and therefore a fresh folder, so files from one test never show
  // up in another's listing.
  TempDir scratch_;
};

const char* const kSampleIndexLines =
    "sky1 0000.BMP\r\n"
    "car0 0001.BMP\r\n"
    "whl1-3 0002.BMP\r\n"
    "dsh0 0003.BMP\r\n"
    "lgt0 0004.BMP\r\n";

// Sorted, as FolderListing gives them.
const std::vector<std::string> kSampleFiles = {"0000-a.BMP", "0000.BMP",   "0001.BMP", "0002-a.BMP",
                                               "0002.BMP",   "0003-a.BMP", "0003.BMP", "0004-a.BMP",
                                               "0004.BMP",   "index.fsh"};

TEST_F(EndToEndTest, UnpacksTheSamplePackInFoldersWithSpaces) {
  // The pack goes in a folder whose name has a space. The work folder "my temp/TPC" does not exist
  // yet, so fshtool must create both levels of it.
  std::filesystem::create_directories(scratch_.file("my packs"));
  const std::string pack = scratch_.file("my packs/sample.fsh");
  ASSERT_EQ(Run(MAKE_SAMPLE_FSH, {pack}).status, 0);
  const std::string work = scratch_.file("my temp/TPC");

  const RunResult result = Run(kFshtool, {pack, work});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // Five colour bitmaps, and "-a" alpha bitmaps for all of them except 0001.
  EXPECT_EQ(FolderListing(work), kSampleFiles);
  EXPECT_EQ(ReadWholeFile(work + "/index.fsh"),
            std::string("FSH pack sample.fsh (directory id GIMX)\r\n") + kSampleIndexLines);

  const testing_support::Bitmap sky = ReadBitmap(work + "/0000.BMP");
  ASSERT_EQ(sky.width, 64);
  EXPECT_EQ(sky.At(1, 2), (Colour{4, 8, 200, 255}));
  // The alpha bitmap repeats the alpha value in all three channels, so it reads back grey.
  EXPECT_EQ(ReadBitmap(work + "/0000-a.BMP").At(1, 2), (Colour{247, 247, 247, 255}));
  const testing_support::Bitmap wheel_alpha = ReadBitmap(work + "/0002-a.BMP");
  ASSERT_EQ(wheel_alpha.width, 32);
  EXPECT_EQ(wheel_alpha.At(0, 0), (Colour{0, 0, 0, 255}));
  // On the wheel's alpha map, the corner is 0 and the centre is 255.
  EXPECT_EQ(wheel_alpha.At(16, 16), (Colour{255, 255, 255, 255}));
  const testing_support::Bitmap light_alpha = ReadBitmap(work + "/0004-a.BMP");
  ASSERT_EQ(light_alpha.width, 8);
  // Columns 3 and 4 of row 7 lie on either side of the edge between full and zero alpha.
  EXPECT_EQ(light_alpha.At(3, 7), (Colour{255, 255, 255, 255}));
  EXPECT_EQ(light_alpha.At(4, 7), (Colour{0, 0, 0, 255}));
}

TEST_F(EndToEndTest, ACompressedPackGivesTheSameBitmaps) {
  const std::string stored = scratch_.file("a.fsh");
  const std::string compressed = scratch_.file("b.fsh");
  ASSERT_EQ(Run(MAKE_SAMPLE_FSH, {stored}).status, 0);
  ASSERT_EQ(Run(MAKE_SAMPLE_FSH, {compressed, "--compressed"}).status, 0);
  // 0x10 is the first byte of the compression method that fshtool reads, which is "10 FB".
  ASSERT_EQ(ReadFileBytes(compressed)[0], 0x10);

  ASSERT_EQ(Run(kFshtool, {stored, scratch_.file("wa")}).status, 0);
  ASSERT_EQ(Run(kFshtool, {compressed, scratch_.file("wb")}).status, 0);
  EXPECT_EQ(ReadWholeFile(scratch_.file("wb/index.fsh")),
            std::string("FSH pack b.fsh (directory id GIMX)\r\n") + kSampleIndexLines);
  for (const std::string& name : kSampleFiles) {
    // The list is skipped because its header names the pack file, and that differs between a.fsh
    // and b.fsh.
    if (name == "index.fsh") continue;
    EXPECT_EQ(ReadFileBytes(scratch_.file("wa/" + name)), ReadFileBytes(scratch_.file("wb/" + name))) << name;
  }
}

// The last object's image is whole, but the record attached after it is cut
// short by the end of the file: noted, and the image written all the same.
TEST_F(EndToEndTest, SkippedObjectsAreReportedLineByLineAndTheRestIsWritten) {
  using namespace testing_support::fsh;
  Pack pack = SamplePack();
  // An object with the unknown record code 0x12, placed second so that the objects after it move
  // up.
  pack.objects.insert(pack.objects.begin() + 1, {"odd0", {Image(0x12, 1, 1, {0, 0, 0})}});
  // A 64x64 image that carries only 3 pixel bytes, so its pixels are cut short.
  pack.objects.push_back({"cut0", {Image(kBgr888, 64, 64, {1, 2, 3})}});
  pack.objects.push_back(
      {"tail", {Image(kBgr888, 1, 1, {10, 20, 30}), Image(kText, 0, 0, {'t', 'a', 'i', 'l', 0})}});
  std::vector<std::uint8_t> bytes = Build(pack);
  // The text record is the last 21 bytes: a 16-byte header plus "tail" and its NUL. The record
  // therefore starts at size − 21.
  const std::size_t attached = bytes.size() - 21;
  // Dropping 13 of those 21 bytes leaves 21 − 13 = 8, all of them inside the header.
  bytes.resize(bytes.size() - 13);  // 8 of the text record's 16 header bytes are left
  testing_support::WriteFileBytes(scratch_.file("p.fsh"), bytes);

  const RunResult result = Run(kFshtool, {scratch_.file("p.fsh"), scratch_.file("work")});
  // Status 2 means the run finished but skipped or cut objects along the way.
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(Lines(result.err), 3u) << result.err;
  EXPECT_NE(result.err.find("object 1 \"odd0\" has the unknown record code 0x12; skipped"),
            std::string::npos);
  EXPECT_NE(result.err.find("object 7 \"cut0\" has its pixels cut short"), std::string::npos);
  char tail_line[160];
  std::snprintf(tail_line, sizeof tail_line,
                "object 8 \"tail\" has an attached record at offset 0x%zX cut short (8 of 16 bytes); "
                "the image is written without it",
                attached);
  EXPECT_NE(result.err.find(tail_line), std::string::npos) << result.err;
  std::vector<std::string> files = kSampleFiles;
  // "tail" takes the next free number, 0005, because the skipped objects get no bitmap. It is
  // inserted at position 9 of the 10 sorted names.
  files.insert(files.begin() + 9, "0005.BMP");  // after 0004.BMP, before index.fsh
  EXPECT_EQ(FolderListing(scratch_.file("work")), files);
  EXPECT_EQ(ReadWholeFile(scratch_.file("work/index.fsh")),
            std::string("FSH pack p.fsh (directory id GIMX)\r\n") + kSampleIndexLines + "tail 0005.BMP\r\n");
  // The stored bytes {10, 20, 30} come back as r=30, g=20, b=10, which shows that a 24-bit record
  // is stored blue first.
  EXPECT_EQ(ReadBitmap(scratch_.file("work/0005.BMP")).At(0, 0), (Colour{30, 20, 10, 255}));
}

TEST_F(EndToEndTest, FailuresGiveOneLineAndANonzeroStatus) {
  testing_support::WriteFileBytes(scratch_.file("text.fsh"),
                                  std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'});
  // A header in the compressed shape, but with method bytes 46 FB instead of 10 FB.
  testing_support::WriteFileBytes(scratch_.file("other.fsh"),
                                  std::vector<std::uint8_t>{0x46, 0xFB, 0x00, 0x10, 0x00, 0x01});
  const struct {
    const char* label;
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {"not a pack", {scratch_.file("text.fsh"), scratch_.file("work")}, "not an FSH pack"},
      {"another compression method",
       {scratch_.file("other.fsh"), scratch_.file("work")},
       ": compressed with method 46 FB, which fshtool does not read (only 10 FB)"},
      {"missing pack", {scratch_.file("none.fsh"), scratch_.file("work")}, "cannot find the pack"},
      {"no arguments", {}, "expected two arguments"},
      {"one argument", {scratch_.file("text.fsh")}, "expected two arguments"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const RunResult result = Run(kFshtool, c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Lines(result.err), 1u) << result.err;
    EXPECT_EQ(result.err.rfind("fshtool: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
  // None of the failing runs may create the work folder.
  EXPECT_FALSE(std::filesystem::exists(scratch_.file("work")));

  // Help text goes to standard output with status 0, unlike the failures above.
  const RunResult help = Run(kFshtool, {"--help"});
  EXPECT_EQ(help.status, 0);
  // Windows writes the line end of text-mode output as CR LF.
  EXPECT_EQ(help.out.rfind("Usage: fshtool PACK.fsh WORKFOLDER", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
}

}  // namespace
