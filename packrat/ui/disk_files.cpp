/*
 * Gives the engine output files written through the platform's replacing file: DiskFiles hands out
 * one shared replacer, and each file it begins checks for interruption before every write and
 * before the commit.
 */
#include "packrat/ui/disk_files.h"

#include "platform/interrupt.h"
#include "platform/platform.h"

namespace packrat {

namespace {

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

class DiskReplacer final : public FileReplacer {
 public:
  std::unique_ptr<OutputFile> Begin(const std::string& file_name) const override {
    std::unique_ptr<platform::ReplacingFile> file = platform::BeginReplacing(file_name);
    // A failed start is passed on as a null output rather than as a file that cannot write.
    if (!file) return nullptr;
    return std::make_unique<DiskFile>(std::move(file));
  }
};

}  // namespace

const FileReplacer& DiskFiles() {
  // Made once, on the first call; every caller shares this one object.
  static const DiskReplacer replacer;
  return replacer;
}

}  // namespace packrat
