// Reading the one kind of TGA that mipmill converts: uncompressed 24- or
// 32-bit true-colour pixels behind the 18-byte header (and any image ID and
// colour map), each side a power of two from 8 to 1024, rows in the order
// the origin bits give.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "mipmill/picture.h"

namespace mipmill {

// The 18-byte header. mipmill converts one kind (uncompressed true colour,
// 24 or 32 bits) and looks at the fields that find its pixels and their
// order; ptxtool's reader of every kind reads the same record.
struct TgaHeader {
  static constexpr size_t kSize = 18;
  static constexpr size_t kIdLengthOffset = 0;
  static constexpr size_t kColourMapTypeOffset = 1;
  static constexpr size_t kImageTypeOffset = 2;
  static constexpr size_t kMapFirstOffset = 3;
  static constexpr size_t kMapLengthOffset = 5;
  static constexpr size_t kMapEntryBitsOffset = 7;
  static constexpr size_t kWidthOffset = 12;
  static constexpr size_t kHeightOffset = 14;
  static constexpr size_t kDepthOffset = 16;
  static constexpr size_t kDescriptorOffset = 17;

  // Image types: no picture, then colour-mapped, true-colour and grey, each
  // uncompressed and run-length encoded.
  static constexpr uint8_t kNoImage = 0;
  static constexpr uint8_t kColourMapped = 1;
  static constexpr uint8_t kTrueColour = 2;
  static constexpr uint8_t kGrey = 3;
  static constexpr uint8_t kRleColourMapped = 9;
  static constexpr uint8_t kRleTrueColour = 10;
  static constexpr uint8_t kRleGrey = 11;

  uint8_t id_length = 0;        // bytes of image ID right after the header
  uint8_t colour_map_type = 0;  // 1: a colour map follows the ID
  uint8_t image_type = 0;
  uint16_t map_first = 0;      // the index of the map's first entry
  uint16_t map_length = 0;     // entries
  uint8_t map_entry_bits = 0;  // 15, 16, 24 or 32
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
  uint8_t descriptor = 0;  // alpha-bit count (bits 0-3), origin (bits 4-5), interleaving (6-7)

  static TgaHeader Read(std::span<const uint8_t, kSize> bytes);
  void Write(
      std::span<uint8_t, kSize> bytes) const;  // width, height and depth; other fields left as they are

  uint32_t AlphaBits() const { return descriptor & 0x0Fu; }
  bool RightToLeft() const { return (descriptor & 0x10u) != 0; }
  bool TopDown() const { return (descriptor & 0x20u) != 0; }
  bool HasColourMap() const { return colour_map_type == 1; }
  uint64_t ColourMapBytes() const {
    return HasColourMap() ? uint64_t{map_length} * ((uint64_t{map_entry_bits} + 7) / 8) : 0;
  }
  // Where the pixels start: behind the header, the image ID and any colour map.
  uint64_t PixelOffset() const { return kSize + uint64_t{id_length} + ColourMapBytes(); }
};

// Depth 24 or 32, each side one of 8, 16, ..., 1024 (any pairing).
bool IsAcceptedTgaShape(int32_t width, int32_t height, int32_t depth);

inline constexpr const char* kSizeErrorTitle = "Error";
inline constexpr const char* kSizeErrorText = "TGA size must be 8,16,32...1024 x 24/32 bit";

// The box text for a kind of TGA other than uncompressed true colour (which
// mipmill would read as garbage), saying what to save it as; empty for an
// uncompressed true-colour file.
std::string TgaKindErrorText(const TgaHeader& header);

enum class LoadResult { kLoaded, kRejected };

// Fills `picture` from the TGA. The image ID and any colour map are skipped;
// the origin bits say which stored row is the top and which end of a row
// the left. A kind other than uncompressed true colour shows the kind box,
// a shape outside the rule the size box; both yield kRejected with
// `picture` untouched. A file that cannot be opened or is shorter than its
// header calls for raises FileLayerFailure.
LoadResult LoadTga(const std::string& path, SourcePicture& picture);

}  // namespace mipmill
