// The manifest reader on any text: a model or one refusal (an ArchiveError),
// never another exception. A manifest it accepts, written out again with
// the same file names, reads back to the same descriptors.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "manifest.h"
#include "packrat/archive/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace manifest = packrat::manifest;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const manifest::Manifest read = manifest::Read(text);
    std::size_t chunks = 0;
    manifest::ForEachChunk(read.archive, [&](const packrat::Chunk&, long long, std::size_t) { ++chunks; });
    FUZZ_CHECK(chunks == read.files.size());
    std::vector<std::string> paths;
    for (const manifest::ChunkFile& file : read.files) paths.push_back(file.path);
    const manifest::Manifest again = manifest::Read(manifest::Write(read.archive, paths));
    FUZZ_CHECK(again.archive == read.archive);
    FUZZ_CHECK(again.files.size() == read.files.size());
    for (std::size_t i = 0; i < paths.size(); ++i) FUZZ_CHECK(again.files[i].path == paths[i]);
  } catch (const packrat::ArchiveError& error) {
    // One line, as every refusal is.
    FUZZ_CHECK(std::string_view(error.what()).find('\n') == std::string_view::npos);
  }
  return 0;
}
