#include <algorithm>

#include "platform/platform.h"
#include "ptxtool/errors.h"
#include "ptxtool/files.h"

namespace ptxtool {

namespace {

[[noreturn]] void Refuse(const std::string& path, const platform::FileError& error) {
  switch (error.problem) {
    case platform::FileProblem::kMissing:
      throw Refusal(path + ": no such file");
    case platform::FileProblem::kFolder:
      throw Refusal(path + ": a folder, not a file");
    case platform::FileProblem::kTooLarge:
      throw Refusal(path + ": too large (over " + std::to_string(kMaxInputBytes >> 20) +
                    " MiB) to be a texture or picture");
    case platform::FileProblem::kReadFailed:
      throw Refusal(path + ": couldn't be read");
    default:
      throw Refusal(path + ": couldn't be opened");
  }
}

}  // namespace

// Files are found as the file system compares names, so a name given in
// other capitals opens on every system, as it does on Windows.
std::vector<uint8_t> ReadInputPrefix(const std::string& path, size_t limit) {
  const platform::OpenedFile opened = platform::OpenForReading(path);
  if (!opened.file) Refuse(path, opened.error);
  // Read by blocks to the end rather than trusting the length the system
  // tells, and never past `limit`.
  std::vector<uint8_t> bytes;
  constexpr size_t kBlock = size_t{1} << 20;
  while (bytes.size() < limit) {
    const size_t had = bytes.size();
    const size_t want = std::min(kBlock, limit - had);
    bytes.resize(had + want);
    const size_t got = opened.file->Read(bytes.data() + had, want);
    bytes.resize(had + got);
    if (got < want) break;
  }
  if (opened.file->SystemError() != 0)
    Refuse(path, {platform::FileProblem::kReadFailed, opened.file->SystemError()});
  return bytes;
}

std::vector<uint8_t> ReadInputFile(const std::string& path) {
  platform::FileContents read = platform::ReadWholeFile(path, kMaxInputBytes);
  if (read.error) Refuse(path, read.error);
  return std::move(read.bytes);
}

}  // namespace ptxtool
