#include "packrat/ui/dialog.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "packrat/ui/commands.h"
#include "platform/platform.h"

namespace packrat {

namespace {

// The commands' texts (names as the file calls take them) in UTF-8, the
// form the error box is given: the same bytes where the code page is UTF-8.
std::string Utf8FromCodePage(const std::string& text) {
  if (text.empty() || GetACP() == CP_UTF8) return text;
  const int length = static_cast<int>(text.size());
  const int wide_length = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (wide_length <= 0) return text;
  std::wstring wide(static_cast<size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), wide_length);
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return text;
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

// The status line as the commands see it: every change is painted at once,
// because a running command keeps the message loop from painting later.
class DialogReporter final : public CommandReporter {
 public:
  DialogReporter(HWND dialog, const DialogHooks& hooks) : dialog_(dialog), hooks_(hooks) {}

  void ShowStatus(const std::string& text) override { SetStatus(dialog_, text.c_str()); }
  void ShowError(const std::string& text) override { hooks_.show_error(dialog_, Utf8FromCodePage(text)); }

  static void SetStatus(HWND dialog, const char* text) {
    SetDlgItemTextA(dialog, kStatusLine, text);
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }

 private:
  HWND dialog_;
  const DialogHooks& hooks_;
};

std::string Utf8FromWide(const wchar_t* wide, int length) {
  if (length <= 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), size, nullptr, nullptr);
  return text;
}

// Deep folders are common; the picker may return paths well past MAX_PATH.
constexpr DWORD kPathBufferSize = 32768;

// The refusal of a name that the program's code page cannot hold, shown in
// the error box: better than working on the look-alike the system offers.
void RefuseName(HWND dialog, const DialogHooks& hooks, const std::string& utf8_name) {
  hooks.show_error(dialog, platform::RefusedNameMessage(utf8_name));
}

// The picker is asked in wide characters: its 8-bit form would hand back a
// look-alike for a name the code page lacks (where the system ignores the
// program's manifest), and the command would then open some other file.
std::optional<std::string> ShowSystemPicker(HWND owner, PickerKind kind) {
  std::vector<wchar_t> path(kPathBufferSize, L'\0');
  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = owner;
  request.hInstance = GetModuleHandleW(nullptr);
  request.lpstrFile = path.data();
  request.nMaxFile = kPathBufferSize;
  request.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;  // 6148
  BOOL chosen;
  if (kind == PickerKind::kUnpack) {
    request.lpstrFilter = L"Roadfire CRP Files (*.crp)\0*.crp\0";
    request.lpstrTitle = L"Select CRP to decompress";
    chosen = GetOpenFileNameW(&request);
  } else {
    request.lpstrFilter = L"Roadfire DRP Files (*.drp)\0*.drp\0";
    request.lpstrTitle = L"Select DRP to compress";
    chosen = GetSaveFileNameW(&request);
  }
  if (!chosen) return std::nullopt;
  const std::string utf8 = Utf8FromWide(path.data(), static_cast<int>(wcslen(path.data())));
  std::optional<std::string> name = platform::NameFromUtf8(utf8);
  if (!name) {
    platform::ShowMessage(
        {"", platform::RefusedNameMessage(utf8), platform::MessageIcon::kError, owner, true});
  }
  return name;
}

void RunFlow(HWND dialog, const DialogHooks& hooks, PickerKind kind) {
  const std::optional<std::string> path = hooks.pick_file(dialog, kind);
  if (!path) {
    DialogReporter::SetStatus(dialog, status::kReady);
    return;
  }
  DialogReporter reporter(dialog, hooks);
  if (kind == PickerKind::kUnpack) {
    UnpackArchive(*path, reporter);
  } else {
    PackArchive(*path, reporter);
  }
}

bool EndsWithIgnoringCase(const std::string& text, const char* ending) {
  const size_t length = std::strlen(ending);
  if (text.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[text.size() - length + i]);
    if (std::tolower(c) != static_cast<unsigned char>(ending[i])) return false;
  }
  return true;
}

// A file given on the command line or dropped on the dialog: the command
// its ending asks for, as if it had been picked.
void RunGivenFile(HWND dialog, const DialogHooks& hooks, const std::string& utf8_path) {
  const std::optional<std::string> path = platform::NameFromUtf8(utf8_path);
  if (!path) return RefuseName(dialog, hooks, utf8_path);
  DialogReporter reporter(dialog, hooks);
  if (EndsWithIgnoringCase(*path, ".crp")) {
    UnpackArchive(*path, reporter);
  } else if (EndsWithIgnoringCase(*path, ".drp")) {
    PackArchive(*path, reporter);
  } else {
    hooks.show_error(dialog, "File " + utf8_path + " is neither a .crp nor a .drp file");
  }
}

// Dropped files, one after another in the order the shell lists them. The
// names are read wide, for the same reason as the picker's.
void RunDroppedFiles(HWND dialog, const DialogHooks& hooks, HDROP drop) {
  std::vector<std::string> paths;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::vector<wchar_t> name(static_cast<size_t>(length) + 1, L'\0');
    DragQueryFileW(drop, i, name.data(), length + 1);
    paths.push_back(Utf8FromWide(name.data(), static_cast<int>(length)));
  }
  // Released before the commands run: they may take long, and the shell's
  // memory is not needed for them.
  DragFinish(drop);
  for (const std::string& path : paths) RunGivenFile(dialog, hooks, path);
}

INT_PTR CALLBACK PackerDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, GWLP_USERDATA, lparam);
      SetDlgItemTextA(dialog, kStatusLine, status::kReady);
      DragAcceptFiles(dialog, TRUE);
      return TRUE;
    case WM_DROPFILES: {
      const auto* hooks = reinterpret_cast<const DialogHooks*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
      RunDroppedFiles(dialog, *hooks, reinterpret_cast<HDROP>(wparam));
      return TRUE;
    }
    case WM_COMMAND: {
      // Compared as a whole: only a button's click notification starts a command.
      const auto* hooks = reinterpret_cast<const DialogHooks*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
      if (wparam == kDecompressButton) {
        RunFlow(dialog, *hooks, PickerKind::kUnpack);
        return TRUE;
      }
      if (wparam == kCompressButton) {
        RunFlow(dialog, *hooks, PickerKind::kPack);
        return TRUE;
      }
      if (wparam == kExitButton) {
        DestroyWindow(dialog);
        return TRUE;
      }
      return FALSE;  // Escape's Cancel command included: the dialog stays open
    }
    case WM_CLOSE:
      DestroyWindow(dialog);
      return TRUE;
    case WM_DESTROY:
      PostQuitMessage(0);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

DialogHooks SystemDialogHooks() {
  return {ShowSystemPicker, [](HWND owner, const std::string& text) {
            platform::ShowMessage({"", text, platform::MessageIcon::kError, owner, true});
          }};
}

void OpenGivenFiles(HWND dialog, const DialogHooks& hooks, const std::vector<std::string>& utf8_paths) {
  for (const std::string& path : utf8_paths) RunGivenFile(dialog, hooks, path);
}

HWND CreatePackerDialog(HINSTANCE instance, const DialogHooks& hooks) {
  return CreateDialogParamA(instance, MAKEINTRESOURCEA(kPackerDialogTemplate), nullptr, PackerDialogProc,
                            reinterpret_cast<LPARAM>(&hooks));
}

int RunPackrat(HINSTANCE instance, int show_mode) {
  // The manifest asks for the current common controls; loading them here
  // makes the dialog's buttons the themed ones.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  const DialogHooks hooks = SystemDialogHooks();
  HWND dialog = CreatePackerDialog(instance, hooks);
  if (dialog == nullptr) return 0;
  ShowWindow(dialog, show_mode);
  // Files it was started with ("Open with", a file dropped on the program's
  // icon) are worked on at once, the dialog showing their progress.
  OpenGivenFiles(dialog, hooks, platform::ArgumentsAsGiven(0, nullptr));
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageA(dialog, &message)) {
      // Windows of the thread other than the dialog (the system's helpers
      // behind the pickers) still get their messages.
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  return static_cast<int>(message.wParam);
}

}  // namespace packrat
