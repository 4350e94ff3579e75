// The engine's side of an output: failures become the writer's error text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "packrat/archive/file_access.h"

namespace packrat {

// "File <name> couldn't be written" for every failure. Until Commit the
// named file is as it was; how that is kept is the file access's business.
class ReplacingFile {
 public:
  ReplacingFile(const FileAccess* files, std::string target);

  void Write(const std::uint8_t* bytes, std::size_t count);
  void Commit();

 private:
  [[noreturn]] void Fail() const;

  std::string target_;
  std::unique_ptr<OutputFile> file_;
};

}  // namespace packrat
