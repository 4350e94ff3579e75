// Making new files and folders under a folder the program has just made
// itself, exactly under the names given (no matching of letter case), and
// taking them away again when the work is given up.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Clears the code LastSystemError gives, so that a failure that leaves none
// is not blamed on an older one.
void ClearSystemError();

// Makes one folder under the exact name given, without matching names that
// differ in letter case: for folders inside one the program has just made.
// 0, or the system's error code.
int MakeFolderExactly(const std::string& path);

// Makes a file that does not exist yet and writes `bytes` into it; a file
// already there is not touched. 0, or the system's error code (then no file
// is left).
int WriteNewFile(const std::string& path, const void* bytes, std::size_t size);

// Removes a file this program made. 0, or the system's error code.
int RemoveMadeFile(const std::string& path);

// Gives folder `from` the name `to`, in the same folder; `to` may be an
// empty folder, which it replaces. 0, or the system's error code.
int RenameFolder(const std::string& from, const std::string& to);

}  // namespace platform
