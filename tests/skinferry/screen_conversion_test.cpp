/*
 * Tests the console screen layer and the conversion helpers against FakeHost, which records
 * positioned text writes, box-drawing writes, log lines and tool starts instead of touching a
 * console or running programs. Screen tests pin down the progress box, the blanking spaces each
 * field writes after its value, shortening by display columns, and the log mode used when the host
 * has no screen. ProgressCounter is driven by a work folder of numbered bitmaps and called
 * repeatedly on one instance, so its answers depend on earlier calls. Converter tests check tool
 * paths, working folders, quoted parameters and which failed starts are reported.
 */
#include <gtest/gtest.h>

#include "fake_host.h"
#include "skinferry/conversion.h"
#include "skinferry/screen.h"

namespace skinferry::testing {
namespace {

// kOut lies inside kProg, so tool paths and output paths in the conversion tests share one prefix.
const std::string kWork = P({"temp", "TPC"});
const std::string kProg = P({"my prog"});
const std::string kOut = P({"my prog", "my pack"});

// The box spans columns 9 to 70 (62 characters from column 9) and rows 12 to 23, with separator
// rules at rows 14 and 21 and side edges on every row between.
TEST(ScreenTest, FrameAndLabels) {
  FakeHost host;
  Screen(host).DrawProgressFrame();
  const std::string rule = std::string(60, '\xCD');
  EXPECT_EQ(host.At(9, 12, 62), "\xC9" + rule + "\xBB");
  EXPECT_EQ(host.At(9, 14, 62), "\xCC" + rule + "\xB9");
  EXPECT_EQ(host.At(9, 21, 62), "\xCC" + rule + "\xB9");
  EXPECT_EQ(host.At(9, 23, 62), "\xC8" + rule + "\xBC");
  for (int row : {13, 15, 16, 17, 18, 19, 20, 22}) {
    EXPECT_EQ(host.At(9, row, 1), "\xBA") << row;
    EXPECT_EQ(host.At(70, row, 1), "\xBA") << row;
  }
  EXPECT_EQ(host.At(10, 13, 6), "Info: ");
  EXPECT_EQ(host.At(10, 15, 10), "BMP file: ");
  EXPECT_EQ(host.At(10, 16, 16), "Alpha BMP file: ");
  EXPECT_EQ(host.At(10, 17, 10), "TGA file: ");
  EXPECT_EQ(host.At(10, 18, 10), "PTX file: ");
  EXPECT_EQ(host.At(10, 22, 34), "Prosent done of converting files: ");
  // Nothing outside the box, and no field contents inside it.
  EXPECT_EQ(host.Row(11), std::string(80, ' '));
  EXPECT_EQ(host.Row(24), std::string(80, ' '));
  // Column 27 is where field values start; 43 columns reach column 69, just inside the right edge.
  EXPECT_EQ(host.At(27, 15, 43), std::string(43, ' '));
  // Only the drawing characters go out as code page 437; the labels (and
  // every name later) are texts in the system's code page.
  EXPECT_EQ(host.box_writes.size(), 4u + 2u * 8u);
  for (const Write& w : host.writes) {
    for (const char c : w.text) EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << w.text;
  }
}

// BMP, alpha and TGA values get five trailing spaces and the PTX value eight, which is all that
// clears an older, longer value.
TEST(ScreenTest, FieldsCarryTheirBlankingSpaces) {
  FakeHost host;
  Screen screen(host);
  screen.ShowField(Field::kBmp, "0000.BMP");
  screen.ShowField(Field::kAlpha, "0000a.bmp");
  screen.ShowField(Field::kTga, "car.tga");
  screen.ShowField(Field::kPtx, "car.ptx");
  screen.ShowPercent(34);
  screen.ShowError();
  EXPECT_EQ(host.WritesAt(27, 15), std::vector<std::string>{"0000.BMP     "});
  EXPECT_EQ(host.WritesAt(27, 16), std::vector<std::string>{"0000a.bmp     "});
  EXPECT_EQ(host.WritesAt(27, 17), std::vector<std::string>{"car.tga     "});
  EXPECT_EQ(host.WritesAt(27, 18), std::vector<std::string>{"car.ptx        "});
  EXPECT_EQ(host.WritesAt(58, 22), std::vector<std::string>{"34%"});
  EXPECT_EQ(host.WritesAt(27, 20), std::vector<std::string>{"An error has occurred!"});
}

// The long name wrote 30 columns, 25 letters plus 5 blanks; the short one covers only 10, so its
// tail from column 37 survives on screen.
TEST(ScreenTest, ShorterNameLeavesOldCharactersPastItsBlanks) {
  FakeHost host;
  Screen screen(host);
  screen.ShowField(Field::kTga, "averyveryverylongname.tga");
  screen.ShowField(Field::kTga, "a.tga");
  EXPECT_EQ(host.At(27, 17, 30), "a.tga     erylongname.tga     ");
}

// Both ends are kept around three dots, e.g. 15 columns of the path become 6 leading columns, the
// dots and 6 trailing columns; with 2 columns not even the dots fit whole.
TEST(ScreenTest, ShortenInMiddleKeepsBothEndsAndWholeCharacters) {
  struct Case {
    std::string text;
    int columns;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"short.ptx", 20, "short.ptx"},
      {"exactly10c", 10, "exactly10c"},
      {"C:\\Games\\cars\\car.ptx", 15, "C:\\Gam...ar.ptx"},
      // Cyrillic letters are two bytes but one column each.
      {"\u041c\u043e\u0438 \u043c\u043e\u0434\u044b", 9, "\u041c\u043e\u0438 \u043c\u043e\u0434\u044b"},
      {"\u041c\u043e\u0438 \u043c\u043e\u0434\u044b", 7, "\u041c\u043e...\u0434\u044b"},
      // Full-width letters and emoji take two columns: the cut never splits
      // one, and the result may stay a column short.
      {"\uff43\uff41\uff52\uff43\uff41\uff52", 8, "\uff43...\uff52"},
      {"\U0001F697\U0001F697\U0001F697\U0001F697", 7, "\U0001F697...\U0001F697"},
      // Bytes of an 8-bit code page are one column each and cut anywhere.
      {"caf\xE9 caf\xE9 caf\xE9", 9, "caf...af\xE9"},
      {"abcdef", 2, ".."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string shown = ShortenInMiddle(c.text, c.columns);
    EXPECT_EQ(shown, c.shown);
    // ScreenColumns is the width measure, so no case may come out wider than asked.
    EXPECT_LE(ScreenColumns(shown), c.columns);
  }
}

// The 64-character name becomes 20 + 3 + 20 = 43 columns, the full field up to column 69; the
// 40-column PTX name keeps only 3 of its 8 blanks so the edge at column 70 stays.
TEST(ScreenTest, LongNamesNeverReachTheBoxEdgeOrWrap) {
  FakeHost host;
  Screen screen(host);
  screen.DrawProgressFrame();
  const std::string long_name = std::string(60, 'x') + ".ptx";
  screen.ShowField(Field::kBmp, long_name);
  screen.ShowField(Field::kPtx, "a-name-of-exactly-forty-columns-0000.ptx");
  for (int row : {15, 18}) {
    EXPECT_EQ(host.At(70, row, 1), "\xBA") << row;
    EXPECT_EQ(host.At(0, row + 1, 9), std::string(9, ' ')) << row;
  }
  EXPECT_EQ(host.WritesAt(27, 15),
            std::vector<std::string>{std::string(20, 'x') + "..." + std::string(16, 'x') + ".ptx"});
  // The blanking spaces stop at the box's edge.
  EXPECT_EQ(host.WritesAt(27, 18), std::vector<std::string>{"a-name-of-exactly-forty-columns-0000.ptx   "});

  // Lines outside the box end at the screen's edge instead of wrapping.
  const std::string folder = "C:\\" + std::string(100, 'd') + "\\pack";
  // At column 9 on an 80-column screen 71 columns remain, so the 107-character folder is cut in
  // the middle and ends exactly at column 79.
  screen.PrintNameAt(9, 11, "", folder);
  // The label is written whole and only the name after it is shortened, again ending at column 79.
  screen.PrintNameAt(9, 8, "Name of fshfile: ", std::string(90, 'n') + ".fsh");
  EXPECT_EQ(host.At(0, 12, 9), std::string(9, ' '));
  EXPECT_EQ(host.Row(9), std::string(80, ' '));
  EXPECT_EQ(host.At(9, 11, 4), "C:\\d");
  EXPECT_EQ(host.At(74, 11, 6), "d\\pack");
  EXPECT_EQ(host.At(9, 8, 17), "Name of fshfile: ");
  EXPECT_EQ(host.At(75, 8, 5), "n.fsh");

  // A log keeps the whole names.
  FakeHost log;
  log.screen = false;
  Screen log_screen(log);
  log_screen.ShowField(Field::kBmp, long_name);
  log_screen.PrintNameAt(9, 11, "", folder);
  EXPECT_EQ(log.log_lines, (std::vector<std::string>{"BMP file: " + long_name, folder}));
}

// The log drops the status text's trailing spaces, prefixes field labels, and draws nothing for
// the frame.
TEST(ScreenTest, LogGetsLabelledLinesAndNoBox) {
  FakeHost host;
  host.screen = false;
  Screen screen(host);
  screen.DrawProgressFrame();
  screen.ShowStatus("Converting bmp's to tga                      ");
  screen.ShowField(Field::kPtx, "car.ptx");
  screen.ShowPercent(100);
  EXPECT_EQ(host.log_lines, (std::vector<std::string>{"Info: Converting bmp's to tga", "PTX file: car.ptx",
                                                      "Prosent done of converting files: 100%"}));
}

// One counter is reused for every call, so the returned list shows how its answer moves from call
// to call over the same folder.
std::vector<int> Percentages(const std::vector<std::string>& bitmaps, int calls) {
  FakeHost host;
  host.AddFolder(kWork);
  for (const std::string& b : bitmaps) host.AddFile(platform::JoinPath(kWork, b));
  ProgressCounter counter;
  std::vector<int> got;
  for (int i = 0; i < calls; ++i) got.push_back(counter.ProgressPercent(host, kWork));
  return got;
}

// The expected values fit call k, counting from zero, giving k × 100 divided by the highest bitmap
// number, rounded up and capped at 100: with 0003 as highest, call 1 gives 33.3 → 34; with 0012,
// 8.3 → 9; a highest of 0000 or none found keeps 0.
TEST(ProgressTest, Percentages) {
  EXPECT_EQ(Percentages({"0000.bmp", "0001.bmp", "0002.bmp", "0003.bmp"}, 4),
            (std::vector<int>{0, 34, 67, 100}));
  EXPECT_EQ(Percentages({"0000.BMP", "0001.BMP", "0002-1.bmp"}, 3), (std::vector<int>{0, 50, 100}));
  EXPECT_EQ(Percentages({"0012-1.bmp"}, 2), (std::vector<int>{0, 9}));
  EXPECT_EQ(Percentages({"0000.bmp"}, 3), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(Percentages({}, 3), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(Percentages({"0250.bmp"}, 2), (std::vector<int>{0, 0}));  // above the search
  EXPECT_EQ(Percentages({"0249.bmp"}, 2), (std::vector<int>{0, 1}));
  // More images than the highest number: the display stops at 100.
  EXPECT_EQ(Percentages({"0000.bmp", "0001.bmp"}, 4), (std::vector<int>{0, 100, 100, 100}));
}

// Only a dash and a single character right before ".tga" give an option: a digit is passed on,
// "-x" becomes "-0", and "car-4(1)" or "9" get none; the TGA path is always quoted inside kOut.
TEST(ConversionTest, EncodePtxParameters) {
  const std::string tga_dir = kOut + platform::kPathSeparator;
  struct Case {
    const char* tga;
    std::string parameters;
    const char* ptx;
  };
  const Case cases[] = {
      {"wheel-4.tga", "-4 \"" + tga_dir + "wheel-4.tga\"", "wheel-4.ptx"},
      {"car.tga", "\"" + tga_dir + "car.tga\"", "car.ptx"},
      {"car-x.tga", "-0 \"" + tga_dir + "car-x.tga\"", "car-x.ptx"},
      {"car(1).tga", "\"" + tga_dir + "car(1).tga\"", "car(1).ptx"},
      {"-9.tga", "-9 \"" + tga_dir + "-9.tga\"", "-9.ptx"},
      {"car-4(1).tga", "\"" + tga_dir + "car-4(1).tga\"", "car-4(1).ptx"},
      {"9.tga", "\"" + tga_dir + "9.tga\"", "9.ptx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodePtxParameters(c.tga, kOut), c.parameters) << c.tga;
    EXPECT_EQ(PtxNameFor(c.tga), c.ptx);
  }
}

// Each tool starts in the needed_Exes folder with a trailing separator and every path in double
// quotes; the expected mipmill path differs in letter case from the alphawed one.
TEST(ConversionTest, ToolsStartInTheirFolderWithQuotedPaths) {
  FakeHost host;
  Screen screen(host);
  Converter converter(host, screen, kProg);
  const std::string bmp = platform::JoinPath(kWork, "0000.BMP");
  const std::string tga = platform::JoinPath(kOut, "wheel-4.tga");
  ASSERT_TRUE(converter.MergeAlpha(bmp, AlphaArgument(kWork, "0000a.bmp"), tga));
  ASSERT_TRUE(converter.MergeAlpha(bmp, AlphaArgument(kWork, "No Alpha Image"), tga));
  EXPECT_EQ(converter.EncodePtx("wheel-4.tga", kOut), "wheel-4.ptx");

  const char sep = platform::kPathSeparator;
  ASSERT_EQ(host.starts.size(), 3u);
  EXPECT_EQ(host.starts[0].program, kProg + sep + "needed_Exes" + sep + "alphawed.exe");
  EXPECT_EQ(host.starts[0].working_folder, kProg + sep + "needed_Exes" + sep);
  EXPECT_EQ(host.starts[0].parameters,
            "\"" + bmp + "\" \"" + platform::JoinPath(kWork, "0000a.bmp") + "\" \"" + tga + "\"");
  // Without an alpha bitmap alphawed gets its own marker, not a missing file.
  EXPECT_EQ(host.starts[1].parameters, "\"" + bmp + "\" \"No alpha image\" \"" + tga + "\"");
  EXPECT_EQ(host.starts[2].program, kProg + sep + "needed_exes" + sep + "MIPMILL.exe");
  EXPECT_EQ(host.starts[2].working_folder, kProg + sep + "needed_exes" + sep);
  EXPECT_EQ(host.starts[2].parameters, "-4 \"" + tga + "\"");
  // EncodePtx also shows the PTX name in its field with eight blanking spaces.
  EXPECT_EQ(host.WritesAt(27, 18), std::vector<std::string>{"wheel-4.ptx        "});
}

// When every start fails, MergeAlpha reports false, but EncodePtx still returns the PTX name it
// would have made.
TEST(ConversionTest, FailedStartOnlyMattersForTheMerge) {
  FakeHost host;
  host.on_start = [](FakeHost&, const Start&) { return false; };
  Screen screen(host);
  Converter converter(host, screen, kProg);
  EXPECT_FALSE(converter.MergeAlpha("a", "b", "c"));
  EXPECT_EQ(converter.EncodePtx("car.tga", kOut), "car.ptx");
}

}  // namespace
}  // namespace skinferry::testing
