// JPEG pictures, baseline and progressive, through stb_image (Debian's
// libstb-dev; header-only, so the native and the Windows build compile the
// same code). This is the one translation unit that holds its reader, built
// for JPEG alone and static, so that no other format of that library can be
// reached through ptxtool. The sides come from its info call and meet the
// caller's check before anything is decoded; the decoder's own allocations
// follow those sides. It fills a file cut short with grey instead of failing,
// and trusts the code counts of a Huffman table, so the markers are walked
// first: a file without its end, or with a table that claims more codes
// than there can be, is refused before the library sees it.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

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

bool IsStandalone(std::uint8_t marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0xD8;
}

// Every Huffman table of a DHT segment holds at most 256 codes. The
// library's table builder writes one entry per code into a table of 257
// without counting them, so a file that claims more is refused here.
bool HuffmanTablesFit(std::span<const std::uint8_t> segment) {
  size_t at = 0;
  while (at < segment.size()) {
    if (segment.size() - at < 17) return false;
    size_t codes = 0;
    for (size_t i = 1; i <= 16; ++i) codes += segment[at + i];
    if (codes > 256 || segment.size() - at - 17 < codes) return false;
    at += 17 + codes;
  }
  return true;
}

// Follows the markers from the start of image to its end: segments by their
// lengths, entropy-coded data up to the next marker that is neither a
// stuffed byte nor a restart. Empty when the file is whole, otherwise what
// is wrong.
std::string CheckMarkers(std::span<const std::uint8_t> bytes) {
  const std::string cut_short = "a JPEG cut short: it ends before its end marker";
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
    const size_t length = size_t{bytes[at]} << 8 | bytes[at + 1];
    if (length < 2) return "a damaged JPEG: a segment of impossible length";
    if (bytes.size() - at < length) return cut_short;
    if (marker == 0xC4 && !HuffmanTablesFit(bytes.subspan(at + 2, length - 2))) {
      return "a damaged JPEG: a Huffman table that doesn't fit its segment";
    }
    at += length;
    if (marker == 0xDA) {
      // Scan data: runs until a marker other than a stuffed 0x00 or a restart.
      for (;;) {
        if (at + 1 >= bytes.size()) return cut_short;
        if (bytes[at] == 0xFF && bytes[at + 1] != 0x00 && !(bytes[at + 1] >= 0xD0 && bytes[at + 1] <= 0xD7) &&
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
  // the Huffman tables too): see HuffmanTablesFit.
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
