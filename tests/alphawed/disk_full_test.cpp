// alphawed on a full disk: by its rules an output that cannot be written
// ends the run without a word and with status 0; an earlier TGA of that name
// must still be whole, and no temporary file may be left.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <filesystem>
#include <set>

#include "common/bmp_writer.h"
#include "common/message_boxes.h"
#include "common/run_program.h"
#include "common/temp_dir.h"

namespace {

using testing_support::FolderListing;
using testing_support::RunProgram;
using testing_support::RunWithFileSizeLimit;

const std::string kAlphawed = std::string(ROADFIRE_TOOLS_DIR) + "/alphawed";

TEST(AlphawedDiskFull, EndsSilentlyAndKeepsTheEarlierTga) {
  const testing_support::TempDir folder;
  testing_support::bmp::WriteBmp(folder.file("colour.bmp"),
                                 testing_support::bmp::Picture(40, 30, {200, 100, 50}), {24});
  testing_support::bmp::WriteBmp(folder.file("alpha.bmp"), testing_support::bmp::Picture(40, 30, {128, 0, 0}),
                                 {8});
  const std::string out = folder.file("out.tga");
  const std::vector<std::string> arguments = {folder.file("colour.bmp"), folder.file("alpha.bmp"), out};
  ASSERT_EQ(RunProgram(kAlphawed, arguments).exit_code, 0);
  const auto full = testing_support::ReadFileBytes(out);
  const std::vector<std::uint8_t> old{'o', 'l', 'd'};

  for (const std::uint64_t limit :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{18}, std::uint64_t{full.size() / 2},
        std::uint64_t{full.size() - 1}, std::uint64_t{full.size()}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    testing_support::WriteFileBytes(out, old);
    const auto names = FolderListing(folder.path());
    const auto result = RunWithFileSizeLimit(kAlphawed, arguments, limit);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(FolderListing(folder.path()), names);
    EXPECT_EQ(testing_support::ReadFileBytes(out), limit == full.size() ? full : old);
  }
}

}  // namespace
#endif
