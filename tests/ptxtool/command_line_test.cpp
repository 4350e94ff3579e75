// ptxtool's commands as a user meets them: refusals with one line on
// standard error and no output left behind, usage errors, output names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/bmp_writer.h"
#include "common/run_program.h"
#include "ptxtool/commands.h"
#include "ptxtool_test_support.h"

namespace testing_support {
namespace {

using testing_support::FolderListing;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Tests ptxtool's commands as a user meets them: mostly in-process through Ptxtool, which returns
// an Outcome of exit code and the standard output and error texts, and on non-Windows builds also
// as the built program run as a child process. Refusal cases are table-driven: each prepares a
// fresh folder, has its "@" words turned into paths inside it, and must exit 1 with one "ptxtool:
// " line naming the problem while leaving the folder's listing and earlier outputs untouched.
// Usage errors must exit 2 and point to --help. Further tests pin the info report, the default
// output names and the replacing of an earlier output.
int LineCount(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Each case prepares its inputs in a fresh folder and names the command;
// the refusal must say what was found, in one line, and leave the folder as
// it was (an earlier output of the same name included).
struct RefusalCase {
  const char* name;
  // Runs before the earlier.* files are written, so it may create inputs but any output it names
  // must fail to appear.
  std::function<void(const TempDir&)> prepare;
  std::vector<std::string> arguments;  // "@" at the start of a word stands for the folder
  // Only needs to occur somewhere in the error text; it is not the whole line.
  const char* message;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes, which hold a
// std::function.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, SayWhyAndLeaveNoOutput) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  c.prepare(dir);
  // Several cases name earlier.ptx or earlier.out as their output, so a refusal that still opened
  // or replaced the output would change these bytes.
  WriteFileBytes(dir.file("earlier.out"), Bytes{1, 2, 3});
  WriteFileBytes(dir.file("earlier.ptx"), Bytes{4, 5, 6});
  // Taken after every file is laid out, so any leftover temporary or partial output shows up as a
  // difference in the later comparison.
  const auto before = FolderListing(dir.path());
  std::vector<std::string> arguments;
  for (const std::string& word : c.arguments) {
    // The empty check keeps word[0] in range; "@no/such/folder/car.png" becomes a path under a
    // folder that does not exist.
    arguments.push_back(!word.empty() && word[0] == '@' ? dir.file(word.substr(1)) : word);
  }

  const Outcome outcome = Ptxtool(arguments);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(LineCount(outcome.err), 1) << outcome.err;
  // rfind from position 0 can only match at the start, so this checks a prefix.
  EXPECT_EQ(outcome.err.rfind("ptxtool: ", 0), 0u) << outcome.err;
  EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
  EXPECT_EQ(FolderListing(dir.path()), before);
  EXPECT_EQ(ReadFileBytes(dir.file("earlier.out")), (Bytes{1, 2, 3}));
  EXPECT_EQ(ReadFileBytes(dir.file("earlier.ptx")), (Bytes{4, 5, 6}));
}

// Gives an 8 x 8 texture of two levels (8 x 8 and 4 x 4), as the LevelBeyondTheChain message and
// the Info tests below confirm.
void Ptx8x8(const TempDir& dir) {
  WriteTga(dir.file("car.tga"), Picture{8, 8}, 32);
  MipmillPtx(dir.file("car.tga"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Refusals,
    ::testing::Values(
        RefusalCase{
            "PngOf100x100",
            [](const TempDir& d) {
              // 100 is no allowed side; the expected hint says --resize rounds it up to 128 x 128.
              WritePng(d.file("big.png"), Picture{100, 100}, 4);
            },
            {"import", "@big.png", "@earlier.ptx"},
            "the picture is 100 x 100 pixels; each side must be 8, 16, 32, 64, 128, 256, 512 or 1024: "
            "--resize makes it 128 x 128, --resize=WxH any texture size"},
        RefusalCase{"PngOf2048",
                    [](const TempDir& d) {
                      WritePng(d.file("big.png"), Picture{2048, 8}, 3);
                    },
                    {"import", "@big.png"},
                    "2048 x 8 pixels"},
        RefusalCase{"TgaOf8x12",
                    [](const TempDir& d) {
                      WriteTga(d.file("odd.tga"), Picture{8, 12}, 32);
                    },
                    {"import", "@odd.tga"},
                    "the picture is 8 x 12 pixels"},
        RefusalCase{"Tga16Bit",
                    [](const TempDir& d) {
                      WriteTga(d.file("odd.tga"), Picture{8, 8}, 16);
                    },
                    {"import", "@odd.tga"},
                    "a TGA of 16 bits a pixel"},
        RefusalCase{"TgaCutShort",
                    [](const TempDir& d) {
                      WriteTga(d.file("cut.tga"), Picture{8, 8}, 32);
                      // 100 bytes cannot hold the header and all 64 pixels at 32 bits, so the
                      // reader must notice the short pixel data.
                      std::filesystem::resize_file(d.file("cut.tga"), 100);
                    },
                    {"import", "@cut.tga"},
                    "ends before all its pixels"},
        RefusalCase{"BmpOf100x100",
                    [](const TempDir& d) {
                      testing_support::bmp::WriteBmp(d.file("big.bmp"),
                                                     testing_support::bmp::Picture(100, 100));
                    },
                    {"import", "@big.bmp"},
                    "100 x 100 pixels"},
        RefusalCase{"NotAPicture",
                    [](const TempDir& d) { testing_support::WriteWholeFile(d.file("notes.png"), "hello\n"); },
                    {"import", "@notes.png"},
                    "not a PNG, TGA, BMP, DDS or JPEG picture"},
        RefusalCase{"DamagedPng",
                    [](const TempDir& d) {
                      WritePng(d.file("car.png"), Picture{8, 8}, 4);
                      // Cutting the PNG to 40 bytes keeps its signature, so it is reported as
                      // damaged rather than as not a picture.
                      std::filesystem::resize_file(d.file("car.png"), 40);
                    },
                    {"import", "@car.png"},
                    "a damaged PNG"},
        RefusalCase{"MissingPicture", [](const TempDir&) {}, {"import", "@none.png"}, "no such file"},
        RefusalCase{"TruncatedPtx",
                    [](const TempDir& d) {
                      Ptx8x8(d);
                      // The whole 8 x 8 texture is 352 bytes, with level 1 (256 bytes) ending at
                      // byte 288; 200 bytes cut into level 1.
                      std::filesystem::resize_file(d.file("car.ptx"), 200);
                    },
                    {"export", "@car.ptx", "@earlier.out"},
                    "level 1 is missing or damaged"},
        RefusalCase{"PtxClaimingMoreLevelsThanHeld",
                    [](const TempDir& d) {
                      Ptx8x8(d);
                      Bytes bytes = ReadFileBytes(d.file("car.ptx"));
                      // After this change, asking for level 3 reports it missing or damaged,
                      // unlike LevelBeyondTheChain where an intact two-level file answers that
                      // there is no level 3.
                      bytes[12] = 3;
                      WriteFileBytes(d.file("car.ptx"), bytes);
                    },
                    {"export", "@car.ptx", "--level", "3"},
                    "level 3 is missing or damaged"},
        RefusalCase{"SheetOfPtxWithoutAWholeLevel",
                    [](const TempDir& d) {
                      Ptx8x8(d);
                      // 100 bytes do not hold all of level 1, so a sheet, which needs every level,
                      // is refused at level 1.
                      std::filesystem::resize_file(d.file("car.ptx"), 100);
                    },
                    {"export", "@car.ptx", "--sheet"},
                    "level 1 is missing or damaged"},
        RefusalCase{"LevelBeyondTheChain",
                    Ptx8x8,
                    {"export", "@car.ptx", "--level", "3"},
                    "there is no level 3; the texture has 2 levels"},
        RefusalCase{"PictureAsPtx",
                    [](const TempDir& d) {
                      WritePng(d.file("car.png"), Picture{8, 8}, 4);
                    },
                    {"export", "@car.png", "@earlier.out"},
                    "the source depth is 80 bits, not 24 or 32"},
        RefusalCase{"InfoOfTruncatedPtx",
                    [](const TempDir& d) {
                      Ptx8x8(d);
                      // One byte short of the 352 bytes that the Outputs test shows an 8 x 8
                      // texture to take.
                      std::filesystem::resize_file(d.file("car.ptx"), 351);
                    },
                    {"info", "@car.ptx"},
                    "car.ptx: not consistent"},
        RefusalCase{"OutputFolderMissing",
                    Ptx8x8,
                    {"export", "@car.ptx", "@no/such/folder/car.png"},
                    "couldn't be written"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Info, DescribesAConsistentTexture) {
  TempDir dir;
  WriteTga(dir.file("car.tga"), Picture{16, 8}, 24);
  // Level sizes follow from 4 bytes a pixel: 16 x 8 x 4 = 512 and 8 x 4 x 4 = 128.
  MipmillPtx(dir.file("car.tga"), 2);
  const Outcome outcome = Ptxtool({"info", dir.file("car.ptx")});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, dir.file("car.ptx") +
                             "\n"
                             "  16 x 8, source depth 24 bits, 2 levels\n"
                             "  level 1: 16 x 8, 512 bytes\n"
                             "  level 2: 8 x 4, 128 bytes\n"
                             "  consistent\n");
}

TEST(Info, ListsWhatIsWrongWithADamagedTexture) {
  TempDir dir;
  Ptx8x8(dir);
  Bytes bytes = ReadFileBytes(dir.file("car.ptx"));
  // 300 bytes leave 12 of level 2's 64 bytes (300 - 288), which is the worked figure the report
  // must give.
  bytes.resize(300);
  WriteFileBytes(dir.file("car.ptx"), bytes);
  const Outcome outcome = Ptxtool({"info", dir.file("car.ptx")});
  // info exits 1 on a damaged texture yet still writes its report to standard output.
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.out.find("  level 2: 4 x 4, damaged or missing\n"
                             "  not consistent:\n"
                             "  - level 2 (4 x 4) is cut short: 12 bytes of 64 are there\n"),
            std::string::npos)
      << outcome.out;
}

TEST(Outputs, ReplaceAnEarlierFileAndLeaveNoTemporary) {
  TempDir dir;
  WritePng(dir.file("car.png"), Picture{8, 8}, 4);
  WriteFileBytes(dir.file("car.ptx"), Bytes(5000, 9));
  ASSERT_EQ(Ptxtool({"import", dir.file("car.png")}).exit_code, 0);
  EXPECT_EQ(ReadFileBytes(dir.file("car.ptx")).size(), 352u);
  // Only the two names remain, so no temporary beside the target survived.
  EXPECT_EQ(FolderListing(dir.path()), (std::vector<std::string>{"car.png", "car.ptx"}));
}

struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, ExitWith2AndOneLine) {
  const Outcome outcome = Ptxtool(GetParam().arguments);
  // Status 2 sets usage errors apart from refusals of the input, which exit 1.
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(LineCount(outcome.err), 1) << outcome.err;
  // The single line must point the user to ptxtool --help rather than print the full usage text.
  EXPECT_NE(outcome.err.find("ptxtool --help"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageErrors,
    ::testing::Values(UsageCase{"Nothing", {}}, UsageCase{"UnknownCommand", {"show", "car.ptx"}},
                      UsageCase{"InfoWithoutName", {"info"}},
                      UsageCase{"InfoTwoNames", {"info", "a.ptx", "b.ptx"}},
                      UsageCase{"InfoWithOption", {"info", "a.ptx", "--sheet"}},
                      UsageCase{"ExportThreeNames", {"export", "a.ptx", "a.png", "b.png"}},
                      UsageCase{"LevelZero", {"export", "a.ptx", "--level", "0"}},
                      UsageCase{"LevelNotANumber", {"export", "a.ptx", "--level", "2x"}},
                      UsageCase{"LevelWithoutNumber", {"export", "a.ptx", "--level"}},
                      UsageCase{"SheetAndLevel", {"export", "a.ptx", "--sheet", "--level", "2"}},
                      UsageCase{"ExportWithLevels", {"export", "a.ptx", "--levels", "2"}},
                      UsageCase{"LevelsTen", {"import", "a.png", "--levels", "10"}},
                      UsageCase{"LevelsNegative", {"import", "a.png", "--levels", "-1"}},
                      UsageCase{"ImportWithSheet", {"import", "a.png", "--sheet"}},
                      UsageCase{"UnknownOption", {"import", "a.png", "--resample"}},
                      UsageCase{"ImportWithoutName", {"import", "--levels", "3"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Help, GoesToStandardOutput) {
  const Outcome outcome = Ptxtool({"--help"});
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out.rfind("Usage: ptxtool info FILE.ptx\n", 0), 0u);
  EXPECT_EQ(outcome.err, "");
}

TEST(OutputNames, FollowTheInputName) {
  struct Case {
    std::string ptx;
    int level;
    bool sheet;
    std::string png;
  };
  // Level 1 adds no suffix, other levels add "-N" and a sheet "-sheet"; ".PTX" is dropped
  // regardless of case, a dot in a folder name or an inner dot is not an extension, and a bare
  // ".ptx" is kept and gets ".png" added.
  for (const Case& c :
       {Case{"car.ptx", 1, false, "car.png"}, Case{"car.ptx", 3, false, "car-3.png"},
        Case{"car.PTX", 1, true, "car-sheet.png"}, Case{"old.cars/car", 2, false, "old.cars/car-2.png"},
        Case{"car.v2.ptx", 1, false, "car.v2.png"}, Case{".ptx", 1, false, ".ptx.png"}}) {
    EXPECT_EQ(ptxtool::DefaultExportName(c.ptx, c.level, c.sheet), c.png) << c.ptx;
  }
  // The extension is replaced regardless of case, and a name without one simply gets ".ptx"
  // appended.
  EXPECT_EQ(ptxtool::DefaultImportName("cars/car.PNG"), "cars/car.ptx");
  EXPECT_EQ(ptxtool::DefaultImportName("car"), "car.ptx");
}

#ifndef _WIN32
const std::string kProgram = std::string(ROADFIRE_BIN_DIR) + "/ptxtool";

// Checks that the three statuses (0 help, 2 usage, 1 refusal) survive the real process exit, not
// just the in-process Outcome.
TEST(Program, ExitStatusesReachTheSystem) {
  TempDir dir;
  WritePng(dir.file("big.png"), Picture{100, 100}, 4);
  EXPECT_EQ(RunProgram(kProgram, {"--help"}).exit_code, 0);
  EXPECT_EQ(RunProgram(kProgram, {"import"}).exit_code, 2);
  const auto refused = RunProgram(kProgram, {"import", dir.file("big.png")});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("100 x 100"), std::string::npos) << refused.err;
}

// Run as an unprivileged user: a folder it may not write to refuses the
// output, and nothing is left there.
TEST(Program, AFolderTheUserMayNotWriteRefusesTheOutput) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "locked");
  WritePng(dir.file("car.png"), Picture{8, 8}, 4);
  WriteFileBytes(dir.file("locked/car.ptx"), Bytes{7});
  // The modes let the unprivileged user reach the folders and read the input, while "locked"
  // admits no new file and its car.ptx is read-only, so neither replacing nor writing in place is
  // possible.
  chmod(dir.path().c_str(), 0755);
  chmod(dir.file("car.png").c_str(), 0644);
  chmod(dir.file("locked/car.ptx").c_str(), 0444);
  chmod(dir.file("locked").c_str(), 0555);

  const auto outcome = RunUnprivileged(kProgram, {"import", dir.file("car.png"), dir.file("locked/car.ptx")});
  EXPECT_EQ(outcome.exit_code, 1) << outcome.err;
  EXPECT_NE(outcome.err.find("locked/car.ptx: couldn't be written"), std::string::npos) << outcome.err;
  // Only the old file is listed, so no temporary was left in the locked folder, and its single
  // byte is unchanged.
  EXPECT_EQ(FolderListing(dir.path() / "locked"), std::vector<std::string>{"car.ptx"});
  EXPECT_EQ(ReadFileBytes(dir.file("locked/car.ptx")), Bytes{7});
}
#endif

}  // namespace
}  // namespace testing_support
