// Reading files that must be plain files, and making new files and folders
// under a folder the program has just made itself.
//
// A name given by the user may lead to a device, a pipe or a socket. Opening
// such a thing can wait for ever (a FIFO without a writer) and reading it may
// never end (/dev/zero), so these calls find out what the name leads to
// without waiting and read only a regular file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class ReadFailure {
  kNone,
  kMissing,   // nothing of that name
  kFolder,    // a folder
  kNotAFile,  // a device, pipe or socket
  kTooLarge,  // longer than the caller's limit
  kSystem,    // the system refused: see `reason`
};

// A regular file open for reading at any position.
class RegularFile {
 public:
  virtual ~RegularFile() = default;
  virtual std::uint64_t Size() const = 0;
  // Reads exactly `count` bytes from `offset`. False when they are not all
  // there or the system fails; `reason` then says why.
  virtual bool ReadAt(std::uint64_t offset, void* destination, std::size_t count, std::string& reason) = 0;
};

// nullptr with `failure` (and `reason` for kSystem) when `path` is not a
// regular file this user may read. Never waits for a pipe or a device.
std::unique_ptr<RegularFile> OpenRegularFile(const std::string& path, ReadFailure& failure,
                                             std::string& reason);

struct WholeFile {
  std::vector<std::uint8_t> bytes;
  ReadFailure failure = ReadFailure::kNone;
  std::string reason;  // kSystem: the system's words
};

// The whole of a regular file of at most `limit` bytes; a longer one is
// refused (kTooLarge) without being read.
WholeFile ReadRegularFile(const std::string& path, std::uint64_t limit);

// The system's words for an error code (errno on POSIX, GetLastError on
// Windows), short and in lower case: "permission denied", "disk full".
std::string SystemErrorText(int code);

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
