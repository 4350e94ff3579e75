// JPEG pictures, baseline and progressive, through stb_image (Debian's
// libstb-dev; header-only, so the native and the Windows build compile the
// same code). This is the one translation unit that holds its reader, built
// for JPEG alone and static, so that no other format of that library can be
// reached through ptxtool. The sides come from its info call and meet the
// caller's check before anything is decoded; the decoder's own allocations
// follow those sides. It fills a file cut short with grey instead of failing,
// trusts the code counts of a Huffman table and decodes with whatever a
// table never defined holds, so the markers are walked first: a file without
// its end, with a table that claims more codes than there can be, or with a
// scan that names a table never defined, is refused before the library sees
// it. Every block it allocates comes zeroed besides (its JPEG reader never
// grows one), so that nothing it reads is left over from elsewhere even
// where the walk and the library might differ.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "decoder_support.h"
#include "ptxtool/errors.h"
#include "ptxtool/picture.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// Larger than any picture read (the caller's check comes first), well below
// what would overflow the library's int arithmetic.
#define STBI_MAX_DIMENSIONS (1 << 16)
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(pointer, size) std::realloc(pointer, size)
#define STBI_FREE(pointer) std::free(pointer)
#include <stb_image.h>

namespace ptxtool {

namespace {

struct StbFree {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

// The library takes lengths as int; inputs are capped far below that.
int Length(std::span<const std::uint8_t> bytes) {
  return static_cast<int>(std::min<size_t>(bytes.size(), static_cast<size_t>(INT32_MAX)));
}

std::string Reason() {
  const char* reason = stbi_failure_reason();
  return reason != nullptr ? reason : "unknown";
}

Refusal Unreadable(const std::string& reason) {
  if (reason == "only 8-bit") {
    return Refusal("a JPEG of 12 or 16 bits a sample, which isn't read: save it as an 8-bit JPEG or PNG");
  }
  return Refusal("a damaged JPEG, or a kind that isn't read (" + reason +
                 "): save it as a baseline JPEG or PNG");
}

bool IsRestart(std::uint8_t marker) { return marker >= 0xD0 && marker <= 0xD7; }

bool IsStandalone(std::uint8_t marker) { return marker == 0x01 || IsRestart(marker) || marker == 0xD8; }

// Which tables the file has defined so far: a scan may only name those.
struct DefinedTables {
  bool dc[4] = {};
  bool ac[4] = {};
  bool quantisation[4] = {};
  struct Component {
    std::uint8_t id;
    std::uint8_t quantisation;
  };
  std::vector<Component> frame;  // from the last frame header
  bool have_frame = false;
  bool progressive = false;
};

bool IsFrameHeader(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Every Huffman table of a DHT segment holds at most 256 codes. The
// library's table builder writes one entry per code into a table of 257
// without counting them, so a file that claims more is refused here.
std::string NoteHuffmanTables(std::span<const std::uint8_t> segment, DefinedTables& tables) {
  const std::string damaged = "a damaged JPEG: a Huffman table that doesn't fit its segment";
  size_t at = 0;
  while (at < segment.size()) {
    if (segment.size() - at < 17) return damaged;
    size_t codes = 0;
    for (size_t i = 1; i <= 16; ++i) codes += segment[at + i];
    if (codes > 256 || segment.size() - at - 17 < codes) return damaged;
    const unsigned table_class = segment[at] >> 4;
    const unsigned id = segment[at] & 15;
    if (table_class > 1 || id > 3) return "a damaged JPEG: a Huffman table of an impossible kind";
    (table_class == 0 ? tables.dc : tables.ac)[id] = true;
    at += 17 + codes;
  }
  return "";
}

std::string NoteQuantisationTables(std::span<const std::uint8_t> segment, DefinedTables& tables) {
  size_t at = 0;
  while (at < segment.size()) {
    const size_t entries = (segment[at] >> 4) == 0 ? 64 : 128;  // 8- or 16-bit entries
    const unsigned id = segment[at] & 15;
    if (id > 3 || segment.size() - at - 1 < entries) {
      return "a damaged JPEG: a quantisation table that doesn't fit its segment";
    }
    tables.quantisation[id] = true;
    at += 1 + entries;
  }
  return "";
}

std::string NoteFrame(std::uint8_t marker, std::span<const std::uint8_t> segment, DefinedTables& tables) {
  const std::string damaged = "a damaged JPEG: a frame header that doesn't fit its segment";
  if (segment.size() < 6) return damaged;
  const size_t count = segment[5];
  if (segment.size() - 6 < count * 3) return damaged;
  tables.frame.clear();
  for (size_t i = 0; i < count; ++i) {
    tables.frame.push_back({segment[6 + i * 3], static_cast<std::uint8_t>(segment[8 + i * 3])});
  }
  tables.have_frame = true;
  tables.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
  return "";
}

// A scan decodes its components with the tables it names and the
// quantisation tables of the frame: each must have been defined before it.
// A progressive scan uses only the DC tables (first DC scan) or only the AC
// tables (AC scans); a DC refinement uses none.
std::string CheckScan(std::span<const std::uint8_t> segment, const DefinedTables& tables) {
  const std::string undefined = "a damaged JPEG: a scan uses a table the file never defines";
  if (!tables.have_frame) return "a damaged JPEG: a scan before its frame header";
  const size_t count = segment.empty() ? 0 : segment[0];
  if (segment.empty() || segment.size() < 1 + count * 2 + 3) {
    return "a damaged JPEG: a scan header that doesn't fit its segment";
  }
  const std::uint8_t spectral_start = segment[1 + count * 2];
  const std::uint8_t approximation_high = segment[3 + count * 2] >> 4;
  const bool uses_dc = !tables.progressive || (spectral_start == 0 && approximation_high == 0);
  const bool uses_ac = !tables.progressive || spectral_start != 0;
  for (size_t i = 0; i < count; ++i) {
    const std::uint8_t id = segment[1 + i * 2];
    const unsigned dc = segment[2 + i * 2] >> 4;
    const unsigned ac = segment[2 + i * 2] & 15;
    if ((uses_dc && (dc > 3 || !tables.dc[dc])) || (uses_ac && (ac > 3 || !tables.ac[ac]))) return undefined;
    const auto component = std::find_if(tables.frame.begin(), tables.frame.end(),
                                        [id](const DefinedTables::Component& c) { return c.id == id; });
    if (component == tables.frame.end())
      return "a damaged JPEG: a scan of a component the frame doesn't have";
    if (component->quantisation > 3 || !tables.quantisation[component->quantisation]) return undefined;
  }
  return "";
}

// Follows the markers from the start of image to its end: segments by their
// lengths, entropy-coded data up to the next marker that is neither a
// stuffed byte nor a restart. Empty when the file is whole, otherwise what
// is wrong.
std::string CheckMarkers(std::span<const std::uint8_t> bytes) {
  const std::string cut_short = "a JPEG cut short: it ends before its end marker";
  DefinedTables tables;
  size_t at = 2;  // past the start-of-image marker
  while (at + 1 < bytes.size()) {
    if (bytes[at] != 0xFF) return "a damaged JPEG: bytes where a marker should be";
    const std::uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill bytes before a marker
      ++at;
      continue;
    }
    at += 2;
    if (marker == 0xD9) return "";
    if (IsStandalone(marker)) continue;
    if (at + 2 > bytes.size()) return cut_short;
    const size_t length = bytes::LoadBe16(bytes.data() + at);
    if (length < 2) return "a damaged JPEG: a segment of impossible length";
    if (bytes.size() - at < length) return cut_short;
    const auto segment = bytes.subspan(at + 2, length - 2);
    std::string problem;
    if (marker == 0xC4) {
      problem = NoteHuffmanTables(segment, tables);
    } else if (marker == 0xDB) {
      problem = NoteQuantisationTables(segment, tables);
    } else if (IsFrameHeader(marker)) {
      problem = NoteFrame(marker, segment, tables);
    } else if (marker == 0xDA) {
      problem = CheckScan(segment, tables);
    }
    if (!problem.empty()) return problem;
    at += length;
    if (marker == 0xDA) {
      // Scan data: runs until a marker other than a stuffed 0x00 or a restart.
      for (;;) {
        if (at + 1 >= bytes.size()) return cut_short;
        if (bytes[at] == 0xFF && bytes[at + 1] != 0x00 && !IsRestart(bytes[at + 1]) &&
            bytes[at + 1] != 0xFF) {
          break;
        }
        ++at;
      }
    }
  }
  return cut_short;
}

}  // namespace

Picture DecodeJpeg(std::span<const std::uint8_t> bytes, const SidesCheck& check) {
  // Checked before the library sees the file (its header reading builds
  // the Huffman tables too): see NoteHuffmanTables.
  if (const std::string problem = CheckMarkers(bytes); !problem.empty()) throw Refusal(problem);
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(bytes.data(), Length(bytes), &width, &height, &channels) == 0) {
    throw Unreadable(Reason());
  }
  CheckSides(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), check, "a JPEG");

  const std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_memory(bytes.data(), Length(bytes), &width, &height, &channels, 4));
  if (!pixels) {
    const std::string reason = Reason();
    if (reason == "outofmem") throw std::bad_alloc();
    throw Unreadable(reason);
  }
  Picture picture;
  picture.width = static_cast<std::uint32_t>(width);
  picture.height = static_cast<std::uint32_t>(height);
  picture.has_alpha = false;  // JPEG has none
  picture.rgba.assign(pixels.get(), pixels.get() + std::size_t{picture.width} * picture.height * 4);
  return picture;
}

}  // namespace ptxtool
