// A private folder per test, and whole files read and written in one call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, named after this
// process and a random number and made with a call that fails on an existing
// name, so two runs at once (or two tests of one run) never share one. It is
// removed with everything in it, read-only entries included, at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `relative` inside the folder, as a string ("a/b.bin" may name a sub-folder).
  std::string file(const std::string& relative) const { return (path_ / relative).string(); }

 private:
  std::filesystem::path path_;
};

// The whole file; empty when it cannot be read.
Bytes ReadFileBytes(const std::string& name);
// Replaces the file's content; a failed write throws, so a fixture never
// goes missing unnoticed.
void WriteFileBytes(const std::string& name, const Bytes& bytes);

// The same, as text, for tests that compare whole files with strings.
std::string ReadWholeFile(const std::string& name);
void WriteWholeFile(const std::string& name, const std::string& text);

// The same for path objects. The narrow forms above open a narrow name as
// the system's own calls take it (on Windows, in the ANSI code page).
Bytes ReadFileBytes(const std::filesystem::path& name);
void WriteFileBytes(const std::filesystem::path& name, const Bytes& bytes);
std::string ReadWholeFile(const std::filesystem::path& name);
void WriteWholeFile(const std::filesystem::path& name, const std::string& text);

// The names in a folder, sorted: a failed write must leave no temporary behind.
std::vector<std::string> FolderListing(const std::filesystem::path& folder);

// Parses "10 FB 00" into bytes.
Bytes Hex(const std::string& text);

// What a program file's name ends in on the system this build targets.
#ifdef _WIN32
inline constexpr const char* kExeSuffix = ".exe";
#else
inline constexpr const char* kExeSuffix = "";
#endif

}  // namespace testing_support
