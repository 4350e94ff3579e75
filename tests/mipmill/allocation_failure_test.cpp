// Fails every allocation of a mipmill run in turn: each time the run must
// end with the memory box, leak nothing, and leave the PTX of a previous run
// exactly as it was (no half-written texture in its place).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/failing_allocator.h"
#include "common/message_boxes.h"
#include "common/tga_writer.h"
#include "mipmill/encoder.h"
#include "mipmill_test_support.h"

namespace {

using testing_support::MessageBoxes;
using testing_support::SweepAllocationFailures;
using testing_support::TempDir;

// Gives the encoder varied pixels. The fourth value, x ^ row, differs along both axes.
testing_support::TgaPixel Pattern(int x, int row) {
  return {static_cast<uint8_t>(x * 9), static_cast<uint8_t>(row * 5), 3, static_cast<uint8_t>(x ^ row)};
}

// Stands for a PTX left by an earlier run. It is rewritten before every attempt and must be
// unchanged after every failed one.
const std::vector<uint8_t> kOldPtx{'o', 'l', 'd', ' ', 'p', 't', 'x'};

TEST(MipmillAllocationFailure, ConversionLeavesTheOldPtxAndShowsTheMemoryBox) {
  TempDir folder;
  const std::string tga = folder.file("car one.tga");
  const std::string ptx = folder.file("car one.ptx");
  testing_support::WriteTga(tga, {32, 16, 32}, Pattern);
  const std::string line = testing_support::CommandLine({"-4", tga});

  MessageBoxes boxes;
  int status = -1;
  // The sweep takes three callables: a reset before each run, the run itself, and a check after
  // each run in which an allocation was made to fail. The check ignores the long it receives.
  const auto sweep = SweepAllocationFailures({[&] {
                                                testing_support::WriteFileBytes(ptx, kOldPtx);
                                                boxes.Clear();
                                              },
                                              [&] { status = mipmill::RunEncoderProgram(line); },
                                              [&](long) {
                                                EXPECT_EQ(status, 1);
                                                EXPECT_EQ(boxes.count(), 1);
                                                EXPECT_EQ(boxes.last().text, "Memory couldn't be allocated");
                                                EXPECT_EQ(testing_support::ReadFileBytes(ptx), kOldPtx);
                                              }});
  // finished means a run completed with no injected failure. More than five allocation sites must
  // have been failed on the way there.
  ASSERT_TRUE(sweep.finished);
  EXPECT_GT(sweep.sites, 5);
  // The last run, with no failure, converted.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(boxes.count(), 0);
  // The file now parses as a real PTX with four levels instead of the old bytes.
  EXPECT_EQ(testing_support::ParsePtx(testing_support::ReadFileBytes(ptx)).header.level_count, 4);
}

TEST(MipmillAllocationFailure, RefusalsShowEitherTheirOwnBoxOrTheMemoryBox) {
  TempDir folder;
  const std::string odd = folder.file("odd.tga");
  // Width 12 makes the encoder refuse the file with a box of its own.
  testing_support::WriteTga(odd, {12, 8, 24}, Pattern);  // not a power of two
  MessageBoxes boxes;
  for (const std::string& named : {odd, folder.file("missing.tga")}) {
    int status = -1;
    const std::string line = testing_support::CommandLine({named});
    const auto sweep = SweepAllocationFailures(
        {[&] { boxes.Clear(); }, [&] { status = mipmill::RunEncoderProgram(line); },
         [&](long) {
           EXPECT_EQ(boxes.count(), 1);
           if (boxes.last().text == "Memory couldn't be allocated") {
             EXPECT_EQ(status, 1);
           } else {
             // A refusal is not an error exit: status is 0 and the box carries the encoder's own
             // text.
             EXPECT_EQ(status, 0) << boxes.last().text;
           }
           // No PTX may appear beside the input, whether the run was refused or ran out of memory.
           EXPECT_FALSE(std::filesystem::exists(named.substr(0, named.size() - 3) + "ptx"));
         }});
    ASSERT_TRUE(sweep.finished) << named;
    // These reflect the last run, in which nothing failed and the file was refused normally.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(boxes.count(), 1);
  }
}

}  // namespace
