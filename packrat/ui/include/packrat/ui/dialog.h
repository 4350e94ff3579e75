// Packrat's window: one modeless dialog with Decompress, Compress and Exit
// buttons and a read-only status line, over the archive commands.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace packrat {

inline constexpr int kPackerDialogTemplate = 101;
inline constexpr int kDecompressButton = 1000;
inline constexpr int kCompressButton = 1001;
inline constexpr int kExitButton = 1002;
inline constexpr int kStatusLine = 1003;

enum class PickerKind { kUnpack, kPack };

// What the dialog asks of the system, replaceable so tests can drive it
// without a real file picker or a box that waits for a user.
struct DialogHooks {
  // Returns the chosen path, in the program's code page, or nothing when the
  // picker was cancelled or failed (or the name was refused).
  std::function<std::optional<std::string>(HWND owner, PickerKind kind)> pick_file;
  // Shows an error; the text is UTF-8, so it can name a file that the
  // program's code page cannot hold.
  std::function<void(HWND owner, const std::string& text)> show_error;
};

DialogHooks SystemDialogHooks();

// Creates the (hidden) dialog from its template. `hooks` must outlive it.
HWND CreatePackerDialog(HINSTANCE instance, const DialogHooks& hooks);

// Works on each file in turn as if it had been picked: Decompress for a name
// ending in .crp, Compress for .drp (letter case aside), an error for any
// other, a refusal for a name the program's code page cannot hold. Paths in
// UTF-8. Files dropped on the dialog go the same way.
void OpenGivenFiles(HWND dialog, const DialogHooks& hooks, const std::vector<std::string>& utf8_paths);

// The whole program: create, show, run the message loop; the exit code;
// files on its command line are opened once the dialog shows.
int RunPackrat(HINSTANCE instance, int show_mode);

}  // namespace packrat

#endif
