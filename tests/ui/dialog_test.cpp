// The packer dialog, created in this process from the real template and
// driven by messages, with the picker and the error box replaced.
#include "packrat/ui/dialog.h"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/archive_builder.h"
#include "packrat/archive/codec.h"
#include "packrat/ui/disk_files.h"

namespace packrat {
namespace {

using testing_support::TempDir;

// ---- The dialog as a user sees it ------------------------------------------------

// A control as laid out on the screen: its place in the dialog's client area.
struct Shown {
  HWND window;
  RECT rect;
  std::string text;
};

Shown Describe(HWND dialog, HWND control) {
  Shown shown{control, {}, {}};
  GetWindowRect(control, &shown.rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&shown.rect), 2);
  char text[256] = {};
  GetWindowTextA(control, text, sizeof text);
  shown.text = text;
  return shown;
}

bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

bool Overlap(const RECT& a, const RECT& b) {
  RECT common;
  return IntersectRect(&common, &a, &b) != FALSE;
}

// The width `text` takes in the control's own font.
int TextWidth(HWND control, const std::string& text) {
  HDC dc = GetDC(control);
  const auto font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
  HGDIOBJ previous = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
  return size.cx;
}

// The window frame, the row of buttons and the framed status line, as they
// appear on the screen: what the user can do with the window, the buttons in
// their order, and every text whole.
TEST(PackerLayout, ShowsItsControlsWholeAndInOrder) {
  DialogHooks hooks;
  hooks.pick_file = [](HWND, PickerKind) { return std::optional<std::string>(); };
  hooks.show_error = [](HWND, const std::string&) {};
  HWND dialog = CreatePackerDialog(GetModuleHandleA(nullptr), hooks);
  ASSERT_NE(dialog, nullptr);

  // A fixed-size window that can be minimised but not maximised.
  const auto style = static_cast<DWORD>(GetWindowLongPtrA(dialog, GWL_STYLE));
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);

  RECT client{};
  GetClientRect(dialog, &client);
  const Shown decompress = Describe(dialog, GetDlgItem(dialog, kDecompressButton));
  const Shown compress = Describe(dialog, GetDlgItem(dialog, kCompressButton));
  const Shown exit_button = Describe(dialog, GetDlgItem(dialog, kExitButton));
  const Shown status = Describe(dialog, GetDlgItem(dialog, kStatusLine));

  // The label and the frame have no id: found by what they are.
  std::vector<Shown> labels;
  std::vector<Shown> frames;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    char class_name[32] = {};
    GetClassNameA(child, class_name, sizeof class_name);
    const auto child_style = static_cast<DWORD>(GetWindowLongPtrA(child, GWL_STYLE));
    if (lstrcmpiA(class_name, "Static") == 0) labels.push_back(Describe(dialog, child));
    if (lstrcmpiA(class_name, "Button") == 0 && (child_style & BS_TYPEMASK) == BS_GROUPBOX) {
      frames.push_back(Describe(dialog, child));
    }
  }
  ASSERT_EQ(labels.size(), 1u);
  ASSERT_EQ(frames.size(), 1u);
  const Shown& label = labels[0];
  const Shown& frame = frames[0];
  EXPECT_EQ(label.text, "Status:");

  // One row of equal buttons, left to right: Decompress, Compress, Exit.
  for (const Shown* button : {&decompress, &compress, &exit_button}) {
    SCOPED_TRACE(button->text);
    EXPECT_TRUE(Inside(button->rect, client));
    EXPECT_EQ(button->rect.top, decompress.rect.top);
    EXPECT_EQ(button->rect.right - button->rect.left, decompress.rect.right - decompress.rect.left);
    EXPECT_EQ(button->rect.bottom - button->rect.top, decompress.rect.bottom - decompress.rect.top);
    EXPECT_LE(TextWidth(button->window, button->text), button->rect.right - button->rect.left);
  }
  EXPECT_LT(decompress.rect.right, compress.rect.left);
  EXPECT_LT(compress.rect.right, exit_button.rect.left);

  // Below them a frame holds the label and, to its right, the status line.
  EXPECT_TRUE(Inside(frame.rect, client));
  EXPECT_GE(frame.rect.top, decompress.rect.bottom);
  EXPECT_TRUE(Inside(label.rect, frame.rect));
  EXPECT_TRUE(Inside(status.rect, frame.rect));
  EXPECT_LE(label.rect.right, status.rect.left);
  EXPECT_FALSE(Overlap(label.rect, status.rect));
  EXPECT_LE(TextWidth(label.window, label.text), label.rect.right - label.rect.left);

  // Every text the status line shows fits in it whole.
  RECT shown_text{};
  SendMessageA(status.window, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&shown_text));
  for (const char* text : {"Ready...", "Decompressing CRP...", "Decompressed CRP. Ready...",
                           "Compressing DRP...", "Compressed DRP. Ready..."}) {
    EXPECT_LE(TextWidth(status.window, text), shown_text.right - shown_text.left) << text;
  }
  DestroyWindow(dialog);
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
  }  // the quit message the end of the dialog posts
}

// ---- The dialog at work ------------------------------------------------------------

class PackerDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    hooks_.pick_file = [this](HWND owner, PickerKind kind) {
      picker_calls_.push_back({owner, kind});
      return next_pick_;
    };
    hooks_.show_error = [this](HWND owner, const std::string& text) {
      EXPECT_EQ(owner, dialog_);
      errors_.push_back(text);
    };
    dialog_ = CreatePackerDialog(GetModuleHandleA(nullptr), hooks_);
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    if (IsWindow(dialog_)) DestroyWindow(dialog_);
    DrainQuit();
  }

  std::string Text(int id) const {
    char buffer[512] = {};
    GetDlgItemTextA(dialog_, id, buffer, sizeof buffer);
    return buffer;
  }
  void Command(WPARAM value) { SendMessageA(dialog_, WM_COMMAND, value, 0); }

  // The exit code of a quit message waiting in the queue, or -1.
  static int DrainQuit() {
    MSG message;
    int code = -1;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) code = static_cast<int>(message.wParam);
    }
    return code;
  }

  struct PickerCall {
    HWND owner;
    PickerKind kind;
  };

  DialogHooks hooks_;
  HWND dialog_ = nullptr;
  std::optional<std::string> next_pick_;
  std::vector<PickerCall> picker_calls_;
  std::vector<std::string> errors_;
  TempDir dir_;
};

TEST_F(PackerDialog, StartsHiddenWithReadyAndItsControls) {
  EXPECT_FALSE(IsWindowVisible(dialog_));
  EXPECT_EQ(Text(kStatusLine), "Ready...");
  EXPECT_EQ(Text(kDecompressButton), "Decompress");
  EXPECT_EQ(Text(kCompressButton), "Compress");
  EXPECT_EQ(Text(kExitButton), "Exit");
  char caption[64] = {};
  GetWindowTextA(dialog_, caption, sizeof caption);
  EXPECT_STREQ(caption, "Packrat");
  const auto edit_style = static_cast<DWORD>(GetWindowLongPtrA(GetDlgItem(dialog_, kStatusLine), GWL_STYLE));
  EXPECT_TRUE(edit_style & ES_READONLY);
  EXPECT_FALSE(edit_style & WS_TABSTOP);
}

TEST_F(PackerDialog, TabVisitsDecompressExitCompress) {
  HWND decompress = GetDlgItem(dialog_, kDecompressButton);
  HWND exit_button = GetDlgItem(dialog_, kExitButton);
  HWND compress = GetDlgItem(dialog_, kCompressButton);
  EXPECT_EQ(GetNextDlgTabItem(dialog_, decompress, FALSE), exit_button);
  EXPECT_EQ(GetNextDlgTabItem(dialog_, exit_button, FALSE), compress);
  EXPECT_EQ(GetNextDlgTabItem(dialog_, compress, FALSE), decompress);
}

TEST_F(PackerDialog, DecompressThenCompressWriteTheFiles) {
  const Archive archive = testing_support::RandomArchive(3);
  ArchiveCodec(DiskFiles()).WriteCrp(archive, dir_.file("car.crp"));

  next_pick_ = dir_.file("car.crp");
  Command(kDecompressButton);
  ASSERT_EQ(picker_calls_.size(), 1u);
  EXPECT_EQ(picker_calls_[0].kind, PickerKind::kUnpack);
  EXPECT_EQ(picker_calls_[0].owner, dialog_);
  EXPECT_EQ(Text(kStatusLine), "Decompressed CRP. Ready...");
  EXPECT_EQ(ArchiveCodec(DiskFiles()).ReadDrp(dir_.file("car.drp")), archive);

  std::filesystem::remove(dir_.file("car.crp"));
  next_pick_ = dir_.file("car.drp");
  Command(kCompressButton);
  EXPECT_EQ(picker_calls_.back().kind, PickerKind::kPack);
  EXPECT_EQ(Text(kStatusLine), "Compressed DRP. Ready...");
  EXPECT_EQ(ArchiveCodec(DiskFiles()).ReadCrp(dir_.file("car.crp")), archive);
  EXPECT_TRUE(errors_.empty());
}

// The name in the system's ANSI code page, as the picker hands it over;
// empty when that code page cannot spell it.
std::string Ansi(const std::wstring& wide) {
  BOOL lossy = FALSE;
  const int size =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0, nullptr, &lossy);
  if (size <= 0 || lossy) return {};
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, narrow.data(), size, nullptr, &lossy);
  narrow.pop_back();
  return narrow;
}

TEST_F(PackerDialog, NamesOutsideAsciiLandUnderTheirExactNames) {
  // ’ and € are bytes 0x92 and 0x80 in code page 1252: the range a
  // conversion other than the system's own gets wrong.
  const std::wstring folder_w = dir_.path().wstring() + L"\\Bob\u2019s cars";
  const std::wstring stem_w = folder_w + L"\\it\u2019s 5\u20ac caf\u00e9";
  const std::string folder = Ansi(folder_w);
  const std::string stem = Ansi(stem_w);
  if (folder.empty() || stem.empty()) GTEST_SKIP() << "the ANSI code page cannot spell the names";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  const Archive archive = testing_support::RandomArchive(4);
  ArchiveCodec(DiskFiles()).WriteCrp(archive, stem + ".crp");
  testing_support::WriteFileBytes(dir_.file("old"), {'o', 'l', 'd'});
  ASSERT_TRUE(CopyFileA(dir_.file("old").c_str(), (stem + ".drp").c_str(), FALSE));

  next_pick_ = stem + ".crp";
  Command(kDecompressButton);
  EXPECT_EQ(Text(kStatusLine), "Decompressed CRP. Ready...");
  EXPECT_TRUE(errors_.empty());
  // Found under the wide name too: the bytes meant exactly these letters.
  EXPECT_NE(GetFileAttributesW((stem_w + L".drp").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(ArchiveCodec(DiskFiles()).ReadDrp(stem + ".drp"), archive);

  ASSERT_TRUE(CopyFileA(dir_.file("old").c_str(), (stem + ".crp").c_str(), FALSE));
  next_pick_ = stem + ".drp";
  Command(kCompressButton);
  EXPECT_EQ(Text(kStatusLine), "Compressed DRP. Ready...");
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(ArchiveCodec(DiskFiles()).ReadCrp(stem + ".crp"), archive);
  EXPECT_EQ(testing_support::FolderListing(folder_w).size(), 2u);
}

// What the shell hands a window when files are dropped on it: a block of
// wide names, which the window releases with DragFinish.
HDROP MakeDrop(const std::vector<std::wstring>& paths) {
  std::wstring names;
  for (const std::wstring& path : paths) names += path + L'\0';
  names += L'\0';
  const size_t size = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GHND, size);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(),
              names.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

std::string Utf8(const std::wstring& wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), size, nullptr, nullptr);
  text.pop_back();
  return text;
}

TEST_F(PackerDialog, DroppedFilesAreWorkedOnOneAfterAnother) {
  const Archive first = testing_support::RandomArchive(5);
  const Archive second = testing_support::RandomArchive(6);
  ArchiveCodec(DiskFiles()).WriteCrp(first, dir_.file("first.crp"));
  ArchiveCodec(DiskFiles()).WriteDrp(second, dir_.file("second.drp"));
  const std::wstring folder = dir_.path().wstring() + L"\\";

  // Letter case of the ending does not matter; an other file is refused.
  SendMessageW(dialog_, WM_DROPFILES,
               reinterpret_cast<WPARAM>(
                   MakeDrop({folder + L"first.crp", folder + L"notes.txt", folder + L"second.DRP"})),
               0);
  EXPECT_TRUE(picker_calls_.empty());
  EXPECT_EQ(ArchiveCodec(DiskFiles()).ReadDrp(dir_.file("first.drp")), first);
  EXPECT_EQ(ArchiveCodec(DiskFiles()).ReadCrp(dir_.file("second.crp")), second);
  EXPECT_EQ(Text(kStatusLine), "Compressed DRP. Ready...");
  EXPECT_EQ(errors_, std::vector<std::string>{"File " + dir_.file("notes.txt") +
                                              " is neither a .crp nor a .drp file"});
}

TEST_F(PackerDialog, FilesGivenOnTheCommandLineRunAsIfPicked) {
  const Archive archive = testing_support::RandomArchive(7);
  ArchiveCodec(DiskFiles()).WriteCrp(archive, dir_.file("given.crp"));
  OpenGivenFiles(dialog_, hooks_, {dir_.file("given.crp"), dir_.file("missing.drp")});
  EXPECT_EQ(ArchiveCodec(DiskFiles()).ReadDrp(dir_.file("given.drp")), archive);
  // The second one failed: its error, and the status keeps its working text.
  EXPECT_EQ(errors_, std::vector<std::string>{"File " + dir_.file("missing.drp") + " couldn't be opened"});
  EXPECT_EQ(Text(kStatusLine), "Compressing DRP...");
}

// This test program carries no manifest, so it runs in the system's own
// code page (1252 under a Western locale), as Packrat does on a Windows that
// ignores its manifest: a name that code page lacks must be refused by name,
// never worked on under its look-alike.
TEST_F(PackerDialog, ANameTheCodePageLacksIsRefusedNotTakenForALookAlike) {
  if (GetACP() == CP_UTF8) GTEST_SKIP() << "the code page is UTF-8: every name fits";
  const std::wstring folder = dir_.path().wstring() + L"\\";
  const std::wstring wide = folder + L"\uff43\uff41\uff52.drp";  // full-width "car.drp"
  ArchiveCodec(DiskFiles()).WriteDrp(testing_support::RandomArchive(8), dir_.file("source.drp"));
  std::filesystem::copy_file(dir_.path() / "source.drp", std::filesystem::path(wide));
  testing_support::WriteWholeFile(dir_.file("car.drp"), "look-alike");
  testing_support::WriteWholeFile(dir_.file("car.crp"), "look-alike");

  SendMessageW(dialog_, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({wide})), 0);
  OpenGivenFiles(dialog_, hooks_, {Utf8(wide)});
  const std::string refusal = "Name " + Utf8(wide) +
                              " can't be used: it has characters that this system's code page lacks"
                              " (Windows 10 version 1903 and later take every name)";
  EXPECT_EQ(errors_, (std::vector<std::string>{refusal, refusal}));
  EXPECT_EQ(testing_support::ReadWholeFile(dir_.file("car.crp")), "look-alike");
  EXPECT_EQ(testing_support::ReadWholeFile(dir_.file("car.drp")), "look-alike");
  EXPECT_FALSE(std::filesystem::exists(folder + L"\uff43\uff41\uff52.crp"));
  EXPECT_EQ(Text(kStatusLine), "Ready...");
}

TEST_F(PackerDialog, ErrorsGoToTheBoxAndLeaveTheWorkingText) {
  const std::string missing = dir_.file("missing.crp");
  next_pick_ = missing;
  Command(kDecompressButton);
  EXPECT_EQ(errors_, std::vector<std::string>{"File " + missing + " couldn't be opened"});
  EXPECT_EQ(Text(kStatusLine), "Decompressing CRP...");

  // A cancelled picker afterwards resets the status line.
  next_pick_.reset();
  Command(kCompressButton);
  EXPECT_EQ(Text(kStatusLine), "Ready...");
  EXPECT_EQ(errors_.size(), 1u);
}

TEST_F(PackerDialog, OnlyWholeCommandValuesStartAnything) {
  next_pick_.reset();
  Command(MAKEWPARAM(kDecompressButton, 1));  // same id, another notification
  EXPECT_TRUE(picker_calls_.empty());
  Command(IDCANCEL);  // what Escape sends: the dialog stays open
  EXPECT_TRUE(IsWindow(dialog_));
  EXPECT_EQ(DrainQuit(), -1);
}

TEST_F(PackerDialog, ExitAndCloseEndTheLoopWithCodeZero) {
  Command(kExitButton);
  EXPECT_FALSE(IsWindow(dialog_));
  EXPECT_EQ(DrainQuit(), 0);

  dialog_ = CreatePackerDialog(GetModuleHandleA(nullptr), hooks_);
  ASSERT_NE(dialog_, nullptr);
  SendMessageA(dialog_, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(dialog_));
  EXPECT_EQ(DrainQuit(), 0);
}

}  // namespace
}  // namespace packrat
