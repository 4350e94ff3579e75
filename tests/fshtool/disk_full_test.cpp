// fshtool on a full disk: status 1 with one line on standard error, no list
// and no half-written file left in the work folder, and the pack and the
// work folder's other files untouched. (By its rules the bitmaps and list of
// an earlier run are cleared first, so no stale list can outlive a failure.)
#include <gtest/gtest.h>

#ifndef _WIN32
#include <algorithm>
#include <filesystem>

#include "common/fsh_writer.h"
#include "common/run_program.h"
#include "fshtool_test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FolderListing;
using testing_support::ReadFileBytes;
using testing_support::RunProgram;
using testing_support::RunWithFileSizeLimit;

const std::string kFshtool = std::string(ROADFIRE_TOOLS_DIR) + "/fshtool";

TEST(FshtoolDiskFull, FailsWithOneLineAndLeavesNoListOrPartialFile) {
  const testing_support::TempDir scratch;
  const std::string pack = scratch.file("pack.fsh");
  const std::string work = scratch.file("work");
  testing_support::WriteFileBytes(pack, testing_support::fsh::Build(testing_support::fsh::SamplePack()));
  const auto pack_bytes = ReadFileBytes(pack);

  ASSERT_EQ(RunProgram(kFshtool, {pack, work}).exit_code, 0);
  std::uintmax_t largest = 0;
  for (const auto& entry : fs::directory_iterator(work)) largest = std::max(largest, entry.file_size());
  const auto complete = FolderListing(work);

  for (const std::uint64_t limit :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{54}, std::uint64_t{largest / 2},
        std::uint64_t{largest - 1}, std::uint64_t{largest}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    fs::remove_all(work);
    fs::create_directories(work);
    // The list of an earlier run, which this run replaces.
    const std::string old = "FSH pack old.fsh (directory id GIMX)\r\n";
    testing_support::WriteFileBytes(work + "/index.fsh", std::vector<std::uint8_t>(old.begin(), old.end()));
    testing_support::WriteFileBytes(work + "/notes.txt", std::vector<std::uint8_t>{'m', 'i', 'n', 'e'});
    const auto result = RunWithFileSizeLimit(kFshtool, {pack, work}, limit);
    EXPECT_EQ(ReadFileBytes(pack), pack_bytes);
    EXPECT_EQ(testing_support::ReadWholeFile(work + "/notes.txt"), "mine");
    if (limit == largest) {
      EXPECT_EQ(result.exit_code, 0) << result.err;
      auto expected = complete;
      expected.push_back("notes.txt");
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(FolderListing(work), expected);
      continue;
    }
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.rfind("fshtool: cannot write ", 0), 0u) << result.err;
    // No list, no partial file, and none of the run's own bitmaps: left
    // without a list they could not be told from the user's files.
    EXPECT_EQ(FolderListing(work), std::vector<std::string>{"notes.txt"});
  }
}

}  // namespace
#endif
