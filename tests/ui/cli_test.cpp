/*
 * Runs the built packrat-cli as a separate process against archives in a temporary folder,
 * checking its exit code, its stdout and stderr texts, and the files it leaves. Each test writes
 * inputs with ArchiveCodec over DiskFiles, runs the program, then compares bytes or files on disk.
 * Everything here compiles only off Windows, because of the #ifndef _WIN32 guard.
 */
#include <gtest/gtest.h>

#include "common/archive_builder.h"
#include "common/run_program.h"
#include "packrat/archive/codec.h"
#include "packrat/ui/disk_files.h"

namespace packrat {
namespace {

#ifndef _WIN32
using testing_support::Bytes;
using testing_support::ReadFileBytes;
using testing_support::RunProgram;
using testing_support::TempDir;

// The folder comes from the ROADFIRE_BIN_DIR definition, so the test finds the built binary
// without searching for it.
const std::string kCli = std::string(ROADFIRE_BIN_DIR) + "/packrat-cli";

TEST(PackratCli, PackThenUnpackRoundTripsByteExact) {
  TempDir dir;
  const Archive archive = testing_support::RandomArchive(5, 8, 6, 8, 30000);
  ArchiveCodec(DiskFiles()).WriteDrp(archive, dir.file("game.drp"));
  const Bytes drp = ReadFileBytes(dir.file("game.drp"));

  // pack derives game.crp from game.drp, which is why the unpack step below names game.crp.
  auto packed = RunProgram(kCli, {"pack", dir.file("game.drp")});
  EXPECT_EQ(packed.exit_code, 0) << packed.err;
  EXPECT_EQ(packed.out, "Compressing DRP...\nCompressed DRP. Ready...\n");
  // With the .drp gone, the final comparison can only pass if unpack writes it anew.
  std::filesystem::remove(dir.file("game.drp"));

  auto unpacked = RunProgram(kCli, {"unpack", dir.file("game.crp")});
  EXPECT_EQ(unpacked.exit_code, 0) << unpacked.err;
  EXPECT_EQ(unpacked.out, "Decompressing CRP...\nDecompressed CRP. Ready...\n");
  EXPECT_EQ(ReadFileBytes(dir.file("game.drp")), drp);
}

TEST(PackratCli, GoesOnAfterAFailureAndReportsIt) {
  TempDir dir;
  ArchiveCodec(DiskFiles()).WriteCrp(Archive{}, dir.file("good.crp"));
  const std::string missing = dir.file("missing.crp");
  // The missing file comes first: a failure must not stop later files, yet it makes the exit code
  // 1.
  auto result = RunProgram(kCli, {"unpack", missing, dir.file("good.crp")});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "File " + missing + " couldn't be opened\n");
  EXPECT_TRUE(std::filesystem::exists(dir.file("good.drp")));
}

TEST(PackratCli, UsageErrors) {
  // Exit code 2 for no arguments, a command without files, or an unknown command; --help instead
  // prints usage to stdout and exits with 0.
  EXPECT_EQ(RunProgram(kCli, {}).exit_code, 2);
  EXPECT_EQ(RunProgram(kCli, {"unpack"}).exit_code, 2);
  EXPECT_EQ(RunProgram(kCli, {"squash", "a.crp"}).exit_code, 2);
  auto help = RunProgram(kCli, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("packrat-cli unpack"), std::string::npos);
}
#endif

}  // namespace
}  // namespace packrat
