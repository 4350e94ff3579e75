/*
 * POSIX forms of these calls: each returns 0 or the errno read right after the failing system
 * call, before anything else can change it.
 */
#include "platform/new_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/interrupt.h"
#include "platform/platform.h"

namespace platform {

// Common codes get fixed phrases; any other takes strerror's text with only its first letter
// lowered.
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
      if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
      return text;
    }
  }
}

void ClearSystemError() { errno = 0; }

int MakeFolderExactly(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

int WriteNewFile(const std::string& path, const void* bytes, std::size_t size) {
  // O_EXCL makes an existing name, even a dangling link, fail with EEXIST, so nothing already
  // there is touched.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  const auto* at = static_cast<const char*>(bytes);
  int error = 0;
  while (size > 0) {
    const ssize_t put = ::write(fd, at, size);
    // A write cut short by a signal is retried, unless an interrupt was recorded: then EINTR ends
    // the file and it is removed.
    if (put < 0 && errno == EINTR && !Interrupted()) continue;
    if (put < 0) {
      error = errno;
      break;
    }
    at += put;
    size -= static_cast<std::size_t>(put);
  }
  // A close failure counts only when the writes succeeded, so the first cause is the one returned.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(path.c_str());
  return error;
}

int RemoveMadeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int RenameFolder(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace platform
