// ptxtool gallery: the page and its pictures as a browser meets them.
#include "ptxtool/gallery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "common/run_program.h"
#include "ptxtool/errors.h"
#include "ptxtool/picture.h"
#include "ptxtool/sheet.h"
#include "ptxtool_test_support.h"

namespace testing_support {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;

const Rgba kPaint{30, 200, 90, 255};

// Four textures as an artist's folder has them: 32- and 24-bit, names with
// spaces, letters outside ASCII and the characters links and pages treat
// specially, one texture cut short; and things that are no textures.
struct Folder {
  TempDir dir;
  std::string textures = dir.file("pack");
  std::string page = dir.file("pack/gallery/index.html");

  Folder() {
    std::filesystem::create_directory(textures);
    std::filesystem::create_directory(textures + "/sub");
    const std::string pack = textures + "/";
    // Squares of paint on transparency, so both show in the tile.
    WritePng(pack + "car body.png",
             Picture{64, 64,
                     [](int x, int y) {
                       return (x / 8 + y / 8) % 2 ? kPaint : Rgba{0, 0, 0, 0};
                     }},
             4);
    WritePng(pack + "wheel.png", Picture{16, 16}, 3);
    WritePng(pack + "\xC3\xA9t\xC3\xA9 #1 & 50%.png", Picture{32, 32}, 4);
    WritePng(pack + "broken.png", Picture{32, 32}, 4);
    for (const char* name : {"car body.png", "wheel.png", "\xC3\xA9t\xC3\xA9 #1 & 50%.png", "broken.png"}) {
      EXPECT_EQ(Ptxtool({"import", pack + name}).exit_code, 0) << name;
      std::filesystem::remove(pack + name);
    }
    std::filesystem::resize_file(pack + "broken.ptx", 16 + 8 + 32 * 32 * 4 + 20);
    testing_support::WriteWholeFile(pack + "notes.txt", "not a texture\n");
  }
};

int HexValue(char c) { return c <= '9' ? c - '0' : (c & ~0x20) - 'A' + 10; }

std::string PercentDecode(const std::string& link) {
  std::string name;
  for (size_t i = 0; i < link.size(); ++i) {
    if (link[i] == '%' && i + 2 < link.size()) {
      name += static_cast<char>(HexValue(link[i + 1]) * 16 + HexValue(link[i + 2]));
      i += 2;
    } else {
      name += link[i];
    }
  }
  return name;
}

// Every value of the attribute in the page, in order.
std::vector<std::string> Attributes(const std::string& page, const std::string& attribute) {
  std::vector<std::string> values;
  const std::regex pattern("\\s" + attribute + "=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), pattern); it != std::sregex_iterator();
       ++it) {
    values.push_back((*it)[1].str());
  }
  return values;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Gallery, OneTilePerTextureAndEveryLinkedPictureThere) {
  Folder folder;
  const Outcome outcome = Ptxtool({"gallery", folder.textures});
  EXPECT_EQ(outcome.exit_code, 1) << "one texture is damaged";
  EXPECT_EQ(outcome.out,
            "Gallery of 4 textures (1 with problems): open " +
                platform::JoinPath(platform::JoinPath(folder.textures, "gallery"), "index.html") + "\n");
  EXPECT_EQ(outcome.err, "ptxtool: broken.ptx: not consistent\n");

  const std::string page = ReadWholeFile(folder.page);
  EXPECT_EQ(page.rfind(std::string("<!DOCTYPE html>\n") + ptxtool::kGalleryMarker, 0), 0u);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("http"), std::string::npos) << "nothing fetched from a network";
  EXPECT_NE(page.find("4 textures, 1 with problems, from " + ptxtool::EscapeHtml(folder.textures)),
            std::string::npos);
  EXPECT_EQ(Count(page, "<li class=\"tile\">"), 3u);
  EXPECT_EQ(Count(page, "<li class=\"tile bad\">"), 1u);
  for (const char* shown :
       {">broken.ptx<", ">car body.ptx<", ">wheel.ptx<", ">\xC3\xA9t\xC3\xA9 #1 &amp; 50%.ptx<",
        ">64 &times; 64, 32-bit, 5 levels<", ">16 &times; 16, 24-bit, 3 levels<",
        "<li>level 2 (16 x 16) is cut short: 12 bytes of 1024 are there</li>"}) {
    EXPECT_NE(page.find(shown), std::string::npos) << shown;
  }
  // The special characters travel percent-encoded in links.
  EXPECT_NE(page.find("src=\"%C3%A9t%C3%A9%20%231%20%26%2050%25.png\""), std::string::npos);

  // Every picture the page links to is in the folder, and the folder holds
  // nothing else.
  std::vector<std::string> links = Attributes(page, "src");
  const std::vector<std::string> hrefs = Attributes(page, "href");
  EXPECT_EQ(links.size(), 4u) << "the damaged texture's whole first level is shown too";
  EXPECT_EQ(hrefs.size(), 4u);
  links.insert(links.end(), hrefs.begin(), hrefs.end());
  std::set<std::string> linked = {"index.html"};
  const std::string gallery = platform::JoinPath(folder.textures, "gallery");
  for (const std::string& link : links) {
    const std::string name = PercentDecode(link);
    EXPECT_EQ(link.find_first_of(" #&%/"), link.find('%')) << link;
    EXPECT_EQ(platform::FindEntry(platform::JoinPath(gallery, name)), platform::EntryKind::kFile) << name;
    linked.insert(name);
  }
  std::set<std::string> present;
  for (const platform::FolderEntry& entry : platform::ListFolder(gallery)) present.insert(entry.name);
  EXPECT_EQ(present, linked);

  // A tile's link opens the sheet of all the texture's whole levels.
  const ptxtool::Picture sheet = ReadPng(platform::JoinPath(gallery, "car body.levels.png"));
  EXPECT_EQ(sheet.width, static_cast<uint32_t>(64 + 32 + 16 + 8 + 4 + 4 * ptxtool::kSheetGap));
}

TEST(Gallery, ASecondRunReplacesTheFirst) {
  Folder folder;
  ASSERT_EQ(Ptxtool({"gallery", folder.textures, "--out", folder.dir.file("shown")}).exit_code, 1);
  std::filesystem::remove(folder.textures + "/broken.ptx");
  std::filesystem::rename(folder.textures + "/wheel.ptx", folder.textures + "/tyre.ptx");
  const Outcome again = Ptxtool({"gallery", folder.textures, "--out", folder.dir.file("shown")});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  std::set<std::string> present;
  for (const auto& entry : platform::ListFolder(folder.dir.file("shown"))) present.insert(entry.name);
  EXPECT_EQ(present, (std::set<std::string>{"index.html", "car body.png", "car body.levels.png", "tyre.png",
                                            "tyre.levels.png", "\xC3\xA9t\xC3\xA9 #1 & 50%.png",
                                            "\xC3\xA9t\xC3\xA9 #1 & 50%.levels.png"}));
  EXPECT_EQ(Count(ReadWholeFile(folder.dir.file("shown/index.html")), "<li class=\"tile\">"), 3u);
}

// Only an earlier gallery is ever emptied: a folder with anything else in
// it is refused untouched.
TEST(Gallery, RefusesAFolderThatIsNotAGallery) {
  Folder folder;
  for (const char* other : {"notes.txt", "photo.png"}) {
    SCOPED_TRACE(other);
    TempDir out;
    testing_support::WriteWholeFile(out.file(other), "mine\n");
    const Outcome outcome = Ptxtool({"gallery", folder.textures, "--out", out.path().string()});
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_NE(outcome.err.find("give another --out"), std::string::npos) << outcome.err;
    EXPECT_EQ(testing_support::FolderListing(out.path()), std::vector<std::string>{other});
  }
  const Outcome missing = Ptxtool({"gallery", folder.dir.file("nowhere")});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("no such file or folder"), std::string::npos);
}

// Files named one by one: the gallery lies beside the first, and two
// textures of one name from two folders each keep their pictures.
TEST(Gallery, FilesFromTwoFoldersKeepTheirOwnPictures) {
  Folder folder;
  std::filesystem::create_directory(folder.dir.file("other"));
  std::filesystem::copy_file(folder.textures + "/wheel.ptx", folder.dir.file("other/WHEEL.ptx"));
  const Outcome outcome =
      Ptxtool({"gallery", folder.textures + "/wheel.ptx", folder.dir.file("other/WHEEL.ptx")});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  std::set<std::string> present;
  for (const auto& entry : platform::ListFolder(folder.textures + "/gallery")) present.insert(entry.name);
  EXPECT_EQ(present, (std::set<std::string>{"index.html", "wheel.png", "wheel.levels.png", "WHEEL~2.png",
                                            "WHEEL~2.levels.png"}));
}

#ifndef _WIN32
// A texture that can't be read shows why, without its path, even when the
// path itself holds ": " (allowed on POSIX).
TEST(Gallery, AnUnreadableTextureSaysWhyWithoutItsPath) {
  Folder folder;
  const std::string pipe = folder.textures + "/take 2: pipe.ptx";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  const Outcome outcome = Ptxtool({"gallery", folder.textures});
  EXPECT_EQ(outcome.exit_code, 1) << outcome.err;
  const std::string page = ReadWholeFile(folder.page);
  EXPECT_NE(page.find("<li>couldn&#39;t be opened</li>"), std::string::npos) << page;
}
#endif

TEST(Gallery, EscapesNamesForThePageAndForLinks) {
  EXPECT_EQ(ptxtool::EscapeHtml("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&#39;");
  EXPECT_EQ(ptxtool::EscapeHtml("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),
            "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // Bytes that are not UTF-8 (a Latin-1 name, a cut sequence, an overlong form) show as U+FFFD.
  EXPECT_EQ(ptxtool::EscapeHtml("caf\xE9.ptx"), "caf\xEF\xBF\xBD.ptx");
  EXPECT_EQ(ptxtool::EscapeHtml("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(ptxtool::EscapeHtml("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(ptxtool::PercentEncode("car body #1 & 50%.png"), "car%20body%20%231%20%26%2050%25.png");
  EXPECT_EQ(ptxtool::PercentEncode("\xC3\xA9-x_y~z.png"), "%C3%A9-x_y~z.png");
  EXPECT_EQ(ptxtool::PercentEncode("a?b/c\\d:e"), "a%3Fb%2Fc%5Cd%3Ae");
}

#ifndef _WIN32
// The page in a real browser, from disk: tiles drawn, the checkerboard
// under the transparent parts, the texture's own colour there.
TEST(Gallery, ABrowserShowsTheTiles) {
  Folder folder;
  ASSERT_EQ(Ptxtool({"gallery", folder.textures}).exit_code, 1);
  TempDir profile;
  const std::string shot = folder.dir.file("shot.png");
  const auto browser = testing_support::RunProgram(
      "/usr/bin/timeout", {"120", "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                           "--disable-background-networking", "--disable-component-update", "--disable-sync",
                           "--hide-scrollbars", "--force-device-scale-factor=1",
                           "--user-data-dir=" + profile.path().string(), "--virtual-time-budget=5000",
                           "--window-size=1200,700", "--screenshot=" + shot, "file://" + folder.page});
  ASSERT_EQ(browser.exit_code, 0) << browser.err;
  const ptxtool::Picture png = ReadPng(shot);
  ASSERT_EQ(png.width, 1200u) << "no screenshot";

  size_t light = 0, dark = 0, paint = 0;
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 3 < png.rgba.size(); i += 4) {
    const uint8_t r = png.rgba[i], g = png.rgba[i + 1], b = png.rgba[i + 2];
    colours.insert(static_cast<uint32_t>(r << 16 | g << 8 | b));
    if (r == ptxtool::kCheckerLight && g == r && b == r) ++light;
    if (r == ptxtool::kCheckerDark && g == r && b == r) ++dark;
    if (std::abs(r - kPaint.red) <= 2 && std::abs(g - kPaint.green) <= 2 && std::abs(b - kPaint.blue) <= 2)
      ++paint;
  }
  EXPECT_GT(colours.size(), 50u) << "the page is blank";
  // Half of the car body's 256 x 256 tile is checkerboard, half paint.
  EXPECT_GT(light, 10000u);
  EXPECT_GT(dark, 10000u);
  EXPECT_GT(paint, 20000u);
}
#endif

}  // namespace
}  // namespace testing_support
