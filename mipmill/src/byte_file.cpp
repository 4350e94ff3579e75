/*
 * Buffered byte files over the platform's reading and overwriting files, turning every failed
 * system call or short read into FileLayerFailure. One buffer serves either direction: a reader
 * keeps its unread bytes in [begin_, end_), a writer its pending bytes in [0, end_). Requests at
 * least as large as the buffer bypass it. Written bytes reach the file only when a later write
 * overflows the buffer or Close flushes it.
 */
#include "byte_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "mipmill/file_failure.h"

namespace mipmill {

FileLayerFailure::FileLayerFailure(int code)
    : std::runtime_error("File error " + std::to_string(code)), code_(code) {}

ByteFile::ByteFile(std::vector<uint8_t> buffer, std::unique_ptr<platform::InputFile> input,
                   std::unique_ptr<platform::OverwritingFile> output)
    : buffer_(std::move(buffer)), input_(std::move(input)), output_(std::move(output)) {}

// The buffer is obtained before the file is opened: if memory runs out, no
// file is left open and no existing file has been emptied by the create.
ByteFile ByteFile::OpenForReading(const std::string& path) {
  std::vector<uint8_t> buffer(kBufferSize);
  platform::OpenedFile opened = platform::OpenForReading(path);
  if (!opened.file) throw FileLayerFailure(opened.error.system_code);
  return ByteFile(std::move(buffer), std::move(opened.file), nullptr);
}

ByteFile ByteFile::Create(const std::string& path) {
  std::vector<uint8_t> buffer(kBufferSize);
  platform::OverwrittenFile created = platform::OpenForOverwriting(path);
  if (!created.file) throw FileLayerFailure(created.error.system_code);
  return ByteFile(std::move(buffer), nullptr, std::move(created.file));
}

void ByteFile::ReadExactly(uint8_t* data, size_t size) {
  while (size > 0) {
    if (begin_ == end_) {
      // A read as large as the buffer goes straight to its place.
      const bool direct = size >= buffer_.size();
      const size_t got = direct ? input_->Read(data, size) : input_->Read(buffer_.data(), buffer_.size());
      // A direct read that got everything is done; otherwise a system error is reported before a
      // short read.
      if (direct && got == size) return;
      if (input_->SystemError() != 0) throw FileLayerFailure(input_->SystemError());
      // A partial direct read is not resumed, so it counts as short; an empty buffered read means
      // end of file.
      if (direct || got == 0) throw FileLayerFailure(FileLayerFailure::kShortRead);
      begin_ = 0;
      end_ = got;
    }
    // Example: 10 unread bytes buffered and 25 asked for: 10 are copied, then the loop refills for
    // the other 15.
    const size_t n = std::min(size, end_ - begin_);
    std::memcpy(data, buffer_.data() + begin_, n);
    begin_ += n;
    data += n;
    size -= n;
  }
}

void ByteFile::Flush() {
  // An empty buffer makes no system call.
  if (end_ != 0 && !output_->Write(buffer_.data(), end_)) throw FileLayerFailure(output_->SystemError());
  end_ = 0;
}

void ByteFile::Write(const uint8_t* data, size_t size) {
  // Flushing first keeps bytes in order. Example: end_ = 60000 and size 10000 exceeds the 5536
  // free bytes, so the buffer is flushed and the 10000 are then copied in.
  if (size > buffer_.size() - end_) Flush();
  if (size >= buffer_.size()) {
    if (!output_->Write(data, size)) throw FileLayerFailure(output_->SystemError());
    return;
  }
  std::memcpy(buffer_.data() + end_, data, size);
  end_ += size;
}

void ByteFile::Close() {
  if (output_) {
    Flush();
    if (!output_->Close()) throw FileLayerFailure(output_->SystemError());
  }
  input_.reset();
}

}  // namespace mipmill
