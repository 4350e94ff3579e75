// Truncated and bit-flipped copies of a valid TGA through a whole mipmill
// run: each ends converted, with the size box (or the box that names a kind
// mipmill does not convert), or with file error 100 for a
// file shorter than its header calls for, and a PTX appears only when the
// run converted.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/damage.h"
#include "common/message_boxes.h"
#include "common/tga_writer.h"
#include "mipmill/encoder.h"
#include "mipmill/file_failure.h"
#include "mipmill/tga_reader.h"
#include "mipmill_test_support.h"

namespace {

using testing_support::MessageBoxes;
using testing_support::TempDir;

testing_support::TgaPixel Pattern(int x, int row) {
  return {static_cast<uint8_t>(x * 13), static_cast<uint8_t>(row * 29), static_cast<uint8_t>(x + row), 99};
}

void Check(const std::vector<testing_support::Damaged>& cases) {
  TempDir folder;
  const std::string tga = folder.file("car.tga");
  const std::string ptx = folder.file("car.ptx");
  const std::string line = testing_support::CommandLine({tga});
  MessageBoxes boxes;
  for (const testing_support::Damaged& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::WriteFileBytes(tga, c.bytes);
    std::filesystem::remove(ptx);
    boxes.Clear();
    const int status = mipmill::RunEncoderProgram(line);
    if (status == 0 && boxes.count() == 0) {
      EXPECT_TRUE(std::filesystem::exists(ptx));
    } else if (status == 0) {
      // A kind other than uncompressed true colour is named; otherwise the size.
      const std::string kind =
          c.bytes.size() >= mipmill::TgaHeader::kSize
              ? mipmill::TgaKindErrorText(mipmill::TgaHeader::Read(
                    std::span<const uint8_t, mipmill::TgaHeader::kSize>(c.bytes.data(), 18)))
              : "";
      EXPECT_EQ(boxes.last().text, kind.empty() ? "TGA size must be 8,16,32...1024 x 24/32 bit" : kind);
      EXPECT_FALSE(std::filesystem::exists(ptx));
    } else {
      EXPECT_EQ(status, mipmill::FileLayerFailure::kShortRead);
      EXPECT_EQ(boxes.last().text, "File error 100");
      EXPECT_FALSE(std::filesystem::exists(ptx));
    }
    EXPECT_LE(boxes.count(), 1);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(MipmillDamagedInput, EveryPrefixIsAShortRead) {
  for (const int depth : {24, 32}) {
    const auto file = testing_support::EncodeTga({16, 8, depth}, Pattern);
    TempDir folder;
    const std::string tga = folder.file("cut.tga");
    MessageBoxes boxes;
    for (const testing_support::Damaged& c : testing_support::Prefixes(file)) {
      SCOPED_TRACE(c.what);
      testing_support::WriteFileBytes(tga, c.bytes);
      boxes.Clear();
      EXPECT_EQ(mipmill::RunEncoderProgram(testing_support::CommandLine({tga})),
                mipmill::FileLayerFailure::kShortRead);
      EXPECT_EQ(boxes.last().text, "File error 100");
      EXPECT_FALSE(std::filesystem::exists(folder.file("cut.ptx")));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(MipmillDamagedInput, BitFlipsConvertOrAreRefused) {
  Check(testing_support::BitFlips(testing_support::EncodeTga({16, 8, 32}, Pattern), 300, 18));
}

}  // namespace
