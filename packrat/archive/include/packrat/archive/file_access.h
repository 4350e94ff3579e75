// Where the engine's readers and writers meet files: the program hands the
// codec an implementation over the system, so the engine itself makes no
// system call and knows nothing of names, temporaries, links or permissions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace packrat {

// A file being read from its start.
class SourceFile {
 public:
  virtual ~SourceFile() = default;
  // Its length when it was opened.
  virtual std::uint64_t Size() const = 0;
  // Reads up to `count` bytes; fewer only at the end of the file or when a
  // read fails.
  virtual std::size_t Read(std::uint8_t* destination, std::size_t count) = 0;
  // Back to the first byte.
  virtual bool Rewind() = 0;
};

// The new content of one file, streamed in pieces and committed at the end.
class OutputFile {
 public:
  virtual ~OutputFile() = default;  // without Commit the named file stays as it was
  // False once a write has failed; the writer then stops.
  virtual bool Write(const std::uint8_t* bytes, std::size_t count) = 0;
  // Makes the written bytes the file's content. False when that failed.
  virtual bool Commit() = 0;
};

class FileAccess {
 public:
  virtual ~FileAccess() = default;
  // nullptr when no file of that name can be read.
  virtual std::unique_ptr<SourceFile> Open(const std::string& file_name) const = 0;
  // nullptr when the file of that name may not be written.
  virtual std::unique_ptr<OutputFile> Begin(const std::string& file_name) const = 0;
};

}  // namespace packrat
