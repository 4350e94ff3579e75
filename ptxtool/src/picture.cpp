// Telling a picture's format, and the BMP reader over alphawed's decoder.
#include "ptxtool/picture.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "alphawed/bitmap.h"
#include "bytes/bytes.h"
#include "decoder_support.h"
#include "ptxtool/errors.h"
#include "ptxtool/png.h"

namespace ptxtool {

namespace {

// Compares raw bytes at offset `at` with `start` and gives false when the span is too short to
// hold them there, so a caller may probe any offset without reading past the end.
bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view start, size_t at = 0) {
  return bytes.size() >= at + start.size() && std::memcmp(bytes.data() + at, start.data(), start.size()) == 0;
}

// Only the last characters are compared, each through tolower on its unsigned char value, so
// ".TGA" matches ".tga"; a name shorter than the ending never matches.
bool EndsWithIgnoringCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

// Formats that are told by their first bytes but not read, and what they are.
struct KnownOther {
  // The signature is written with sv literals so that its zero bytes count in its size, and `at`
  // is where it must sit: 8 for WebP, 0 for the rest.
  std::string_view start;
  size_t at;
  const char* what;
};

using namespace std::string_view_literals;

// Walked only after every format that is read has failed to match, so an entry can refuse only a
// file that none of those would take.
constexpr KnownOther kOthers[] = {
    {"GIF87a"sv, 0, "a GIF picture"},
    {"GIF89a"sv, 0, "a GIF picture"},
    {"II*\0"sv, 0, "a TIFF picture"},
    {"MM\0*"sv, 0, "a TIFF picture"},
    {"WEBP"sv, 8, "a WebP picture"},
    {"8BPS"sv, 0, "a Photoshop document"},
    {"gimp xcf"sv, 0, "a GIMP document"},
    {"\0\0\0\x0CjP  "sv, 0, "a JPEG 2000 picture"},
    {"\xFF\x4F\xFF\x51"sv, 0, "a JPEG 2000 picture"},
    {"qoif"sv, 0, "a QOI picture"},
    {"#?RADIANCE"sv, 0, "an HDR picture"},
    {"\xABKTX"sv, 0, "a KTX texture"},
};

// The footer a TGA of the second version ends with.
constexpr std::string_view kTgaFooter = "TRUEVISION-XFILE.\0"sv;

// What a BMP the decoder does not take is, from its headers, for the message.
std::string DescribeBmp(std::span<const std::uint8_t> bytes) {
  // The header size sits at offset 14, so 18 bytes are needed before it can be loaded.
  if (bytes.size() < 18) return "a BMP cut short inside its headers";
  const std::uint32_t header_size = bytes::LoadLe32(bytes.data() + 14);
  if (header_size == 64)
    return "an OS/2 bitmap (64-byte header), which isn't read: save it as a Windows BMP or PNG";
  // Bits a pixel at offset 28 and the compression at 30 need 34 bytes, and a header under 40 is
  // too short to hold them.
  if (header_size < 40 || bytes.size() < 34) return "a damaged BMP";
  const unsigned bits = bytes::LoadLe16(bytes.data() + 28);
  switch (bytes::LoadLe32(bytes.data() + 30)) {
    case 4:
      return "a BMP holding a JPEG, which isn't read: save it as an ordinary BMP, JPEG or PNG";
    case 5:
      return "a BMP holding a PNG, which isn't read: save it as an ordinary BMP or PNG";
    default:
      break;
  }
  if (bits == 2 || bits == 64) {
    return "a BMP of " + std::to_string(bits) +
           " bits a pixel, which isn't read: save it as 24 or 32 bits, or as PNG";
  }
  return "a damaged BMP, or a kind that isn't read";
}

}  // namespace

// The sides are read and checked before DecodeBmp runs, so a picture the check refuses is never
// decoded.
Picture DecodeBmpPicture(std::span<const std::uint8_t> bytes, const SidesCheck& check) {
  const std::optional<alphawed::Sides> sides = alphawed::ReadBmpSides(bytes);
  if (!sides) throw Refusal(DescribeBmp(bytes));
  CheckSides(sides->width, sides->height, check, "a BMP");

  const alphawed::LoadResult loaded = alphawed::DecodeBmp(bytes);
  if (!loaded.bitmap) {
    if (loaded.error == alphawed::LoadError::kTooLarge) throw Refusal("a BMP too large to be read");
    throw Refusal("a damaged BMP: its pixels are cut short or its headers don't agree");
  }
  const alphawed::Bitmap& bitmap = *loaded.bitmap;
  const std::optional<std::vector<std::uint8_t>> alpha = alphawed::DecodeBmpAlpha(bytes);
  // A bitmap whose alpha is 0 everywhere did not mean to be invisible: many
  // writers leave the fourth byte zero under an alpha mask.
  const bool has_alpha =
      alpha && std::any_of(alpha->begin(), alpha->end(), [](std::uint8_t a) { return a != 0; });

  Picture picture;
  picture.width = bitmap.width();
  picture.height = bitmap.height();
  picture.has_alpha = has_alpha;
  picture.rgba.resize(std::size_t{picture.width} * picture.height * 4);
  std::uint8_t* out = picture.rgba.data();
  // Advanced by one byte for each pixel, in the same row order the loop walks, so the alpha must
  // hold width times height bytes.
  const std::uint8_t* a = has_alpha ? alpha->data() : nullptr;
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* in = bitmap.Row(y);
    // Each bitmap row holds 3 bytes a pixel, copied in their stored order, and without alpha the
    // fourth byte is 255, fully opaque.
    for (std::uint32_t x = 0; x < picture.width; ++x, in += 3, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = a != nullptr ? *a++ : 255;
    }
  }
  return picture;
}

// The order is signatures first, then the TGA footer, then the formats refused by name, and the
// file name last. For example, a GIF saved as "x.tga" is refused as a GIF, because its bytes match
// before the name is looked at.
PictureFormat DetectPictureFormat(std::span<const std::uint8_t> bytes, const std::string& name) {
  if (HasPngSignature(bytes)) return PictureFormat::kPng;
  if (StartsWith(bytes, "BM")) return PictureFormat::kBmp;
  if (StartsWith(bytes, "DDS ")) return PictureFormat::kDds;
  if (StartsWith(bytes, "\xFF\xD8\xFF")) return PictureFormat::kJpeg;
  // A TGA has no signature: the footer of the second version tells it, and
  // otherwise its name.
  if (bytes.size() >= 18 + kTgaFooter.size() &&
      StartsWith(bytes, kTgaFooter, bytes.size() - kTgaFooter.size())) {
    return PictureFormat::kTga;
  }
  for (const KnownOther& other : kOthers) {
    if (StartsWith(bytes, other.start, other.at)) {
      throw Refusal(std::string(other.what) + ", which isn't read: save it as PNG");
    }
  }
  // Reached only when no signature matched, so the name never overrides what the bytes show.
  if (EndsWithIgnoringCase(name, ".tga")) return PictureFormat::kTga;
  return PictureFormat::kUnknown;
}

Picture DecodePicture(std::span<const std::uint8_t> bytes, const std::string& name, const SidesCheck& check) {
  switch (DetectPictureFormat(bytes, name)) {
    case PictureFormat::kPng:
      return DecodePng(bytes, check);
    case PictureFormat::kBmp:
      return DecodeBmpPicture(bytes, check);
    case PictureFormat::kDds:
      return DecodeDds(bytes, check);
    case PictureFormat::kJpeg:
      return DecodeJpeg(bytes, check);
    case PictureFormat::kTga:
      return DecodeTga(bytes, check);
    case PictureFormat::kUnknown:
      break;
  }
  // An empty span matches no signature and ends up here, and this gives it its own message instead
  // of the general one.
  if (bytes.empty()) throw Refusal("an empty file, not a picture");
  throw Refusal("not a PNG, TGA, BMP, DDS or JPEG picture");
}

}  // namespace ptxtool
