// Parts of the platform layer that are the same on every system.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <random>

#include "platform/platform.h"

namespace platform {

namespace {
MessageHandler& InstalledHandler() {
  static MessageHandler handler;
  return handler;
}
}  // namespace

void ShowSystemMessage(const MessageRequest& request);  // per back end

void ShowMessage(const MessageRequest& request) {
  if (const MessageHandler& handler = InstalledHandler()) {
    handler(request);
    return;
  }
  ShowSystemMessage(request);
}

MessageHandler SetMessageHandler(MessageHandler handler) {
  MessageHandler previous = std::move(InstalledHandler());
  InstalledHandler() = std::move(handler);
  return previous;
}

// ---- Paths -----------------------------------------------------------------

bool IsPathSeparator(char c) { return c == '/' || c == kPathSeparator; }

std::size_t LastPathSeparator(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && !IsPathSeparator(path.back())) path += kPathSeparator;
  path += name;
  return path;
}

std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsPathSeparator(path[i])) {
      pieces.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(path.substr(start));
  return pieces;
}

std::string_view BaseName(std::string_view path) {
  const std::size_t cut = LastPathSeparator(path);
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string_view ParentPath(std::string_view path) {
  const std::size_t cut = LastPathSeparator(path);
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

std::string_view Extension(std::string_view path) {
  const std::string_view name = BaseName(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

std::string_view WithoutExtension(std::string_view path) {
  return path.substr(0, path.size() - Extension(path).size());
}

// ---- Reading files -----------------------------------------------------------

std::string FileError::Reason() const {
  switch (problem) {
    case FileProblem::kNone:
      return {};
    case FileProblem::kMissing:
      return "no such file";
    case FileProblem::kFolder:
      return "a folder";
    case FileProblem::kNotRegular:
      return "not a regular file";
    case FileProblem::kTooLarge:
      return "too large";
    case FileProblem::kNoPermission:
    case FileProblem::kOpenFailed:
    case FileProblem::kReadFailed:
      break;
  }
  return SystemErrorText(system_code);
}

FileContents ReadWholeFile(const std::string& path, std::uint64_t limit) {
  OpenedFile opened = OpenForReading(path);
  if (!opened.file) return {{}, opened.error};
  return ReadWholeFile(*opened.file, limit);
}

FileContents ReadWholeFile(InputFile& file, std::uint64_t limit) {
  FileContents read;
  if (file.Size() > limit) {
    read.error.problem = FileProblem::kTooLarge;
    return read;
  }
  // The told size only reserves room: a file that grew meanwhile is still
  // read to its end, or to one byte past the limit, and one that shrank (or
  // whose size the system does not tell, as for some system files) to its
  // end.
  std::vector<std::uint8_t>& bytes = read.bytes;
  const std::uint64_t most = limit == UINT64_MAX ? limit : limit + 1;
  bytes.reserve(static_cast<std::size_t>(file.Size()) + 1);
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  while (bytes.size() < most) {
    const std::size_t had = bytes.size();
    const std::size_t room = bytes.capacity() > had ? bytes.capacity() - had : kBlock;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(room, most - had));
    bytes.resize(had + want);
    const std::size_t got = file.Read(bytes.data() + had, want);
    bytes.resize(had + got);
    if (got < want) break;
  }
  if (file.SystemError() != 0) {
    read.bytes = {};
    read.error = {FileProblem::kReadFailed, file.SystemError()};
  } else if (bytes.size() > limit) {
    read.bytes = {};
    read.error.problem = FileProblem::kTooLarge;
  }
  return read;
}

std::string RefusedNameMessage(const std::string& utf8_name, const std::string& what) {
  return what + " " + utf8_name +
         " can't be used: it has characters that this system's code page lacks"
         " (Windows 10 version 1903 and later take every name)";
}

bool ReplaceFileContents(const std::string& target, std::span<const std::uint8_t> bytes) {
  const std::unique_ptr<ReplacingFile> file = BeginReplacing(target);
  return file && file->Write(bytes.data(), bytes.size()) && file->Commit();
}

// Eight characters whatever the target is called, so a target name at the
// file system's limit still leaves room; the caller creates it exclusively
// and draws again when the name is taken.
std::string TemporaryFileName() {
  static std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
  std::uint64_t bits = generator();
  std::string name = ".~";
  for (int i = 0; i < 6; ++i, bits >>= 5) name += kDigits[bits & 31];
  return name;
}

bool SameFileName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (std::tolower(ca) != std::tolower(cb)) return false;
  }
  return true;
}

// The rules of the Windows C start-up code: 2n backslashes before a quote give
// n backslashes and the quote toggles quoting; 2n+1 give n and a literal
// quote; backslashes elsewhere are literal; "" inside quotes gives one quote.
std::vector<std::string> SplitWindowsCommandLine(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  const size_t n = line.size();
  while (true) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string word;
    bool quoted = false;
    while (i < n) {
      const char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t slashes = 0;
        while (i < n && line[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < n && line[i] == '"') {
          word.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            word += '"';
            ++i;
          }
        } else {
          word.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          word += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      word += c;
      ++i;
    }
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace platform
