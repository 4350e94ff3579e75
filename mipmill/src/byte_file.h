// Checked byte-stream files for the TGA and the PTX, buffered over the
// platform's files. Every call that fails raises FileLayerFailure with the
// number the program exits with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace mipmill {

class ByteFile {
 public:
  // Opens an existing file for reading only, so a write-protected TGA converts.
  static ByteFile OpenForReading(const std::string& path);
  // Creates the file, replacing any file of that name; a failure later
  // leaves what was written so far.
  static ByteFile Create(const std::string& path);

  // Reads exactly `size` bytes; fewer is a short read (failure 100).
  void ReadExactly(uint8_t* data, size_t size);
  void Write(const uint8_t* data, size_t size);
  // Writes what is buffered and closes, reporting a failure of either.
  void Close();

 private:
  ByteFile(std::vector<uint8_t> buffer, std::unique_ptr<platform::InputFile> input,
           std::unique_ptr<platform::OverwritingFile> output);
  void Flush();

  // Large enough that a 1024 x 1024 level needs only 256 writes to the system.
  static constexpr size_t kBufferSize = 64 * 1024;

  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;  // reading: the unread bytes are [begin_, end_)
  size_t end_ = 0;    // writing: the unwritten bytes are [0, end_)
  std::unique_ptr<platform::InputFile> input_;
  std::unique_ptr<platform::OverwritingFile> output_;
};

}  // namespace mipmill
