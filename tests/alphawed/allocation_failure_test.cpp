// Fails every allocation of an alphawed run in turn, the BMP decoder's
// included: each time the run must end with the memory box, leak nothing,
// and leave an earlier TGA of the output name, and nothing else, behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "alphawed/alphawed.h"
#include "common/bmp_writer.h"
#include "common/failing_allocator.h"
#include "common/message_boxes.h"
#include "common/temp_dir.h"

namespace {

using testing_support::FolderListing;
using testing_support::MessageBoxes;
using testing_support::SweepAllocationFailures;

testing_support::bmp::Picture Checks(int width, int height) {
  testing_support::bmp::Picture picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.at(x, y) = {static_cast<std::uint8_t>((x + y) % 2 * 200), 40, 90};
  }
  return picture;
}

const std::vector<std::uint8_t> kOldTga{'o', 'l', 'd', ' ', 't', 'g', 'a'};

TEST(AlphawedAllocationFailure, MergeLeavesTheOldTgaAndShowsTheMemoryBox) {
  const testing_support::TempDir folder;
  testing_support::bmp::WriteBmp(folder.file("colour.bmp"), Checks(6, 4), {24});
  testing_support::bmp::WriteBmp(folder.file("alpha.bmp"), Checks(4, 3), {8});
  const std::string out = folder.file("out.tga");
  const std::string program_folder = folder.path().string();
  const std::string line = "alphawed colour.bmp alpha.bmp out.tga";

  for (const bool with_alpha : {true, false}) {
    const std::string run_line = with_alpha ? line : "alphawed colour.bmp \"No alpha image\" out.tga";
    testing_support::WriteFileBytes(out, kOldTga);
    const std::vector<std::string> before = FolderListing(folder.path());
    MessageBoxes boxes;
    const auto sweep =
        SweepAllocationFailures({[&] { boxes.Clear(); }, [&] { alphawed::Run(run_line, program_folder); },
                                 [&](long) {
                                   EXPECT_EQ(boxes.count(), 1);
                                   EXPECT_EQ(boxes.last().text, "Memory couldn't be allocated");
                                   EXPECT_EQ(testing_support::ReadFileBytes(out), kOldTga);
                                   EXPECT_EQ(FolderListing(folder.path()), before);
                                 }});
    ASSERT_TRUE(sweep.finished);
    EXPECT_GT(sweep.sites, 4);
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_EQ(testing_support::ReadFileBytes(out).size(), 18u + 6 * 4 * (with_alpha ? 4 : 3));
  }
}

}  // namespace
