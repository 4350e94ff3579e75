// Runs of the built program, on TGAs written here.
#include <gtest/gtest.h>

#include "mipmill_test_support.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <process.h>
#else
#include <sys/stat.h>

#include "common/run_program.h"
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::FolderListing;
using testing_support::ParsePtx;
using testing_support::TempDir;
using testing_support::TgaPixel;

const std::string kProgram = ROADFIRE_TOOLS_DIR "/mipmill";

struct ProgramRun {
  int status = -1;
  std::string messages;  // the boxes, as the POSIX build prints them
};

#ifdef _WIN32
ProgramRun RunMipmill(const std::vector<std::string>& arguments) {
  std::vector<std::string> quoted{"\"" + kProgram + ".exe\""};
  for (const auto& a : arguments) quoted.push_back(a.find(' ') != std::string::npos ? "\"" + a + "\"" : a);
  std::vector<const char*> argv;
  for (const auto& q : quoted) argv.push_back(q.c_str());
  argv.push_back(nullptr);
  const std::string program = kProgram + ".exe";
  return {static_cast<int>(_spawnv(_P_WAIT, program.c_str(), argv.data())), {}};
}
#else
ProgramRun RunMipmill(const std::vector<std::string>& arguments) {
  const testing_support::ProgramResult result = testing_support::RunProgram(kProgram, arguments);
  return {result.exit_code, result.err};
}
#endif

TgaPixel Gradient(int x, int row) {
  return {static_cast<uint8_t>(x), static_cast<uint8_t>(row), static_cast<uint8_t>(x + row), 99};
}

TEST(MipmillProgram, ConvertsAQuotedPathWithALevelRequest) {
  TempDir folder;
  fs::create_directories(folder.path() / "My Cars");
  const fs::path tga = folder.path() / "My Cars" / "car.tga";
  testing_support::WriteTga(tga.string(), {256, 64, 32}, Gradient);
  const ProgramRun run = RunMipmill({"-3", tga.string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.messages, "");
  const auto bytes = testing_support::ReadFileBytes(folder.path() / "My Cars" / "car.ptx");
  EXPECT_EQ(bytes.size(), 16u + (8 + 65536) + (8 + 16384) + (8 + 4096));
  const auto ptx = ParsePtx(bytes);
  ASSERT_EQ(ptx.levels.size(), 3u);
  EXPECT_EQ(ptx.levels[0].Byte(200, 0, 1), 63);  // last stored row on top
  EXPECT_EQ(ptx.levels[0].Byte(200, 63, 2), 200);
}

// The batch converter starts mipmill with a parameter string of its own; a
// name ending in -2 comes with the option -2 and the quoted path, and must
// convert on every system.
TEST(MipmillProgram, StartedWithTheBatchConvertersParameterString) {
  TempDir folder;
  const fs::path tga = folder.path() / "wheel-2.tga";
  testing_support::WriteTga(tga.string(), {16, 16, 32}, Gradient);
  const std::string program = kProgram + (platform::kPathSeparator == '\\' ? ".exe" : "");
  ASSERT_TRUE(platform::StartAndWait(program, "-2 \"" + tga.string() + "\"", folder.path().string(),
                                     platform::WindowMode::kHidden));
  const auto ptx = ParsePtx(testing_support::ReadFileBytes(folder.path() / "wheel-2.ptx"));
  EXPECT_EQ(ptx.levels.size(), 2u);
}

TEST(MipmillProgram, TwentyFourBitTgaWithAllLevels) {
  TempDir folder;
  testing_support::WriteTga(folder.file("car.tga"), {8, 8, 24}, Gradient);
  const ProgramRun run = RunMipmill({folder.file("car.tga")});
  EXPECT_EQ(run.status, 0);
  const auto bytes = testing_support::ReadFileBytes(folder.file("car.ptx"));
  ASSERT_EQ(bytes.size(), 352u);
  EXPECT_EQ(bytes[1], 24);
  EXPECT_EQ(bytes[12], 2);
}

#ifndef _WIN32
// A TGA the user may only read converts: the picture is opened for reading
// alone. Run as an unprivileged user, where a missing write bit holds (root
// would open it for writing all the same).
TEST(MipmillProgram, ReadOnlyTgaConvertsForAnUnprivilegedUser) {
  TempDir folder;
  testing_support::WriteTga(folder.file("car.tga"), {8, 8, 32}, Gradient);
  ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(folder.file("car.tga").c_str(), 0444), 0);
  const testing_support::ProgramResult run =
      testing_support::RunUnprivileged(kProgram, {folder.file("car.tga")});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(testing_support::ReadFileBytes(folder.file("car.ptx")).size(), 352u);
}

// On Windows these runs would stop at a box that waits for a user.

TEST(MipmillProgram, UsageAndSizeRejectionsEndWithStatusZero) {
  TempDir folder;
  testing_support::WriteTga(folder.file("small.tga"), {8, 8, 8}, Gradient);

  ProgramRun run = RunMipmill({});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.messages.find("MIPMILL Error"), std::string::npos) << run.messages;
  EXPECT_NE(run.messages.find("mipmill.exe -9 bmw.tga"), std::string::npos) << run.messages;

  run = RunMipmill({folder.file("small.tga")});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.messages.find("TGA size must be 8,16,32...1024 x 24/32 bit"), std::string::npos)
      << run.messages;
  EXPECT_EQ(FolderListing(folder.path()), (std::vector<std::string>{"small.tga"}));
}

TEST(MipmillProgram, FileLayerFailuresEndWithTheirNumber) {
  TempDir folder;
  testing_support::WriteFileBytes(folder.file("car.bmp"), {1, 2, 3});
  ProgramRun run = RunMipmill({folder.file("car.bmp")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.messages.find("File error 2"), std::string::npos) << run.messages;

  auto bytes = testing_support::EncodeTga({8, 8, 32}, Gradient);
  bytes.pop_back();
  testing_support::WriteFileBytes(folder.file("short.tga"), bytes);
  run = RunMipmill({folder.file("short.tga")});
  EXPECT_EQ(run.status, 100);
  EXPECT_NE(run.messages.find("File error 100"), std::string::npos) << run.messages;
  EXPECT_FALSE(fs::exists(folder.path() / "short.ptx"));
}
#endif

}  // namespace
