// What the Win32 back end's files share: the wide form of a path, and a
// write that goes on until every byte is written.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <string>

namespace platform {

// A path as the wide file calls take it. The 8-bit calls would do the same
// conversion, but some systems (Wine among them) cut them off at 260
// characters; the wide ones reach as far as the system allows. A path that
// is no text of the code page becomes empty, which names no file.
std::wstring WidePath(const std::string& path);

// False when a write fails or makes no progress.
bool WriteAll(HANDLE handle, const void* bytes, std::size_t count);

}  // namespace platform
