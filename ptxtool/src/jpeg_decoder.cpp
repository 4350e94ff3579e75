// JPEG pictures, baseline and progressive, through stb_image (Debian's
// libstb-dev; header-only, so the native and the Windows build compile the
// same code). This is the one translation unit that holds its reader, built
// for JPEG alone and static, so that no other format of that library can be
// reached through ptxtool. The sides come from its info call and meet the
// caller's check before anything is decoded; the decoder's own allocations
// follow those sides. It fills a file cut short with grey instead of failing,
// so the markers are walked first and a file without its end is refused.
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
  return Refusal("a damaged JPEG, or a kind that isn't read (" + reason + "): save it as a baseline JPEG or PNG");
}

bool IsStandalone(std::uint8_t marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0xD8;
}

// Follows the markers from the start of image to its end: segments by their
// lengths, entropy-coded data up to the next marker that is neither a
// stuffed byte nor a restart. False when the file ends first.
bool EndsWhole(std::span<const std::uint8_t> bytes) {
  size_t at = 2;  // past the start-of-image marker
  while (at + 1 < bytes.size()) {
    if (bytes[at] != 0xFF) return false;
    const std::uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill bytes before a marker
      ++at;
      continue;
    }
    at += 2;
    if (marker == 0xD9) return true;
    if (IsStandalone(marker)) continue;
    if (at + 2 > bytes.size()) return false;
    const size_t length = size_t{bytes[at]} << 8 | bytes[at + 1];
    if (length < 2 || bytes.size() - at < length) return false;
    at += length;
    if (marker == 0xDA) {
      // Scan data: runs until a marker other than a stuffed 0x00 or a restart.
      for (;;) {
        if (at + 1 >= bytes.size()) return false;
        if (bytes[at] == 0xFF && bytes[at + 1] != 0x00 && !(bytes[at + 1] >= 0xD0 && bytes[at + 1] <= 0xD7) &&
            bytes[at + 1] != 0xFF) {
          break;
        }
        ++at;
      }
    }
  }
  return false;
}

}  // namespace

Picture DecodeJpeg(std::span<const std::uint8_t> bytes, const SidesCheck& check) {
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(bytes.data(), Length(bytes), &width, &height, &channels) == 0) {
    throw Unreadable(Reason());
  }
  CheckSides(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), check, "a JPEG");
  if (!EndsWhole(bytes)) throw Refusal("a JPEG cut short: it ends before its end marker");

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
