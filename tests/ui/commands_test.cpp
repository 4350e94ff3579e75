/*
 * Tests the command layer directly: DeriveOutputName, UnpackArchive and PackArchive, with a
 * reporter that records every status and error text in order. Before each fixture test, the
 * fixture writes a random archive (seed 42) as a.crp in a temporary folder. Tests then check the
 * results on disk and the exact event sequence, including what happens when reading fails, when
 * writing fails, when the output name equals the input name, and when a name is too short.
 */
#include "packrat/ui/commands.h"

#include <gtest/gtest.h>

#include "common/archive_builder.h"
#include "packrat/archive/codec.h"
#include "packrat/archive/error.h"
#include "packrat/ui/disk_files.h"

namespace packrat {
namespace {

using testing_support::Bytes;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Each call is stored with a prefix, so a test can compare the whole ordered mix of statuses and
// errors in one check.
class RecordingReporter final : public CommandReporter {
 public:
  void ShowStatus(const std::string& text) override { events.push_back("status: " + text); }
  void ShowError(const std::string& text) override { events.push_back("error: " + text); }
  std::vector<std::string> events;
};

TEST(DeriveOutputName, ReplacesTheThirdCharacterFromTheEnd) {
  struct Case {
    const char* name;
    char letter;
    const char* expected;
  };
  // Only the character at size minus 3 is replaced, with no check for a dot or for case: "x.cr"
  // becomes "xdcr", "abc" becomes "dbc", and "CAR.CRP" keeps its other capitals as "CAR.dRP".
  for (const Case& c : {Case{"car.crp", 'd', "car.drp"}, Case{"CAR.CRP", 'd', "CAR.dRP"},
                        Case{"x.cr", 'd', "xdcr"}, Case{"D:\\cars\\a.drp", 'c', "D:\\cars\\a.crp"},
                        Case{"abc", 'd', "dbc"}, Case{"a.drp", 'd', "a.drp"}}) {
    EXPECT_EQ(DeriveOutputName(c.name, c.letter), c.expected) << c.name;
  }
  // Names of fewer than three characters have no third character from the end, so they throw
  // ArchiveError.
  for (const char* short_name : {"", "a", "ab"}) {
    EXPECT_THROW(DeriveOutputName(short_name, 'd'), ArchiveError) << short_name;
  }
}

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    archive_ = testing_support::RandomArchive(42);
    ArchiveCodec(DiskFiles()).WriteCrp(archive_, dir_.file("a.crp"));
  }
  TempDir dir_;
  Archive archive_;
  RecordingReporter reporter_;
};

TEST_F(Commands, UnpackThenPackReproducesTheArchive) {
  const Bytes original = ReadFileBytes(dir_.file("a.crp"));
  EXPECT_TRUE(UnpackArchive(dir_.file("a.crp"), reporter_));
  EXPECT_EQ(ArchiveCodec(DiskFiles()).ReadDrp(dir_.file("a.drp")), archive_);
  // Removing a.crp makes PackArchive write it afresh, so the byte comparison proves the encoding
  // reproduces exactly.
  std::filesystem::remove(dir_.file("a.crp"));
  EXPECT_TRUE(PackArchive(dir_.file("a.drp"), reporter_));
  EXPECT_EQ(ReadFileBytes(dir_.file("a.crp")), original);
  EXPECT_EQ(reporter_.events,
            (std::vector<std::string>{"status: Decompressing CRP...", "status: Decompressed CRP. Ready...",
                                      "status: Compressing DRP...", "status: Compressed DRP. Ready..."}));
}

TEST_F(Commands, ReaderFailureLeavesTheWorkingStatusAndNoOutput) {
  const std::string missing = dir_.file("none.crp");
  EXPECT_FALSE(UnpackArchive(missing, reporter_));
  // The working status stays as the last status, followed only by the error, with no closing
  // "Ready" text.
  EXPECT_EQ(reporter_.events, (std::vector<std::string>{"status: Decompressing CRP...",
                                                        "error: File " + missing + " couldn't be opened"}));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("none.drp")));

  reporter_.events.clear();
  EXPECT_FALSE(PackArchive(dir_.file("none.drp"), reporter_));
  EXPECT_EQ(reporter_.events.front(), "status: Compressing DRP...");
  // Two events here as well: the working status, then the error for the missing .drp.
  EXPECT_EQ(reporter_.events.size(), 2u);
}

TEST_F(Commands, WriterFailureIsReported) {
  // The output name is a folder, so the writer cannot replace it.
  std::filesystem::create_directory(dir_.file("b.drp"));
  // b.crp is a valid copy, so reading succeeds and the failure can only come from writing over the
  // folder.
  std::filesystem::copy_file(dir_.file("a.crp"), dir_.file("b.crp"));
  EXPECT_FALSE(UnpackArchive(dir_.file("b.crp"), reporter_));
  EXPECT_EQ(reporter_.events.back(), "error: File " + dir_.file("b.drp") + " couldn't be written");
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("b.drp")));
}

TEST_F(Commands, OutputEqualToInputReplacesTheInput) {
  // A .drp chosen for unpacking derives the same name: it is read, then replaced.
  std::filesystem::copy_file(dir_.file("a.crp"), dir_.file("same.drp"));
  // same.drp holds CRP bytes: it is read as a CRP, then overwritten with the DRP form.
  EXPECT_TRUE(UnpackArchive(dir_.file("same.drp"), reporter_));
  EXPECT_EQ(ArchiveCodec(DiskFiles()).ReadDrp(dir_.file("same.drp")), archive_);
  EXPECT_NE(ReadFileBytes(dir_.file("same.drp")), ReadFileBytes(dir_.file("a.crp")));

  // And a .crp chosen for packing that cannot be read as an image is kept as it was.
  const Bytes before = ReadFileBytes(dir_.file("a.crp"));
  // The derived name is a.crp itself; its CRP bytes fail to read as a DRP, so nothing is written.
  EXPECT_FALSE(PackArchive(dir_.file("a.crp"), reporter_));
  EXPECT_EQ(ReadFileBytes(dir_.file("a.crp")), before);
}

TEST_F(Commands, ShortNamesAreRefusedWithAText) {
  const auto old = std::filesystem::current_path();
  // Working from the temporary folder makes the relative name exactly "ab", two characters.
  std::filesystem::current_path(dir_.path());
  std::filesystem::copy_file("a.crp", "ab");
  EXPECT_FALSE(UnpackArchive("ab", reporter_));
  // The old folder is restored before the check.
  std::filesystem::current_path(old);
  EXPECT_EQ(reporter_.events.back(), "error: File name ab is too short to derive the output name");
}

}  // namespace
}  // namespace packrat
