/*
 * Wraps an output begun by the file access so that every failure, a null access or failed Begin
 * included, throws one error naming the target.
 */
#include "file_io.h"

#include <utility>

#include "packrat/archive/error.h"

namespace packrat {

ReplacingFile::ReplacingFile(const FileAccess* files, std::string target)
    : target_(std::move(target)), file_(files != nullptr ? files->Begin(target_) : nullptr) {
  if (!file_) Fail();
}

void ReplacingFile::Fail() const { throw ArchiveError(texts::FileCouldNotBeWritten(target_)); }

void ReplacingFile::Write(const std::uint8_t* bytes, std::size_t count) {
  if (!file_->Write(bytes, count)) Fail();
}

void ReplacingFile::Commit() {
  if (!file_->Commit()) Fail();
}

}  // namespace packrat
