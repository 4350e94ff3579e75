// A picture as every reader hands it over, and the readers of each format
// ptxtool takes in. Each reader is a pure function over the file's bytes: it
// reads and checks the sides first and gives them to the caller's check
// before it allocates or decodes a pixel, so a picture the caller will not
// use costs nothing, and a damaged or hostile file never makes it hold more
// than the picture the file claims (bounded by that check) plus the file.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace ptxtool {

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Whether the file says the picture has alpha (an alpha channel, alpha
  // bits, a transparent colour some pixel uses); without it every alpha
  // byte is 255.
  bool has_alpha = false;
  std::vector<std::uint8_t> rgba;  // red, green, blue, alpha; top row first, each row from the left
};

// Called with the sides a file states, before any pixel is decoded. It
// raises Refusal for sides the caller cannot use; its message is what the
// user reads after the file's name.
using SidesCheck = std::function<void(std::uint32_t width, std::uint32_t height)>;

// The largest picture any reader decodes whatever the check allows: far
// beyond a texture, well inside what a 32-bit size holds.
inline constexpr std::uint32_t kMaxPictureSide = 65535;
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 26;

// The readers. Each raises Refusal with a message that says what the file
// is and, where it is a kind not read, what to save it as instead; running
// out of memory raises std::bad_alloc.
Picture DecodeTga(std::span<const std::uint8_t> bytes, const SidesCheck& check);
Picture DecodePng(std::span<const std::uint8_t> bytes, const SidesCheck& check);
Picture DecodeDds(std::span<const std::uint8_t> bytes, const SidesCheck& check);
Picture DecodeJpeg(std::span<const std::uint8_t> bytes, const SidesCheck& check);
// Every BMP alphawed reads; the alpha of a 16- or 32-bit bitmap with an
// alpha mask is kept.
Picture DecodeBmpPicture(std::span<const std::uint8_t> bytes, const SidesCheck& check);

enum class PictureFormat { kPng, kBmp, kDds, kJpeg, kTga, kUnknown };

// What the file's first bytes (and, for a TGA, which has no signature, its
// footer or else its name) say it is. A known format that is not read
// raises Refusal naming it.
PictureFormat DetectPictureFormat(std::span<const std::uint8_t> bytes, const std::string& name);

// Detects the format and runs its reader.
Picture DecodePicture(std::span<const std::uint8_t> bytes, const std::string& name, const SidesCheck& check);

}  // namespace ptxtool
