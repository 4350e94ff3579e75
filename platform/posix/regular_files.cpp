/*
 * Opens, reads and creates files through POSIX calls, and reports failures as short lowercase
 * texts or raw errno codes. OpenRegularFile opens a path read-only without blocking, uses fstat to
 * check that it is a regular file, then turns blocking back on and wraps the descriptor together
 * with the size seen at open. ReadRegularFile builds on it to load a whole file up to a limit.
 * WriteNewFile only creates a file that does not exist yet, and removes it again if a write or the
 * close fails.
 */
#include "platform/regular_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/interrupt.h"

namespace platform {

namespace {

class PosixRegularFile final : public RegularFile {
 public:
  // Takes ownership of fd, which the destructor closes; size is the length fstat reported when the
  // file was opened.
  PosixRegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~PosixRegularFile() override { ::close(fd_); }
  PosixRegularFile(const PosixRegularFile&) = delete;
  PosixRegularFile& operator=(const PosixRegularFile&) = delete;

  std::uint64_t Size() const override { return size_; }

  // The loop is needed because pread may return fewer bytes than asked. For count 10 and a first
  // read of 6, the next pass reads 4 bytes at offset+6 into the buffer 6 bytes further on.
  bool ReadAt(std::uint64_t offset, void* destination, std::size_t count, std::string& reason) override {
    auto* at = static_cast<char*>(destination);
    while (count > 0) {
      const ssize_t got = ::pread(fd_, at, count, static_cast<off_t>(offset));
      // EINTR is retried only while no interrupt is recorded; otherwise it falls through as an
      // error whose reason is "interrupted".
      if (got < 0 && errno == EINTR && !Interrupted()) continue;
      if (got < 0) {
        reason = SystemErrorText(errno);
        return false;
      }
      // End of file before count bytes were read means the file shrank after it was opened.
      if (got == 0) {
        reason = "the file is shorter than it was";
        return false;
      }
      at += got;
      offset += static_cast<std::uint64_t>(got);
      count -= static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

}  // namespace

std::string SystemErrorText(int code) {
  switch (code) {
    case EACCES:
    case EPERM:
      return "permission denied";
    case ENOSPC:
      return "disk full";
#ifdef EDQUOT
    case EDQUOT:
      return "disk quota exceeded";
#endif
    case EFBIG:
      return "file too large for this system";
    case EROFS:
      return "read-only file system";
    case ENOENT:
      return "no such file or folder";
    case ENAMETOOLONG:
      return "name too long";
    case EIO:
      return "input/output error";
    case EINTR:
      return "interrupted";
    default: {
      std::string text = std::strerror(code);
      // The first letter is lowercased to match the fixed texts above.
      if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
      return text;
    }
  }
}

std::unique_ptr<RegularFile> OpenRegularFile(const std::string& path, ReadFailure& failure,
                                             std::string& reason) {
  // Non-blocking, so that a FIFO without a writer opens at once and can be
  // told from a file; no controlling terminal from a terminal device.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // ENOTDIR means a component of the path is not a folder, so the path is reported as missing
    // rather than as a system failure.
    failure = error == ENOENT || error == ENOTDIR ? ReadFailure::kMissing : ReadFailure::kSystem;
    reason = SystemErrorText(error);
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    failure = ReadFailure::kSystem;
    reason = SystemErrorText(errno);
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    // On this path reason is left untouched; only failure tells why.
    failure = S_ISDIR(info.st_mode) ? ReadFailure::kFolder : ReadFailure::kNotAFile;
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  failure = ReadFailure::kNone;
  return std::make_unique<PosixRegularFile>(fd, static_cast<std::uint64_t>(info.st_size));
}

WholeFile ReadRegularFile(const std::string& path, std::uint64_t limit) {
  WholeFile whole;
  const std::unique_ptr<RegularFile> file = OpenRegularFile(path, whole.failure, whole.reason);
  if (!file) return whole;
  // The size check comes before the buffer is allocated. A size equal to limit is accepted.
  if (file->Size() > limit) {
    whole.failure = ReadFailure::kTooLarge;
    return whole;
  }
  whole.bytes.resize(static_cast<std::size_t>(file->Size()));
  // An empty file skips ReadAt and comes back with no bytes and failure kNone.
  if (!whole.bytes.empty() && !file->ReadAt(0, whole.bytes.data(), whole.bytes.size(), whole.reason)) {
    // On a failed read the buffer is emptied, so the caller never gets a partial file.
    whole.bytes.clear();
    whole.failure = ReadFailure::kSystem;
  }
  return whole;
}

void ClearSystemError() { errno = 0; }

// Returns 0 or errno; a folder that already exists gives EEXIST, not success.
int MakeFolderExactly(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

int WriteNewFile(const std::string& path, const void* bytes, std::size_t size) {
  // O_EXCL fails with EEXIST if the path exists, and O_NOFOLLOW refuses a symbolic link as the
  // last component.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  const auto* at = static_cast<const char*>(bytes);
  int error = 0;
  while (size > 0) {
    const ssize_t put = ::write(fd, at, size);
    if (put < 0 && errno == EINTR && !Interrupted()) continue;
    if (put < 0) {
      error = errno;
      break;
    }
    at += put;
    size -= static_cast<std::size_t>(put);
  }
  // A close error is reported only if no write error came first.
  if (::close(fd) != 0 && error == 0) error = errno;
  // After any error the half-written file is removed.
  if (error != 0) ::unlink(path.c_str());
  return error;
}

int RemoveMadeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int RenameFolder(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace platform
