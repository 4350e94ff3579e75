#include "mipmill/tga_reader.h"

#include <bytes/bytes.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "byte_file.h"
#include "mipmill/texture_pixels.h"
#include "platform/platform.h"

namespace mipmill {

namespace {

bool IsAcceptedSide(int32_t side) {
  return side >= 8 && side <= ChannelPlane::kSide && (side & (side - 1)) == 0;
}

}  // namespace

TgaHeader TgaHeader::Read(std::span<const uint8_t, kSize> bytes) {
  TgaHeader header;
  header.id_length = bytes[kIdLengthOffset];
  header.colour_map_type = bytes[kColourMapTypeOffset];
  header.image_type = bytes[kImageTypeOffset];
  header.map_first = static_cast<uint16_t>(bytes::LoadLe16(bytes, kMapFirstOffset));
  header.map_length = static_cast<uint16_t>(bytes::LoadLe16(bytes, kMapLengthOffset));
  header.map_entry_bits = bytes[kMapEntryBitsOffset];
  header.width = bytes::LoadLe16(bytes, kWidthOffset);
  header.height = bytes::LoadLe16(bytes, kHeightOffset);
  header.depth = bytes[kDepthOffset];
  header.descriptor = bytes[kDescriptorOffset];
  return header;
}

void TgaHeader::Write(std::span<uint8_t, kSize> bytes) const {
  bytes::StoreLe16(bytes.data() + kWidthOffset, static_cast<std::uint32_t>(width));
  bytes::StoreLe16(bytes.data() + kHeightOffset, static_cast<std::uint32_t>(height));
  bytes[kDepthOffset] = static_cast<uint8_t>(depth);
}

bool IsAcceptedTgaShape(int32_t width, int32_t height, int32_t depth) {
  return (depth == 24 || depth == 32) && IsAcceptedSide(width) && IsAcceptedSide(height);
}

std::string TgaKindErrorText(const TgaHeader& header) {
  constexpr const char* kSaveAs = ": save it uncompressed as 24/32 bit true colour";
  switch (header.image_type) {
    case TgaHeader::kTrueColour:
      return {};
    case TgaHeader::kRleTrueColour:
      return std::string("TGA is RLE compressed") + kSaveAs;
    case TgaHeader::kColourMapped:
      return std::string("TGA is colour-mapped") + kSaveAs;
    case TgaHeader::kRleColourMapped:
      return std::string("TGA is colour-mapped and RLE compressed") + kSaveAs;
    case TgaHeader::kGrey:
      return std::string("TGA is grey") + kSaveAs;
    case TgaHeader::kRleGrey:
      return std::string("TGA is grey and RLE compressed") + kSaveAs;
    default:
      return "TGA image type " + std::to_string(header.image_type) + " can't be read" + kSaveAs;
  }
}

LoadResult ReadTgaPixels(const std::string& path, TexturePixels& pixels, TgaHeader* header_read) {
  ByteFile file = ByteFile::OpenForReading(path);

  std::array<uint8_t, TgaHeader::kSize> header_bytes{};
  file.ReadExactly(header_bytes.data(), header_bytes.size());
  const TgaHeader header = TgaHeader::Read(header_bytes);
  if (header_read != nullptr) *header_read = header;
  if (header.image_type != TgaHeader::kTrueColour ||
      !IsAcceptedTgaShape(header.width, header.height, header.depth)) {
    pixels.width = header.width;
    pixels.height = header.height;
    pixels.depth = header.depth;
    pixels.bgra.clear();
    return LoadResult::kRejected;  // the file closes as it goes out of scope
  }

  // The image ID and the colour map (a true-colour file may carry one it
  // does not use) lie between the header and the pixels.
  std::vector<uint8_t> skipped(4096);
  for (uint64_t left = header.PixelOffset() - TgaHeader::kSize; left > 0;) {
    const size_t step = static_cast<size_t>(std::min<uint64_t>(left, skipped.size()));
    file.ReadExactly(skipped.data(), step);
    left -= step;
  }

  // Sizes are bounded by the check above: a row is at most 1024 x 4 bytes.
  const int32_t width = header.width;
  const int32_t height = header.height;
  const size_t row_bytes = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> bgra(row_bytes * static_cast<size_t>(height));
  // The usual file stores its bottom row first; row 0 of the picture is its top.
  auto row_of = [&](int32_t stored) { return header.TopDown() ? stored : height - 1 - stored; };

  if (header.depth == 32) {
    // Stored pixels are already blue, green, red, alpha: each row goes
    // straight to its place.
    for (int32_t stored = 0; stored < height; ++stored) {
      file.ReadExactly(bgra.data() + static_cast<size_t>(row_of(stored)) * row_bytes, row_bytes);
    }
  } else {
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int32_t stored = 0; stored < height; ++stored) {
      file.ReadExactly(row.data(), row.size());
      uint8_t* out = bgra.data() + static_cast<size_t>(row_of(stored)) * row_bytes;
      const uint8_t* pixel = row.data();
      for (int32_t x = 0; x < width; ++x, pixel += 3, out += 4) {
        out[0] = pixel[0];
        out[1] = pixel[1];
        out[2] = pixel[2];
        out[3] = 0;
      }
    }
  }
  file.Close();

  if (header.RightToLeft()) {
    // Rows stored from the right: turn each around, four bytes a pixel.
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = bgra.data() + static_cast<size_t>(y) * row_bytes;
      for (int32_t left = 0, right = width - 1; left < right; ++left, --right) {
        std::swap_ranges(row + static_cast<size_t>(left) * 4, row + static_cast<size_t>(left) * 4 + 4,
                         row + static_cast<size_t>(right) * 4);
      }
    }
  }

  pixels.width = width;
  pixels.height = height;
  pixels.depth = header.depth;
  pixels.bgra = std::move(bgra);
  return LoadResult::kLoaded;
}

LoadResult LoadTgaPixels(const std::string& path, TexturePixels& pixels) {
  // Read into a scratch form first: a refusal leaves `pixels` untouched.
  TexturePixels read;
  TgaHeader header;
  if (ReadTgaPixels(path, read, &header) == LoadResult::kRejected) {
    // The kind is named first: a colour-mapped or grey file's depth is
    // outside the rule too, but the size box would not say why.
    const std::string kind = TgaKindErrorText(header);
    platform::ShowMessage({kSizeErrorTitle, kind.empty() ? std::string(kSizeErrorText) : kind,
                           platform::MessageIcon::kNone, nullptr});
    return LoadResult::kRejected;
  }
  pixels = std::move(read);
  return LoadResult::kLoaded;
}

LoadResult LoadTga(const std::string& path, SourcePicture& picture) {
  TexturePixels pixels;
  if (LoadTgaPixels(path, pixels) == LoadResult::kRejected) return LoadResult::kRejected;
  const size_t width = static_cast<size_t>(pixels.width);
  for (int32_t y = 0; y < pixels.height; ++y) {
    const uint8_t* pixel = pixels.bgra.data() + static_cast<size_t>(y) * width * 4;
    int32_t* const red = picture.red.Row(y);
    int32_t* const green = picture.green.Row(y);
    int32_t* const blue = picture.blue.Row(y);
    int32_t* const alpha = picture.alpha.Row(y);
    for (size_t x = 0; x < width; ++x, pixel += 4) {
      blue[x] = pixel[0];
      green[x] = pixel[1];
      red[x] = pixel[2];
      alpha[x] = pixel[3];
    }
  }
  picture.width = pixels.width;
  picture.height = pixels.height;
  picture.depth = pixels.depth;
  return LoadResult::kLoaded;
}

}  // namespace mipmill
