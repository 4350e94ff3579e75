// The manifest of an extracted archive, `archive.json`: the archive's
// descriptors in archive order, with the file that holds each chunk's bytes.
// Users edit it by hand, so reading it checks everything and names the line,
// the column and the key at fault in every refusal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "packrat/archive/model.h"

namespace packrat::manifest {

inline constexpr const char* kFileName = "archive.json";
inline constexpr const char* kFormat = "crp-folder";
inline constexpr int kVersion = 1;
// A manifest describes at most a few hundred thousand chunks in a few MiB;
// a larger file is not one, and reading it would only cost memory.
inline constexpr std::size_t kMaxSize = std::size_t{64} << 20;

// One chunk's file as the manifest names it.
struct ChunkFile {
  std::string path;        // as written: relative, '/' between names
  std::uint32_t line = 0;  // where its string starts in archive.json
  std::uint32_t column = 0;
  long long article = -1;  // the article the chunk is a part of, or -1 for a data entry
  std::size_t index = 0;   // the chunk's index there

  // The key, for messages: "articles[2].parts[0].file".
  std::string Where() const;
};

struct Manifest {
  Archive archive;               // every chunk with length 0 and no data yet
  std::vector<ChunkFile> files;  // in chunk order (see ForEachChunk)
};

// Visits every chunk in the order its data lies in an image: the parts of
// each article in turn, then the data entries. `visit(chunk, article, index)`
// gets the article's index, or -1 for a data entry, and the chunk's index there.
template <typename ArchiveT, typename Visit>
void ForEachChunk(ArchiveT& archive, Visit visit) {
  if (archive.articles) {
    for (std::size_t a = 0; a < archive.articles->size(); ++a) {
      auto& article = (*archive.articles)[a];
      if (!article.parts) continue;
      for (std::size_t p = 0; p < article.parts->size(); ++p) {
        visit((*article.parts)[p], static_cast<long long>(a), p);
      }
    }
  }
  if (archive.entries) {
    for (std::size_t e = 0; e < archive.entries->size(); ++e) visit((*archive.entries)[e], -1LL, e);
  }
}

// How ids, params and the header word are written: "0x" and eight
// hexadecimal digits, as `list` shows them and chunk file names hold them.
std::string Hex32(std::uint32_t value);

// The manifest text for `archive`; `files` names each chunk's file, in chunk order.
std::string Write(const Archive& archive, const std::vector<std::string>& files);

// The same shape without file names, with each chunk's length and CRC-32
// (`crcs` in chunk order): what `list --json` prints.
std::string Describe(const Archive& archive, const std::vector<std::uint32_t>& crcs);

// Reads a manifest. Every refusal is an ArchiveError of one line,
// "archive.json: line L, column C: <key>: <problem>". Files are not looked at here.
Manifest Read(std::string_view text);

// The names of a path that Read accepted, from the folder down ("." and
// empty names left out).
std::vector<std::string> PathNames(const std::string& path);

// "archive.json: line L, column C: <key>: <problem>" (without the key when
// `where` is empty).
std::string Problem(std::uint32_t line, std::uint32_t column, const std::string& where,
                    const std::string& problem);

}  // namespace packrat::manifest
