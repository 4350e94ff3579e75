/*
 * Implements the Win32 staging calls: make a folder, write a file that must be new, remove it, and
 * rename a folder. Each returns 0 on success or the GetLastError code, which SystemErrorText turns
 * into a short lowercase phrase. Paths are converted with WidePath and passed to the wide calls.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "platform/new_entries.h"

#include <windows.h>

#include <cctype>

#include "platform/platform.h"
#include "win32_files.h"

namespace platform {

std::string SystemErrorText(int code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_ACCESS_DENIED:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return "permission denied";
    case ERROR_SHARING_VIOLATION:
      return "in use by another program";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "disk full";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "no such file or folder";
    case ERROR_FILENAME_EXCED_RANGE:
      return "name too long";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return "already exists";
    default: {
      char* text = nullptr;
      // The system allocates the buffer, and LocalFree releases it. When no message exists,
      // "system error " followed by the number is used instead.
      const DWORD length = ::FormatMessageA(
          FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
          nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
      std::string words =
          length != 0 && text != nullptr ? std::string(text, length) : "system error " + std::to_string(code);
      if (text != nullptr) ::LocalFree(text);
      // Trailing line breaks, periods and spaces are stripped so the text fits inside a sentence,
      // e.g. "Xyz.\r\n" becomes "xyz".
      while (!words.empty() &&
             (words.back() == '\n' || words.back() == '\r' || words.back() == '.' || words.back() == ' '))
        words.pop_back();
      if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
      return words;
    }
  }
}

void ClearSystemError() { ::SetLastError(0); }

// The wide calls throughout, so a staging folder deep in a long path works.
int MakeFolderExactly(const std::string& path) {
  // A folder that already exists makes CreateDirectoryW fail, and its error code is returned.
  return ::CreateDirectoryW(WidePath(path).c_str(), nullptr) ? 0 : static_cast<int>(::GetLastError());
}

int WriteNewFile(const std::string& path, const void* bytes, std::size_t size) {
  const std::wstring wide = WidePath(path);
  // CREATE_NEW fails if the file exists, and share mode 0 keeps other openers out while it is
  // written.
  const HANDLE handle =
      ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  int error = 0;
  if (!WriteAll(handle, bytes, size)) {
    error = static_cast<int>(::GetLastError());
    // WriteAll can fail without setting an error, leaving GetLastError at 0; the fixed code keeps
    // that case a failure.
    if (error == 0) error = ERROR_WRITE_FAULT;  // a write that made no progress
  }
  // A close error counts only when the writes succeeded; after any error the partial file is
  // deleted.
  if (!::CloseHandle(handle) && error == 0) error = static_cast<int>(::GetLastError());
  if (error != 0) ::DeleteFileW(wide.c_str());
  return error;
}

int RemoveMadeFile(const std::string& path) {
  return ::DeleteFileW(WidePath(path).c_str()) ? 0 : static_cast<int>(::GetLastError());
}

int RenameFolder(const std::string& from, const std::string& to) {
  const std::wstring wide_to = WidePath(to);
  // A folder cannot be renamed over another here: an empty one goes first.
  const DWORD attributes = ::GetFileAttributesW(wide_to.c_str());
  // A non-empty folder makes RemoveDirectoryW fail, and its code is returned before any move is
  // tried.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      !::RemoveDirectoryW(wide_to.c_str())) {
    return static_cast<int>(::GetLastError());
  }
  // Flags 0 means MoveFileExW does not replace an existing file at the target.
  return ::MoveFileExW(WidePath(from).c_str(), wide_to.c_str(), 0) ? 0 : static_cast<int>(::GetLastError());
}

}  // namespace platform
