#include "packrat/ui/disk_files.h"

#include "platform/interrupt.h"
#include "platform/platform.h"

namespace packrat {

namespace {

class DiskSource final : public SourceFile {
 public:
  explicit DiskSource(std::unique_ptr<platform::InputFile> file) : file_(std::move(file)) {}
  std::uint64_t Size() const override { return file_->Size(); }
  std::size_t Read(std::uint8_t* destination, std::size_t count) override {
    return file_->Read(destination, count);
  }
  bool Rewind() override { return file_->Seek(0); }

 private:
  std::unique_ptr<platform::InputFile> file_;
};

class DiskFile final : public OutputFile {
 public:
  explicit DiskFile(std::unique_ptr<platform::ReplacingFile> file) : file_(std::move(file)) {}
  // An interrupted program stops writing: the unfinished file is dropped and
  // the old one stays.
  bool Write(const std::uint8_t* bytes, std::size_t count) override {
    return !platform::Interrupted() && file_->Write(bytes, count);
  }
  bool Commit() override { return !platform::Interrupted() && file_->Commit(); }

 private:
  std::unique_ptr<platform::ReplacingFile> file_;
};

class Disk final : public FileAccess {
 public:
  std::unique_ptr<SourceFile> Open(const std::string& file_name) const override {
    platform::OpenedFile opened = platform::OpenForReading(file_name);
    if (!opened.file) return nullptr;
    return std::make_unique<DiskSource>(std::move(opened.file));
  }

  std::unique_ptr<OutputFile> Begin(const std::string& file_name) const override {
    std::unique_ptr<platform::ReplacingFile> file = platform::BeginReplacing(file_name);
    if (!file) return nullptr;
    return std::make_unique<DiskFile>(std::move(file));
  }
};

}  // namespace

const FileAccess& DiskFiles() {
  static const Disk disk;
  return disk;
}

}  // namespace packrat
