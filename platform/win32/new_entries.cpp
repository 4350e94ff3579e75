#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "platform/new_entries.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

#include "platform/platform.h"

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
      const DWORD length = ::FormatMessageA(
          FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
          nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
      std::string words =
          length != 0 && text != nullptr ? std::string(text, length) : "system error " + std::to_string(code);
      if (text != nullptr) ::LocalFree(text);
      while (!words.empty() &&
             (words.back() == '\n' || words.back() == '\r' || words.back() == '.' || words.back() == ' '))
        words.pop_back();
      if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
      return words;
    }
  }
}

void ClearSystemError() { ::SetLastError(0); }

int MakeFolderExactly(const std::string& path) {
  return ::CreateDirectoryA(path.c_str(), nullptr) ? 0 : static_cast<int>(::GetLastError());
}

int WriteNewFile(const std::string& path, const void* bytes, std::size_t size) {
  const HANDLE handle =
      ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  const auto* at = static_cast<const char*>(bytes);
  int error = 0;
  while (size > 0) {
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::WriteFile(handle, at, want, &put, nullptr)) {
      error = static_cast<int>(::GetLastError());
      break;
    }
    at += put;
    size -= put;
  }
  if (!::CloseHandle(handle) && error == 0) error = static_cast<int>(::GetLastError());
  if (error != 0) ::DeleteFileA(path.c_str());
  return error;
}

int RemoveMadeFile(const std::string& path) {
  return ::DeleteFileA(path.c_str()) ? 0 : static_cast<int>(::GetLastError());
}

int RenameFolder(const std::string& from, const std::string& to) {
  // A folder cannot be renamed over another here: an empty one goes first.
  const DWORD attributes = ::GetFileAttributesA(to.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      !::RemoveDirectoryA(to.c_str())) {
    return static_cast<int>(::GetLastError());
  }
  return ::MoveFileExA(from.c_str(), to.c_str(), 0) ? 0 : static_cast<int>(::GetLastError());
}

}  // namespace platform
