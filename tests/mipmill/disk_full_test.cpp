// mipmill on a full disk or in a folder that admits no new file: the run
// ends with the file error box and the failure's number as its status. By the program's rules the PTX stays
// as far as it got; the TGA and the rest of the folder are untouched.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "common/run_program.h"
#include "common/tga_writer.h"
#include "mipmill_test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FolderListing;
using testing_support::GiveToUnprivilegedUser;
using testing_support::RunProgram;
using testing_support::RunUnprivileged;
using testing_support::RunWithFileSizeLimit;
using testing_support::TempDir;

const std::string kMipmill = std::string(ROADFIRE_TOOLS_DIR) + "/mipmill";

TEST(MipmillDiskFull, EndsWithTheFileErrorAndKeepsTheTga) {
  TempDir folder;
  const std::string tga = folder.file("car.tga");
  const std::string ptx = folder.file("car.ptx");
  testing_support::WriteTga(tga, {64, 32, 32}, [](int x, int row) {
    return testing_support::TgaPixel{static_cast<uint8_t>(x), static_cast<uint8_t>(row), 5, 6};
  });
  const auto tga_bytes = testing_support::ReadFileBytes(tga);
  ASSERT_EQ(RunProgram(kMipmill, {tga}).exit_code, 0);
  const auto full = testing_support::ReadFileBytes(ptx);

  for (const std::uint64_t limit :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{16}, std::uint64_t{full.size() / 2},
        std::uint64_t{full.size() - 1}, std::uint64_t{full.size()}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    fs::remove(ptx);
    const auto result = RunWithFileSizeLimit(kMipmill, {tga}, limit);
    EXPECT_EQ(testing_support::ReadFileBytes(tga), tga_bytes);
    EXPECT_EQ(FolderListing(folder.path()), (std::vector<std::string>{"car.ptx", "car.tga"}));
    if (limit == full.size()) {
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(testing_support::ReadFileBytes(ptx), full);
      continue;
    }
    EXPECT_EQ(result.exit_code, 27);  // EFBIG, as the write on the full disk returned it
    EXPECT_EQ(result.err, "Error: File error 27\n");
    const auto partial = testing_support::ReadFileBytes(ptx);
    EXPECT_EQ(partial.size(), limit);
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), full.begin()));
  }
}

// Met as a user meets it: the program runs as an unprivileged user, who owns
// the folder.
TEST(MipmillWriteProtected, EndsWithTheAccessErrorAndWritesNothing) {
  TempDir folder;
  const std::string tga = folder.file("car.tga");
  testing_support::WriteTga(tga, {8, 8, 32}, [](int x, int row) {
    return testing_support::TgaPixel{static_cast<uint8_t>(x), static_cast<uint8_t>(row), 5, 6};
  });
  for (const std::string& path : {folder.path().string(), tga})
    ASSERT_TRUE(GiveToUnprivilegedUser(path)) << path;
  ASSERT_EQ(chmod(folder.path().c_str(), 0555), 0);
  const auto result = RunUnprivileged(kMipmill, {tga});
  chmod(folder.path().c_str(), 0755);
  EXPECT_EQ(result.exit_code, 13);  // EACCES
  EXPECT_EQ(result.err, "Error: File error 13\n");
  EXPECT_EQ(FolderListing(folder.path()), (std::vector<std::string>{"car.tga"}));
}

}  // namespace
#endif
