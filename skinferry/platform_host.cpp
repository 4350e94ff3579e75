// The Host over the real system, through the platform layer.
#include "platform/platform.h"
#include "skinferry/host.h"

namespace skinferry {

namespace {

// The one file read here is the work folder's list: a line per image, so a
// list of this size would name millions of images; anything longer is no
// list of ours, and reading it would only fill the memory.
constexpr std::uint64_t kMaxListBytes = std::uint64_t{256} << 20;

// The list takes the place of an earlier one when it is closed, through the
// platform's safe replace; failures are dropped, as the list's rules want.
class ReplacedFile final : public OutputFile {
 public:
  explicit ReplacedFile(std::unique_ptr<platform::ReplacingFile> file) : file_(std::move(file)) {}
  void Write(const std::string& bytes) override {
    if (file_) file_->Write(bytes.data(), bytes.size());
  }
  void Close() override {
    if (file_) file_->Commit();
    file_.reset();
  }

 private:
  std::unique_ptr<platform::ReplacingFile> file_;
};

class PlatformHost final : public Host {
 public:
  PlatformHost() : console_(platform::OpenConsole()) {}

  bool IsScreen() const override { return console_->IsScreen(); }
  void ClearScreen() override { console_->Clear(); }
  void SetTitle(const std::string& title) override { console_->SetTitle(title); }
  void WriteAt(int column, int row, const std::string& text) override {
    console_->WriteAt(column, row, text);
  }
  void WriteBoxAt(int column, int row, const std::string& cp437) override {
    console_->WriteCp437At(column, row, cp437);
  }
  void PlaceCursor(int column, int row) override { console_->PlaceCursor(column, row); }
  // End of input counts as Enter, so a run with a closed input never hangs.
  void WaitForEnter() override { (void)console_->ReadLine(); }

  std::string ExecutablePath() override { return platform::ExecutablePath(); }
  std::string TempFolder() override { return platform::TempFolder(); }
  bool SetCurrentFolder(const std::string& path) override { return platform::SetCurrentFolder(path); }

  bool Exists(const std::string& path) override { return platform::Exists(path); }
  std::optional<std::string> StoredName(const std::string& path) override {
    std::optional<std::string> long_path = platform::LongPathName(path);
    if (!long_path) return std::nullopt;
    while (long_path->size() > 1 && platform::IsPathSeparator(long_path->back())) long_path->pop_back();
    return std::string(platform::BaseName(*long_path));
  }
  std::vector<HostEntry> ListFolder(const std::string& path) override {
    std::vector<HostEntry> entries;
    for (platform::FolderEntry& entry : platform::ListFolder(path)) {
      entries.push_back({std::move(entry.name), entry.is_folder, entry.read_only, entry.hidden});
    }
    return entries;
  }
  bool DeleteFileForced(const std::string& path) override { return platform::DeleteFileForced(path); }
  bool DeleteFileUnlessReadOnly(const std::string& path) override {
    return platform::DeleteFileUnlessReadOnly(path);
  }
  bool IsLink(const std::string& path) override { return platform::IsLink(path); }
  bool RemoveLink(const std::string& path) override { return platform::RemoveLink(path); }
  bool RemoveEmptyFolder(const std::string& path) override { return platform::RemoveEmptyFolder(path); }
  bool CreateFolder(const std::string& path) override { return platform::CreateFolder(path); }
  bool CopyFileReplacing(const std::string& from, const std::string& to) override {
    return platform::CopyFileReplacing(from, to);
  }
  std::optional<std::string> ReadWholeFile(const std::string& path) override {
    // Found as the file system compares names, so a list written as
    // INDEX.FSH is found too.
    const platform::FileContents read = platform::ReadWholeFile(path, kMaxListBytes);
    if (read.error) return std::nullopt;
    return std::string(read.bytes.begin(), read.bytes.end());
  }
  std::unique_ptr<OutputFile> CreateOutputFile(const std::string& path) override {
    // An index.txt that exists as INDEX.TXT, or in a folder spelled another
    // way, is replaced, not joined by a second file.
    std::unique_ptr<platform::ReplacingFile> file = platform::BeginReplacing(platform::PathForWriting(path));
    if (!file) return nullptr;
    return std::make_unique<ReplacedFile>(std::move(file));
  }

  bool StartAndWait(const std::string& program, const std::string& parameters,
                    const std::string& working_folder, std::string& messages) override {
    // The tools' folder is spelled two ways; find it as stored, so a system
    // that matches names exactly can still change into it.
    const std::string folder = working_folder.empty()
                                   ? working_folder
                                   : platform::LongPathName(working_folder).value_or(working_folder);
    return platform::StartAndWait(program, parameters, folder, platform::WindowMode::kNormal, &messages);
  }
  void Sleep(unsigned milliseconds) override { platform::SleepMilliseconds(milliseconds); }

 private:
  std::unique_ptr<platform::Console> console_;
};

}  // namespace

std::unique_ptr<Host> MakePlatformHost() { return std::make_unique<PlatformHost>(); }

}  // namespace skinferry
