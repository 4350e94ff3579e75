#include "packrat/ui/explorer.h"

#include <bytes/bytes.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <span>
#include <vector>

#include "manifest.h"
#include "packrat/archive/codec.h"
#include "packrat/archive/error.h"
#include "packrat/archive/image_listing.h"
#include "packrat/archive/image_records.h"
#include "packrat/archive/lz.h"
#include "packrat/ui/disk_files.h"
#include "platform/interrupt.h"
#include "platform/new_entries.h"
#include "platform/platform.h"
#include "printable.h"

namespace packrat {

namespace {

using Bytes = std::vector<std::uint8_t>;
using manifest::Hex32;

bool EndsWithIgnoringCase(const std::string& name, const std::string& ending) {
  return name.size() >= ending.size() &&
         platform::SameFileName(std::string_view(name).substr(name.size() - ending.size()), ending);
}

bool IsDrpName(const std::string& name) { return EndsWithIgnoringCase(name, ".drp"); }

// Stops an operation between two steps once the user has interrupted it;
// unwinding then takes away what it had made.
void StopIfInterrupted() {
  if (platform::Interrupted()) throw ArchiveError(kInterruptedText);
}

// Why a file could not be read, in the words a refusal ends with.
std::string ReadProblem(const platform::FileError& error) {
  switch (error.problem) {
    case platform::FileProblem::kMissing:
      return "no such file or folder";
    case platform::FileProblem::kFolder:
      return "it is a folder";
    case platform::FileProblem::kNotRegular:
      return "it is not a regular file but a device, a pipe or a socket";
    case platform::FileProblem::kTooLarge:
      return "it is too large";
    default:
      return error.system_code == 0 ? "unknown error" : platform::SystemErrorText(error.system_code);
  }
}

std::string Counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  // A chunk is below 16 MiB, well inside what one call takes.
  return static_cast<std::uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

// ---- Archives opened for reading -------------------------------------------

// An archive whose descriptors are in memory and whose blocks are read one
// at a time: a compressed archive is expanded in memory (its image is below
// 16 MiB), a bare image is read from its file where each block lies, so
// even an image of gigabytes takes little memory to list or take apart.
class OpenedArchive {
 public:
  explicit OpenedArchive(const std::string& file) : name_(file), shown_(Printable(file)) {
    platform::OpenedFile opened = platform::OpenForReading(file);
    if (!opened.file)
      throw ArchiveError(texts::FileCouldNotBeOpened(shown_) + ": " + ReadProblem(opened.error));
    file_ = std::move(opened.file);
    file_size_ = file_->Size();
    if (file_size_ < kRecordSize) throw ArchiveError(texts::FileHasInvalidSize(shown_));
    drp_ = IsDrpName(file);
    std::uint8_t start[2];
    Read(0, start, sizeof start);
    compressed_ = !drp_ && start[0] == kLzMagic0 && start[1] == kLzMagic1;
    if (compressed_) {
      // Each operation of a stream gives at least as many bytes as it takes
      // less one in four, so no stream of a 16 MiB image is even twice as
      // long: what lies further is never read.
      const std::size_t take = static_cast<std::size_t>(
          std::min<std::uint64_t>(file_size_, 2 * std::uint64_t{kLzMaxImageSize} + 64));
      Bytes bytes(take);
      Read(0, bytes.data(), bytes.size());
      image_size_ = bytes::LoadBe24(bytes.data() + 2);
      archive_ = ArchiveCodec().ReadCrpBytes(bytes, shown_);
      file_.reset();
      return;
    }
    image_size_ = file_size_;
    FileImage image(*this);
    ImageListing listing = ListImage(image);
    archive_ = std::move(listing.archive);
    places_ = std::move(listing.places);
  }

  const Archive& archive() const { return archive_; }
  bool compressed() const { return compressed_; }
  bool drp() const { return drp_; }
  std::uint64_t file_size() const { return file_size_; }
  std::uint64_t image_size() const { return image_size_; }

  // The bytes of the `n`th chunk in chunk order, valid until the next call.
  std::span<const std::uint8_t> Data(std::size_t n, const Chunk& chunk) {
    if (chunk.data) return *chunk.data;
    if (chunk.length == 0) return {};
    buffer_.resize(chunk.length);
    Read(places_[n], buffer_.data(), buffer_.size());
    return buffer_;
  }

 private:
  class FileImage final : public ImageReader {
   public:
    explicit FileImage(OpenedArchive& owner) : owner_(owner) {}
    std::uint64_t Size() const override { return owner_.file_size_; }
    void Read(std::uint64_t offset, std::uint8_t* destination, std::size_t count) override {
      owner_.Read(offset, destination, count);
    }

   private:
    OpenedArchive& owner_;
  };

  void Read(std::uint64_t offset, std::uint8_t* destination, std::size_t count) {
    if (!file_->ReadAt(offset, destination, count)) {
      const int code = file_->SystemError();
      throw ArchiveError("File " + shown_ + " couldn't be read: " +
                         (code != 0 ? platform::SystemErrorText(code) : "the file is shorter than it was"));
    }
  }

  std::string name_;
  std::string shown_;
  std::unique_ptr<platform::InputFile> file_;
  std::uint64_t file_size_ = 0;
  std::uint64_t image_size_ = 0;
  bool drp_ = false;
  bool compressed_ = false;
  Archive archive_;
  std::vector<std::uint64_t> places_;
  Bytes buffer_;
};

std::string ChunkText(const Chunk& chunk) {
  return "id " + Hex32(chunk.id) + ", param " + Hex32(chunk.param) + ", tag " + std::to_string(chunk.tag) +
         ", length " + std::to_string(chunk.length);
}

// ---- Files of an extracted archive ---------------------------------------

// Zero-padded to at least `width` digits, wider for counts that need it, so
// the files of one folder sort in archive order.
std::string Padded(std::size_t value, std::size_t width) {
  std::string digits = std::to_string(value);
  return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

std::size_t WidthFor(std::size_t count, std::size_t least) {
  return std::max(least, std::to_string(count == 0 ? 0 : count - 1).size());
}

// articles/AAA/PP-IIIIIIII.bin and entries/EE-IIIIIIII.bin: the index makes
// every name unique even where ids repeat, the id (hexadecimal, as `list`
// and the manifest write it) tells the chunk at a glance.
std::vector<std::string> ChunkFileNames(const Archive& archive) {
  const std::size_t article_width = WidthFor(archive.articles ? archive.articles->size() : 0, 3);
  const std::size_t entry_width = WidthFor(archive.entries ? archive.entries->size() : 0, 2);
  std::vector<std::string> names;
  manifest::ForEachChunk(archive, [&](const Chunk& chunk, long long article, std::size_t index) {
    const std::string id = Hex32(chunk.id).substr(2);
    if (article < 0) {
      names.push_back("entries/" + Padded(index, entry_width) + "-" + id + ".bin");
    } else {
      const Article& owner = (*archive.articles)[static_cast<std::size_t>(article)];
      names.push_back("articles/" + Padded(static_cast<std::size_t>(article), article_width) + "/" +
                      Padded(index, WidthFor(owner.parts->size(), 2)) + "-" + id + ".bin");
    }
  });
  return names;
}

// Everything an extraction made, taken away again unless it finished: a
// refused, failed or interrupted extraction leaves the disk as it found it.
class MadeEntries {
 public:
  MadeEntries() = default;
  MadeEntries(const MadeEntries&) = delete;
  MadeEntries& operator=(const MadeEntries&) = delete;
  ~MadeEntries() {
    if (kept_) return;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      if (it->folder) {
        platform::RemoveEmptyFolder(it->path);
      } else {
        platform::RemoveMadeFile(it->path);
      }
    }
  }
  void Folder(const std::string& path) { made_.push_back({path, true}); }
  void File(const std::string& path) { made_.push_back({path, false}); }
  void Keep() { kept_ = true; }

 private:
  struct Made {
    std::string path;
    bool folder;
  };
  std::vector<Made> made_;
  bool kept_ = false;
};

// The folder to extract into: checked, not made; the spelling to use.
std::string CheckTarget(const std::string& folder) {
  if (folder.empty()) throw ArchiveError("No folder specified");
  const std::string shown = Printable(folder);
  switch (platform::FindEntry(folder)) {
    case platform::EntryKind::kFile:
      throw ArchiveError("Folder " + shown + " can't be made: a file has that name");
    case platform::EntryKind::kFolder:
      // A linked folder is not listed, so its content cannot be told.
      if (platform::IsLink(folder))
        throw ArchiveError("Folder " + shown + " is a link; give the folder it leads to");
      if (!platform::ListFolder(folder).empty())
        throw ArchiveError("Folder " + shown + " is not empty; extract into a new or an empty folder");
      return platform::LongPathName(folder).value_or(folder);
    case platform::EntryKind::kMissing:
      break;
  }
  return folder;
}

// A new folder beside `target` named after it, "<name>.extracting-<6
// letters or digits>": an extraction fills it and gives it the target's name
// only once it is complete, so a stopped one never leaves a half folder of
// that name, and what a killed one leaves is easy to recognise.
std::string MakeStagingFolder(const std::string& target, MadeEntries& made) {
  std::string base = target;
  while (base.size() > 1 && platform::IsPathSeparator(base.back())) base.pop_back();
  static std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
  int error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t bits = generator();
    std::string staging = base + kStagingMarker;
    for (int i = 0; i < 6; ++i, bits >>= 5) staging += kDigits[bits & 31];
    error = platform::MakeFolderExactly(staging);
    if (error == 0) {
      made.Folder(staging);
      return staging;
    }
    if (platform::FindEntry(staging) == platform::EntryKind::kMissing) break;  // not a clash of names
  }
  throw ArchiveError("Folder " + Printable(target) +
                     " couldn't be created: " + platform::SystemErrorText(error));
}

// ---- Building ------------------------------------------------------------

[[noreturn]] void Refuse(const manifest::ChunkFile& file, const std::string& problem) {
  throw ArchiveError(manifest::Problem(file.line, file.column, file.Where(), problem));
}

// Reads one chunk's file into the chunk. The path has passed the manifest's
// checks (relative, no ".."); what is left is the disk: a link anywhere on
// the way could lead out of the folder, so none is followed.
void LoadChunk(const std::string& root, const manifest::ChunkFile& file, Chunk& chunk) {
  std::string path = root;
  std::string shown;
  const std::string shown_path = Printable(file.path);
  for (const std::string& name : manifest::PathNames(file.path)) {
    // The manifest is UTF-8; the disk may spell names in another code page.
    const std::optional<std::string> spelt = platform::NameFromUtf8(name);
    if (!spelt)
      Refuse(file,
             shown_path + ": the name \"" + Printable(name) + "\" can't be spelt in this system's code page");
    path = platform::JoinPath(path, *spelt);
    shown += (shown.empty() ? "" : "/") + Printable(name);
    if (platform::IsLink(path)) {
      Refuse(file, (shown == shown_path ? shown_path : shown_path + ": " + shown) +
                       " is a link, which could lead out of the folder");
    }
  }
  platform::FileContents read =
      platform::ReadWholeFile(platform::LongPathName(path).value_or(path), kMaxChunkLength);
  switch (read.error.problem) {
    case platform::FileProblem::kNone:
      break;
    case platform::FileProblem::kMissing:
      Refuse(file, shown_path + " doesn't exist");
    case platform::FileProblem::kFolder:
      Refuse(file, shown_path + " is a folder, not a file");
    case platform::FileProblem::kNotRegular:
      Refuse(file, shown_path + " is not a regular file but a device, a pipe or a socket");
    case platform::FileProblem::kTooLarge:
      Refuse(file,
             shown_path + " is longer than a chunk can be (" + std::to_string(kMaxChunkLength) + " bytes)");
    case platform::FileProblem::kNoPermission:
    case platform::FileProblem::kOpenFailed:
    case platform::FileProblem::kReadFailed:
      Refuse(file, shown_path + " couldn't be read: " + ReadProblem(read.error));
  }
  chunk.length = static_cast<std::uint32_t>(read.bytes.size());
  if (!read.bytes.empty()) chunk.data = std::move(read.bytes);
}

// The manifest and every chunk file of an extracted folder, as a model.
manifest::Manifest LoadFolder(const std::string& folder) {
  const std::string shown = Printable(folder);
  switch (platform::FindEntry(folder)) {
    case platform::EntryKind::kMissing:
      throw ArchiveError("Folder " + shown + " couldn't be opened: no such file or folder");
    case platform::EntryKind::kFile:
      throw ArchiveError("Folder " + shown + " couldn't be opened: it is a file");
    case platform::EntryKind::kFolder:
      break;
  }
  const std::string root = platform::LongPathName(folder).value_or(folder);
  const std::string manifest_path = platform::JoinPath(root, manifest::kFileName);
  const platform::FileContents text = platform::ReadWholeFile(
      platform::LongPathName(manifest_path).value_or(manifest_path), manifest::kMaxSize);
  const std::string shown_manifest = platform::JoinPath(shown, manifest::kFileName);
  if (text.error.problem == platform::FileProblem::kTooLarge) {
    throw ArchiveError("File " + shown_manifest + " is larger than " +
                       std::to_string(manifest::kMaxSize >> 20) + " MiB, far more than any manifest");
  }
  if (text.error)
    throw ArchiveError(texts::FileCouldNotBeOpened(shown_manifest) + ": " + ReadProblem(text.error));
  manifest::Manifest read =
      manifest::Read(std::string_view(reinterpret_cast<const char*>(text.bytes.data()), text.bytes.size()));
  std::size_t next = 0;
  manifest::ForEachChunk(read.archive, [&](Chunk& chunk, long long, std::size_t) {
    StopIfInterrupted();
    LoadChunk(root, read.files[next++], chunk);
  });
  return read;
}

// The system's words for the failure just seen, when it left any.
std::string LastReason() {
  const int code = platform::LastSystemError();
  return code == 0 ? std::string() : platform::SystemErrorText(code);
}

// The engine's outputs through the platform's safe replace, noting why a
// write failed and failing at once when the user interrupts.
class ReportingFiles final : public FileAccess {
 public:
  std::unique_ptr<SourceFile> Open(const std::string& file_name) const override {
    return DiskFiles().Open(file_name);
  }
  std::unique_ptr<OutputFile> Begin(const std::string& file_name) const override {
    platform::ClearSystemError();
    std::unique_ptr<platform::ReplacingFile> file = platform::BeginReplacing(file_name);
    if (!file) {
      reason_ = LastReason();
      return nullptr;
    }
    return std::make_unique<File>(std::move(file), reason_);
  }
  const std::string& reason() const { return reason_; }

 private:
  class File final : public OutputFile {
   public:
    File(std::unique_ptr<platform::ReplacingFile> file, std::string& reason)
        : file_(std::move(file)), reason_(reason) {}
    bool Write(const std::uint8_t* bytes, std::size_t count) override {
      return Check(!platform::Interrupted() && file_->Write(bytes, count));
    }
    bool Commit() override { return Check(!platform::Interrupted() && file_->Commit()); }

   private:
    bool Check(bool ok) {
      if (!ok) reason_ = platform::Interrupted() ? std::string() : LastReason();
      platform::ClearSystemError();
      return ok;
    }
    std::unique_ptr<platform::ReplacingFile> file_;
    std::string& reason_;
  };

  mutable std::string reason_;
};

// ---- Comparing -----------------------------------------------------------

// One side of a comparison: an archive file or an extracted folder.
class Side {
 public:
  explicit Side(const std::string& path) {
    if (platform::FindEntry(path) == platform::EntryKind::kFolder) {
      folder_ = LoadFolder(path).archive;
    } else {
      archive_.emplace(path);
    }
    const Archive& model = this->model();
    std::size_t first = 0;
    const std::size_t count = model.articles ? model.articles->size() : 0;
    for (std::size_t a = 0; a < count; ++a) {
      first_part_.push_back(first);
      first += (*model.articles)[a].parts ? (*model.articles)[a].parts->size() : 0;
    }
    first_entry_ = first;
  }

  const Archive& model() const { return archive_ ? archive_->archive() : folder_; }

  std::span<const std::uint8_t> Data(long long article, std::size_t index, const Chunk& chunk) {
    if (!archive_)
      return chunk.data ? std::span<const std::uint8_t>(*chunk.data) : std::span<const std::uint8_t>();
    const std::size_t n =
        article < 0 ? first_entry_ + index : first_part_[static_cast<std::size_t>(article)] + index;
    return archive_->Data(n, chunk);
  }

 private:
  std::optional<OpenedArchive> archive_;
  Archive folder_;
  std::vector<std::size_t> first_part_;
  std::size_t first_entry_ = 0;
};

std::size_t CountOf(const std::optional<std::vector<Chunk>>& chunks) { return chunks ? chunks->size() : 0; }

// What differs between two chunks at the same place, or nothing.
std::string ChunkChanges(Side& a, Side& b, long long article, std::size_t index, const Chunk& x,
                         const Chunk& y) {
  std::vector<std::string> changes;
  if (x.id != y.id) changes.push_back("id " + Hex32(x.id) + " -> " + Hex32(y.id));
  if (x.length != y.length)
    changes.push_back("length " + std::to_string(x.length) + " -> " + std::to_string(y.length));
  if (x.tag != y.tag) changes.push_back("tag " + std::to_string(x.tag) + " -> " + std::to_string(y.tag));
  if (x.param != y.param) changes.push_back("param " + Hex32(x.param) + " -> " + Hex32(y.param));
  if (x.length == y.length && x.length != 0) {
    // Each side reads into a buffer of its own, so both views stay valid.
    const std::span<const std::uint8_t> first = a.Data(article, index, x);
    const std::span<const std::uint8_t> second = b.Data(article, index, y);
    const auto mismatch = std::mismatch(first.begin(), first.end(), second.begin());
    if (mismatch.first != first.end())
      changes.push_back("bytes differ from offset " + std::to_string(mismatch.first - first.begin()));
  }
  std::string text;
  for (const std::string& change : changes) text += (text.empty() ? "" : ", ") + change;
  return text;
}

void CompareChunks(Side& a, Side& b, long long article, const std::optional<std::vector<Chunk>>& xs,
                   const std::optional<std::vector<Chunk>>& ys, const std::string& prefix,
                   std::vector<std::string>& lines) {
  const std::size_t nx = CountOf(xs);
  const std::size_t ny = CountOf(ys);
  for (std::size_t i = 0; i < std::max(nx, ny); ++i) {
    StopIfInterrupted();
    const std::string where = prefix + std::to_string(i);
    if (i >= nx) {
      lines.push_back(where + ": added (" + ChunkText((*ys)[i]) + ")");
    } else if (i >= ny) {
      lines.push_back(where + ": removed (" + ChunkText((*xs)[i]) + ")");
    } else {
      const std::string changes = ChunkChanges(a, b, article, i, (*xs)[i], (*ys)[i]);
      if (!changes.empty()) lines.push_back(where + " (id " + Hex32((*xs)[i].id) + "): " + changes);
    }
  }
}

}  // namespace

void ListArchive(const std::string& file, bool json, std::ostream& out) {
  TranslatingMemoryFailure([&] {
    OpenedArchive opened(file);
    const Archive& archive = opened.archive();
    std::vector<std::uint32_t> crcs;
    std::size_t next = 0;
    auto crc_of = [&](const Chunk& chunk) { return Crc32(opened.Data(next++, chunk)); };
    if (json) {
      manifest::ForEachChunk(archive, [&](const Chunk& chunk, long long, std::size_t) {
        StopIfInterrupted();
        crcs.push_back(crc_of(chunk));
      });
      out << manifest::Describe(archive, crcs);
      return;
    }
    out << "header word " << Hex32(archive.header_word) << '\n';
    std::uint64_t chunks = 0;
    std::uint64_t data_bytes = 0;
    auto line = [&](const Chunk& chunk) {
      StopIfInterrupted();
      ++chunks;
      data_bytes += chunk.length;
      return ChunkText(chunk) + ", crc32 " + Hex32(crc_of(chunk));
    };
    const std::size_t article_count = archive.articles ? archive.articles->size() : 0;
    for (std::size_t a = 0; a < article_count; ++a) {
      const Article& article = (*archive.articles)[a];
      const std::size_t parts = CountOf(article.parts);
      out << "article " << a << ": param " << Hex32(article.param) << ", " << Counted(parts, "part", "parts")
          << '\n';
      for (std::size_t p = 0; p < parts; ++p)
        out << "  part " << p << ": " << line((*article.parts)[p]) << '\n';
    }
    const std::size_t entry_count = CountOf(archive.entries);
    for (std::size_t e = 0; e < entry_count; ++e)
      out << "entry " << e << ": " << line((*archive.entries)[e]) << '\n';

    out << Counted(article_count, "article", "articles") << ", " << Counted(entry_count, "entry", "entries")
        << ", " << Counted(chunks, "chunk", "chunks") << ", "
        << Counted(data_bytes, "data byte", "data bytes") << ", image " << opened.image_size() << " bytes";
    if (opened.compressed()) {
      out << ", compressed " << opened.file_size() << " bytes";
    } else if (!opened.drp()) {
      out << ", stored without compression";
    }
    out << '\n';
  });
}

std::string DefaultExtractFolder(const std::string& file) {
  return std::string(platform::WithoutExtension(file));
}

std::size_t ExtractArchive(const std::string& file, const std::string& folder) {
  return TranslatingMemoryFailure([&] {
    // The descriptors are read and checked before anything is made on disk.
    OpenedArchive opened(file);
    const Archive& archive = opened.archive();
    const std::vector<std::string> names = ChunkFileNames(archive);
    const std::string target = CheckTarget(folder);
    MadeEntries made;
    const std::string staging = MakeStagingFolder(target, made);
    std::set<std::string> folders;
    std::size_t next = 0;
    // The path a name of the folder will have once it is complete, for messages.
    auto write = [&](const std::string& name, std::span<const std::uint8_t> bytes) {
      std::string path = staging;
      std::string shown = Printable(target);
      std::size_t start = 0;
      for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', start)) {
        const std::string piece = name.substr(start, slash - start);
        path = platform::JoinPath(path, piece);
        shown = platform::JoinPath(shown, piece);
        if (folders.insert(path).second) {
          if (const int error = platform::MakeFolderExactly(path); error != 0) {
            throw ArchiveError("Folder " + shown +
                               " couldn't be created: " + platform::SystemErrorText(error));
          }
          made.Folder(path);
        }
        start = slash + 1;
      }
      path = platform::JoinPath(path, name.substr(start));
      shown = platform::JoinPath(shown, name.substr(start));
      StopIfInterrupted();
      if (const int error = platform::WriteNewFile(path, bytes.data(), bytes.size()); error != 0) {
        StopIfInterrupted();
        throw ArchiveError(texts::FileCouldNotBeWritten(shown) + ": " + platform::SystemErrorText(error));
      }
      made.File(path);
    };
    manifest::ForEachChunk(archive, [&](const Chunk& chunk, long long, std::size_t) {
      const std::size_t n = next++;
      write(names[n], opened.Data(n, chunk));
    });
    // The manifest last: a folder that has one is complete.
    const std::string text = manifest::Write(archive, names);
    write(manifest::kFileName, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    StopIfInterrupted();
    if (const int error = platform::RenameFolder(staging, target); error != 0) {
      throw ArchiveError("Folder " + Printable(target) +
                         " couldn't be created: " + platform::SystemErrorText(error));
    }
    made.Keep();
    return names.size();
  });
}

std::size_t BuildArchive(const std::string& folder, const std::string& output) {
  return TranslatingMemoryFailure([&] {
    const bool compressed = EndsWithIgnoringCase(output, ".crp");
    if (!compressed && !IsDrpName(output)) {
      throw ArchiveError("Output name " + Printable(output) + " ends neither in .crp nor in .drp");
    }
    manifest::Manifest read = LoadFolder(folder);
    StopIfInterrupted();
    const ReportingFiles files;
    const ArchiveCodec codec(files);
    try {
      if (compressed) {
        codec.WriteCrp(read.archive, output);
      } else {
        codec.WriteDrp(read.archive, output);
      }
    } catch (const ArchiveError& error) {
      StopIfInterrupted();
      if (error.what() != texts::FileCouldNotBeWritten(output)) throw;
      const std::string text = texts::FileCouldNotBeWritten(Printable(output));
      throw ArchiveError(files.reason().empty() ? text : text + ": " + files.reason());
    }
    return read.files.size();
  });
}

int DiffArchives(const std::string& first, const std::string& second, std::ostream& out) {
  return TranslatingMemoryFailure([&] {
    Side a(first);
    Side b(second);
    const Archive& x = a.model();
    const Archive& y = b.model();
    std::vector<std::string> lines;
    if (x.header_word != y.header_word)
      lines.push_back("header word: " + Hex32(x.header_word) + " -> " + Hex32(y.header_word));
    const std::size_t nx = x.articles ? x.articles->size() : 0;
    const std::size_t ny = y.articles ? y.articles->size() : 0;
    for (std::size_t i = 0; i < std::max(nx, ny); ++i) {
      const std::string where = "article " + std::to_string(i);
      if (i >= nx) {
        const Article& added = (*y.articles)[i];
        lines.push_back(where + ": added (param " + Hex32(added.param) + ", " +
                        Counted(CountOf(added.parts), "part", "parts") + ")");
        continue;
      }
      if (i >= ny) {
        const Article& removed = (*x.articles)[i];
        lines.push_back(where + ": removed (param " + Hex32(removed.param) + ", " +
                        Counted(CountOf(removed.parts), "part", "parts") + ")");
        continue;
      }
      const Article& ax = (*x.articles)[i];
      const Article& ay = (*y.articles)[i];
      if (ax.param != ay.param)
        lines.push_back(where + ": param " + Hex32(ax.param) + " -> " + Hex32(ay.param));
      CompareChunks(a, b, static_cast<long long>(i), ax.parts, ay.parts, where + " part ", lines);
    }
    CompareChunks(a, b, -1, x.entries, y.entries, "entry ", lines);
    for (const std::string& line : lines) out << line << '\n';
    return lines.empty() ? 0 : 1;
  });
}

}  // namespace packrat
