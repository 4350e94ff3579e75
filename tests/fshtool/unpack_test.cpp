// Unpacking into a work folder: the bitmaps, index.fsh byte for byte, the
// entry names the pipeline reads, and what a failed run leaves behind.
#include "fshtool/unpack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fshtool/pack.h"
#include "fshtool_test_support.h"

namespace {

using testing_support::FolderListing;
using testing_support::ReadBitmap;
using testing_support::ReadWholeFile;
using testing_support::TempDir;
using testing_support::fsh::Colour;
using testing_support::fsh::Image;
using testing_support::fsh::Pack;

// Each test gets its own scratch folder. Packs are written into it, and the work folder is a path
// inside it that the test does not create.
class UnpackTest : public testing::Test {
 protected:
  std::string WritePack(const Pack& pack, const std::string& name = "test.fsh") {
    const std::string path = scratch_.file(name);
    testing_support::WriteFileBytes(path, testing_support::fsh::Build(pack));
    return path;
  }
  // This is only a path; UnpackPack has to create the folder itself.
  std::string Work() const { return scratch_.file("work"); }

  TempDir scratch_;
};

TEST_F(UnpackTest, WritesBitmapsAndTheListInDirectoryOrder) {
  using namespace testing_support::fsh;
  Pack pack;
  pack.objects.push_back({"img1", {Image(kBgra8888, 1, 1, {1, 2, 3, 4})}});
  pack.objects.push_back({"!pal", {Palette(kPalette888, 1, {0, 0, 0})}});
  pack.objects.push_back({"a b", {Image(kBgr888, 1, 1, {1, 2, 3})}});
  pack.objects.push_back({"bad0", {Image(0x12, 1, 1, {})}});
  Record mips = Image(kDxt1, 4, 4, Dxt1Block(0xFFFF, 0, 0));
  mips.mip_levels = 3;
  pack.objects.push_back({"mip0", {mips}});
  pack.objects.push_back({"img1", {Image(kRgb565, 1, 1, Words16({0}))}});

  // Six directory entries yield four images. The palette object writes no bitmap, and the object
  // with code 0x12 is reported and skipped.
  const fshtool::UnpackReport report = fshtool::UnpackPack(WritePack(pack), Work());

  EXPECT_EQ(report.images, 4u);
  ASSERT_EQ(report.problems.size(), 1u);
  // Objects are counted from 0 by directory position, palette included, so "bad0" is object 3.
  EXPECT_EQ(report.problems[0], "object 3 \"bad0\" has the unknown record code 0x12; skipped");
  // The broken object takes no number, and only the 32-bit image has alpha.
  EXPECT_EQ(FolderListing(Work()), (std::vector<std::string>{"0000-a.BMP", "0000.BMP", "0001.BMP", "0002.BMP",
                                                             "0003.BMP", "index.fsh"}));
  // Every line ends in CR LF. The space in "a b" becomes an underscore, mip_levels 3 appears as
  // the suffix -4, and the two "img1" entries are both kept.
  EXPECT_EQ(ReadWholeFile(Work() + "/index.fsh"),
            "FSH pack test.fsh (directory id GIMX)\r\n"
            "img1 0000.BMP\r\n"
            "a_b 0001.BMP\r\n"
            "mip0-4 0002.BMP\r\n"
            "img1 0003.BMP\r\n");
}

TEST_F(UnpackTest, BitmapsAreBottomUpWithPaddedRowsAndAlphaAsGrey) {
  using namespace testing_support::fsh;
  // 3 x 2: rows of 9 bytes padded to 12.
  const std::vector<Colour> colours = {{1, 2, 3, 0},      {4, 5, 6, 50},     {7, 8, 9, 100},
                                       {10, 11, 12, 150}, {13, 14, 15, 200}, {16, 17, 18, 255}};
  Pack pack;
  pack.objects.push_back({"img0", {Image(kBgra8888, 3, 2, Bgra8888(colours))}});
  fshtool::UnpackPack(WritePack(pack), Work());

  // The alpha channel goes into a separate -a bitmap as grey, with r = g = b = alpha.
  const testing_support::Bitmap colour = ReadBitmap(Work() + "/0000.BMP");
  const testing_support::Bitmap alpha = ReadBitmap(Work() + "/0000-a.BMP");
  ASSERT_EQ(colour.width, 3);
  ASSERT_EQ(colour.height, 2);
  ASSERT_EQ(alpha.width, 3);
  ASSERT_EQ(alpha.height, 2);
  // At counts rows from the top even though the file stores them bottom-up, so row 0 here must
  // hold colours 0 to 2.
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const Colour c = colours[static_cast<std::size_t>(y * 3 + x)];
      EXPECT_EQ(colour.At(x, y), (Colour{c.r, c.g, c.b, 255})) << x << "," << y;
      EXPECT_EQ(alpha.At(x, y), (Colour{c.a, c.a, c.a, 255})) << x << "," << y;
    }
  }
}

TEST_F(UnpackTest, AlphaBitmapsFollowTheKind) {
  using namespace testing_support::fsh;
  Pack pack;
  // An alpha bitmap depends on the kind, not the values. The 1555, 4444, DXT3 and 32-bit-palette
  // objects get one even though they are fully opaque here. The 6-bit palette and the 565 image
  // get none.
  pack.objects.push_back({"1555", {Image(kArgb1555, 1, 1, Words16({0xFFFF}))}});
  pack.objects.push_back({"4444", {Image(kArgb4444, 1, 1, Words16({0xFFFF}))}});
  pack.objects.push_back({"dxt3", {Image(kDxt3, 4, 4, Dxt3Block(~0ull, 0, 0, 0))}});
  // With c0 = 1 > c1 = 0 the block has four colours and index 3 is opaque, so 0003 has no alpha
  // file. The next object swaps the endpoints and does get one.
  pack.objects.push_back({"opq1", {Image(kDxt1, 4, 4, Dxt1Block(1, 0, AllTexels(3)))}});
  pack.objects.push_back({"trn1", {Image(kDxt1, 4, 4, Dxt1Block(0, 1, AllTexels(3)))}});
  pack.objects.push_back({"pal8", {Image(kIndexed8, 1, 1, {0}), Palette(kPalette8888, 1, {0, 0, 0, 255})}});
  pack.objects.push_back({"pal6", {Image(kIndexed8, 1, 1, {0}), Palette(kPalette666, 1, {0, 0, 0})}});
  pack.objects.push_back({"565 ", {Image(kRgb565, 1, 1, Words16({0}))}});
  fshtool::UnpackPack(WritePack(pack), Work());
  EXPECT_EQ(FolderListing(Work()),
            (std::vector<std::string>{"0000-a.BMP", "0000.BMP", "0001-a.BMP", "0001.BMP", "0002-a.BMP",
                                      "0002.BMP", "0003.BMP", "0004-a.BMP", "0004.BMP", "0005-a.BMP",
                                      "0005.BMP", "0006.BMP", "0007.BMP", "index.fsh"}));
  // Transparent DXT1 texels become alpha 0.
  EXPECT_EQ(ReadBitmap(Work() + "/0004-a.BMP").At(2, 2), (Colour{0, 0, 0, 255}));
}

TEST(EntryNameTest, NamesAreSafeAndReadAsIntended) {
  const struct {
    std::string directory_name;
    unsigned mips;
    std::string entry;
  } cases[] = {
      {"abcd", 0, "abcd"},
      {"ab c", 0, "ab_c"},   // a space would end the field
      {"a/\\:", 0, "a___"},  // path characters
      {"*?<>", 0, "____"},
      {"a\"|\x01", 0, "a___"},
      {"", 0, "_"},
      {"con", 0, "_con"},  // devices on Windows, whatever the extension
      {"Nul.", 0, "_Nul."},
      {"COM1", 0, "_COM1"},
      {"lpt9", 0, "_lpt9"},
      {"COMA", 0, "COMA"},
      {"alphabet", 0, "_alphabet"},  // later "alpha" lines would be skipped
      {"ALPHA", 0, "_ALPHA"},
      {"alph", 0, "alph"},
      {"tr-1", 0, "tr_1"},  // would read as a request for one level
      {"-x", 0, "_x"},
      {"tr-1", 2, "tr-1-3"},
      {"abcd", 1, "abcd-2"},
      {"abcd", 8, "abcd-9"},
      {"abcd", 12, "abcd-9"},   // no more than the encoder can make
      {"x\xE9y", 0, "x\xE9y"},  // code-page letters are kept
  };
  // The second argument counts extra mip levels. The suffix is that count plus one, capped at 9.
  for (const auto& c : cases)
    EXPECT_EQ(fshtool::EntryName(c.directory_name, c.mips), c.entry) << c.directory_name;
}

TEST(IndexHeaderLineTest, NamesThePackAndIsNeverAnImageLine) {
  EXPECT_EQ(fshtool::IndexHeaderLine("car.fsh", "GIMX"), "FSH pack car.fsh (directory id GIMX)");
  // The name holds CR LF and ends in .BMP, and the id is .BMP. Control characters become '?', and
  // the closing parenthesis keeps the line from ending in .BMP.
  const std::string tricky = fshtool::IndexHeaderLine("a\r\nb.BMP", std::string(".BMP", 4));
  EXPECT_EQ(tricky, "FSH pack a??b.BMP (directory id .BMP)");
  // Zero bytes in the id are shown as '?'. The escapes keep the four question marks from forming a
  // trigraph.
  EXPECT_EQ(fshtool::IndexHeaderLine("x", std::string("\0\0\0\0", 4)), "FSH pack x (directory id \?\?\?\?)");
}

// What a run removes from a folder that already holds files: only what an
// earlier run wrote (its list marks the folder as ours, and only our exact
// names go); a user's file under a name the run would write stops it before
// anything is written or removed.
TEST_F(UnpackTest, OnlyAnEarlierRunsOutputIsRemovedAndUserFilesStopTheRun) {
  using namespace testing_support::fsh;
  // Its image lines name what it wrote: 0007.BMP (and its alpha 0007-a.BMP).
  const std::string ours = "FSH pack old.fsh (directory id GIMX)\r\nold 0007.BMP\r\nother 0001.BMP\r\n";
  // These user files look numbered or like bitmaps. In no case may any of them be removed or
  // changed, which is checked through their one-byte content 7.
  const std::set<std::string> users = {"2023.bmp", "20230101.BMP", "7a.bmp",  "0099.bmp",  "00007.BMP",
                                       "keep.txt", "12.txt",       "car.bmp", "x0001.bmp", "0003-1.bmp"};
  struct Case {
    const char* what;
    std::string index;  // empty: no index.fsh
    std::set<std::string> earlier;
    std::set<std::string> extra;  // besides `users`
    // Whether the run must throw OutputError before writing or removing anything.
    bool stops;
    // The names the run must delete.
    std::set<std::string> removed;
  };
  const std::vector<Case> cases = {
      {"no list: numbered files of the user's stay", "", {}, {}, false, {}},
      {"our list: what it names goes, the user's stay",
       ours,
       {"0007.BMP", "0007-a.BMP", "0001.BMP.part"},
       {"0002.BMP"},
       false,
       {"0007.BMP", "0007-a.BMP", "0001.BMP.part"}},
      {"a list that is not ours", "my own notes\r\n", {}, {}, true, {}},
      {"our list, but the user's own bitmap under the name the run writes",
       ours,
       {"0007.BMP"},
       {"0000.bmp"},
       true,
       {}},
      {"an alpha the pipeline would take for the new bitmap's", "", {}, {"0000a.bmp"}, true, {}},
  };
  Pack pack;
  pack.objects.push_back({"img0", {Image(kBgr888, 1, 1, {1, 2, 3})}});
  const std::string pack_path = WritePack(pack);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Work());
    // A folder whose name starts with a bitmap name must also be left in place.
    std::filesystem::create_directories(Work() + "/0000.BMP.dir");
    std::set<std::string> before = users;
    before.insert(c.earlier.begin(), c.earlier.end());
    before.insert(c.extra.begin(), c.extra.end());
    for (const std::string& name : before)
      testing_support::WriteFileBytes(Work() + "/" + name, std::vector<std::uint8_t>{7});
    if (!c.index.empty()) {
      testing_support::WriteFileBytes(Work() + "/index.fsh",
                                      std::vector<std::uint8_t>(c.index.begin(), c.index.end()));
      before.insert("index.fsh");
    }
    before.insert("0000.BMP.dir");

    std::set<std::string> expected = before;
    // Every stopping case has an empty removed set, so the folder must match exactly what was
    // there before.
    if (c.stops) {
      EXPECT_THROW(fshtool::UnpackPack(pack_path, Work()), fshtool::OutputError);
      for (const std::string& name : c.removed) expected.erase(name);
    } else {
      fshtool::UnpackPack(pack_path, Work());
      for (const std::string& name : c.removed) expected.erase(name);
      // A successful run adds its one bitmap and a new list. A BGR image gets no alpha file.
      expected.insert({"0000.BMP", "index.fsh"});
    }
    EXPECT_EQ(FolderListing(Work()), std::vector<std::string>(expected.begin(), expected.end()));
    for (const std::string& name : users) EXPECT_EQ(ReadWholeFile(Work() + "/" + name), "\x07") << name;
    // A foreign index.fsh that stopped the run must be left byte for byte.
    if (c.stops && !c.index.empty() && c.index != ours) {
      EXPECT_EQ(ReadWholeFile(Work() + "/index.fsh"), c.index);
    }
  }
}

TEST_F(UnpackTest, CreatesMissingFoldersAndFindsThePackIgnoringCase) {
  using namespace testing_support::fsh;
  Pack pack;
  pack.objects.push_back({"img0", {Image(kBgr888, 1, 1, {1, 2, 3})}});
  WritePack(pack, "Pack.FSH");
  // Three folder levels are missing. The trailing slash is why the index path below is joined
  // without a separator.
  const std::string work = scratch_.file("deep/er/work/");
  // The pack is stored as Pack.FSH but asked for as pack.fsh. The header line uses the name as it
  // was asked for.
  fshtool::UnpackPack(scratch_.file("pack.fsh"), work);
  EXPECT_EQ(FolderListing(work), (std::vector<std::string>{"0000.BMP", "index.fsh"}));
  EXPECT_EQ(ReadWholeFile(work + "index.fsh"), "FSH pack pack.fsh (directory id GIMX)\r\nimg0 0000.BMP\r\n");
}

TEST_F(UnpackTest, AFailedRunWritesNoList) {
  using namespace testing_support::fsh;
  std::filesystem::create_directories(Work());
  const std::string old = "FSH pack old.fsh (directory id GIMX)\r\n";
  testing_support::WriteFileBytes(Work() + "/index.fsh", std::vector<std::uint8_t>(old.begin(), old.end()));

  // An unreadable pack touches nothing.
  testing_support::WriteFileBytes(scratch_.file("bad.fsh"), std::vector<std::uint8_t>{'S', 'H', 'P'});
  // Three bytes are too few for a pack header, so this throws FshError. A missing pack throws
  // OutputError instead. Neither touches the earlier list.
  EXPECT_THROW(fshtool::UnpackPack(scratch_.file("bad.fsh"), Work()), fshtool::FshError);
  EXPECT_THROW(fshtool::UnpackPack(scratch_.file("missing.fsh"), Work()), fshtool::OutputError);
  EXPECT_EQ(ReadWholeFile(Work() + "/index.fsh"), old);

  // Something of the user's under a name the run would write (here a folder)
  // stops the run before it touches anything: the earlier list stays. A
  // failure part-way (a full disk) is covered by the disk-full test.
  Pack pack;
  pack.objects.push_back({"img0", {Image(kBgr888, 1, 1, {1, 2, 3})}});
  // A folder now occupies the name of the only bitmap this pack writes.
  std::filesystem::create_directories(Work() + "/0000.BMP");
  EXPECT_THROW(fshtool::UnpackPack(WritePack(pack), Work()), fshtool::OutputError);
  EXPECT_EQ(ReadWholeFile(Work() + "/index.fsh"), old);
  EXPECT_TRUE(std::filesystem::is_directory(Work() + "/0000.BMP"));
  EXPECT_EQ(FolderListing(Work()), (std::vector<std::string>{"0000.BMP", "index.fsh"}));

  // A work folder that is a file cannot be made.
  testing_support::WriteFileBytes(scratch_.file("file"), std::vector<std::uint8_t>{1});
  // The target path is an existing regular file, so no work folder can be created there.
  EXPECT_THROW(fshtool::UnpackPack(WritePack(pack), scratch_.file("file")), fshtool::OutputError);
}

}  // namespace
