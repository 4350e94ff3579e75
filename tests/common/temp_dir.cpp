/*
 * Makes a private scratch folder for each test, removes it with everything in it, and reads or
 * writes whole files in one call. The constructor draws random names under the system temporary
 * folder and keeps the first one that `fs::create_directory` actually creates. The destructor
 * first gives the owner back rights across the tree so that `remove_all` can delete read-only
 * entries. The narrow-string read and write calls do the work, and the text and path forms all
 * pass through them. Writing throws on failure, while reading returns empty bytes instead.
 */
#include "common/temp_dir.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#include <process.h>
// The process id is part of the folder name, so runs that happen at the same time draw from
// separate name spaces.
#define ROADFIRE_GETPID _getpid
#else
#include <unistd.h>
#define ROADFIRE_GETPID getpid
#endif

namespace testing_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device seed;
  const fs::path base = fs::temp_directory_path();
  // No dash before a digit: mipmill reads "-5" in its command line as a
  // level count wherever it stands.
  const std::string prefix = "roadfire_test_" + std::to_string(ROADFIRE_GETPID()) + "_";
  // `create_directory` returns false when the name already exists, so a clash just draws another
  // number. Other errors, such as a missing base folder, throw `filesystem_error` from here. After
  // 100 clashes in a row the constructor gives up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = base / (prefix + std::to_string(seed()));
    if (fs::create_directory(path_)) return;
  }
  throw std::runtime_error("cannot create a temporary folder in " + base.string());
}

TempDir::~TempDir() {
  // A destructor must not throw, so every call below uses the `error_code` overload and its result
  // is dropped.
  std::error_code ignored;
  // Read-only files and folders inside would stop the removal (on Windows, and
  // for a test that does not run as root).
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // `fs::permissions` follows links by default, so changing a link would change its target,
    // which may lie outside the folder.
    if (it->is_symlink(ignored)) continue;
    // A folder needs read, write and execute to be listed and emptied. A file only needs write so
    // that it can be unlinked or lose its read-only attribute.
    const fs::perms wanted = it->is_directory(ignored) ? fs::perms::owner_all : fs::perms::owner_write;
    fs::permissions(it->path(), wanted, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

Bytes ReadFileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  // `istreambuf_iterator` copies raw bytes and skips nothing. A stream that failed to open yields
  // an empty range.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing first flushes the buffer, so a failed flush, such as on a full disk, also shows up in
  // the stream state.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + name);
}

std::string ReadWholeFile(const std::string& name) {
  const Bytes bytes = ReadFileBytes(name);
  return std::string(bytes.begin(), bytes.end());
}

void WriteWholeFile(const std::string& name, const std::string& text) {
  WriteFileBytes(name, Bytes(text.begin(), text.end()));
}

Bytes ReadFileBytes(const fs::path& name) { return ReadFileBytes(name.string()); }
void WriteFileBytes(const fs::path& name, const Bytes& bytes) { WriteFileBytes(name.string(), bytes); }
std::string ReadWholeFile(const fs::path& name) { return ReadWholeFile(name.string()); }
void WriteWholeFile(const fs::path& name, const std::string& text) { WriteWholeFile(name.string(), text); }

std::vector<std::string> FolderListing(const fs::path& folder) {
  std::vector<std::string> names;
  // The throwing overload is used, so a missing folder throws instead of listing as empty.
  // Directory order is unspecified, hence the sort.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

Bytes Hex(const std::string& text) {
  Bytes bytes;
  // Spaces are skipped and each other position starts a two-digit pair. For example, "10 FB 00"
  // reads "10" at 0, skips 2, reads "FB" at 3 and "00" at 6, giving {0x10, 0xFB, 0x00}. A pair
  // that does not start with a hex digit makes `stoul` throw `std::invalid_argument`.
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

}  // namespace testing_support
