/*
 * Runs the tool's commands on textures and pictures. To describe or export a texture, the code
 * reads the file, runs InspectPtx, then takes one level with ExtractLevel or all levels with
 * ComposeSheet, encodes the result as PNG and writes it. To import, a picture is decoded through
 * LoadPictureFile with a sides check, turned from RGBA into BGRA texture pixels, resized if asked,
 * and written with EncodeTexture. Refusals raised while decoding or extracting are thrown again
 * with the file's path in front.
 */
#include "ptxtool/commands.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "mipmill/picture.h"
#include "mipmill/tga_reader.h"
#include "platform/platform.h"
#include "ptxtool/errors.h"
#include "ptxtool/files.h"
#include "ptxtool/png.h"
#include "ptxtool/ptx_reader.h"

namespace ptxtool {

namespace {

constexpr const char* kAllowedSides = "each side must be 8, 16, 32, 64, 128, 256, 512 or 1024";

// Takes 64-bit sides so that callers can widen either the reader's unsigned sides or the texture's
// int32 sides without a sign change.
std::string SizeText(uint64_t width, uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// The sides import takes: a refusal names them (the file's name is put in
// front by LoadPictureFile) with the nearest texture size and the option
// that makes it. `any_size`: the picture is to be resized, so any size up to
// the largest resizable one will do.
void RequireTextureSides(std::uint32_t width, std::uint32_t height, bool any_size) {
  // With resizing any non-empty picture up to kLargestResizableSide passes, because ResizePixels
  // will bring it to a texture size afterwards.
  if (any_size) {
    if (width == 0 || height == 0 || width > kLargestResizableSide || height > kLargestResizableSide) {
      throw Refusal("the picture is " + SizeText(width, height) + " pixels; pictures of up to " +
                    std::to_string(kLargestResizableSide) + " pixels a side are resized");
    }
    return;
  }
  // Because && short-circuits, the int32 casts for IsAcceptedTgaShape run only after both sides
  // have passed the ChannelPlane::kSide bound.
  const bool accepted =
      width <= mipmill::ChannelPlane::kSide && height <= mipmill::ChannelPlane::kSide &&
      mipmill::IsAcceptedTgaShape(static_cast<int32_t>(width), static_cast<int32_t>(height), 24);
  if (!accepted) {
    const TextureSize nearest = NearestTextureSize(width, height);
    throw Refusal("the picture is " + SizeText(width, height) + " pixels; " + kAllowedSides +
                  ": --resize makes it " +
                  SizeText(static_cast<uint64_t>(nearest.width), static_cast<uint64_t>(nearest.height)) +
                  ", --resize=WxH any texture size");
  }
}

// For example, an intact entry of 64 x 32 with expected_bytes 8192 at level 2 gives "  level 2: 64
// x 32, 8192 bytes".
std::string LevelLine(const PtxLevelEntry& entry, int level) {
  std::string line = "  level " + std::to_string(level) + ": " + std::to_string(entry.width) + " x " +
                     std::to_string(entry.height);
  line += entry.intact ? ", " + std::to_string(entry.expected_bytes) + " bytes" : ", damaged or missing";
  return line;
}

}  // namespace

// Sheet wins over level: for a base of "wall", a sheet gives "wall-sheet.png", level 1 gives
// "wall.png" and level 3 gives "wall-3.png".
std::string DefaultExportName(const std::string& ptx, int level, bool sheet) {
  const std::string base(platform::WithoutExtension(ptx));
  if (sheet) return base + "-sheet.png";
  if (level == 1) return base + ".png";
  return base + "-" + std::to_string(level) + ".png";
}

std::string DefaultImportName(const std::string& picture) {
  return std::string(platform::WithoutExtension(picture)) + ".ptx";
}

// Only refusals from decoding get the path added here. ReadInputFile runs outside the try, so its
// refusals pass through unchanged.
Picture LoadPictureFile(const std::string& path, const SidesCheck& check) {
  const std::vector<uint8_t> bytes = ReadInputFile(path);
  try {
    return DecodePicture(bytes, path, check);
  } catch (const Refusal& refusal) {
    throw Refusal(path + ": " + refusal.what());
  }
}

// Each 4-byte pixel has red and blue swapped: RGBA (10, 20, 30, 40) becomes BGRA (30, 20, 10, 40),
// or (30, 20, 10, 0) when the picture has no alpha.
mipmill::TexturePixels ToTexturePixels(const Picture& picture) {
  mipmill::TexturePixels pixels;
  pixels.width = static_cast<int32_t>(picture.width);
  pixels.height = static_cast<int32_t>(picture.height);
  pixels.depth = picture.has_alpha ? 32 : 24;
  pixels.bgra.resize(picture.rgba.size());
  const uint8_t* in = picture.rgba.data();
  uint8_t* out = pixels.bgra.data();
  // Without alpha the texture's alpha bytes are 0, as mipmill writes a 24-bit picture.
  for (size_t i = 0; i < picture.rgba.size(); i += 4) {
    out[i] = in[i + 2];
    out[i + 1] = in[i + 1];
    out[i + 2] = in[i];
    out[i + 3] = picture.has_alpha ? in[i + 3] : uint8_t{0};
  }
  return pixels;
}

mipmill::TexturePixels LoadPicture(const std::string& path, bool any_size) {
  // The lambda is the SidesCheck the decoder calls, so a refusal from RequireTextureSides also
  // gets the path put in front by LoadPictureFile.
  return ToTexturePixels(LoadPictureFile(path, [any_size](std::uint32_t width, std::uint32_t height) {
    RequireTextureSides(width, height, any_size);
  }));
}

bool DescribePtx(const std::string& ptx, std::ostream& out) {
  const std::vector<uint8_t> bytes = ReadInputFile(ptx);
  const PtxContents contents = InspectPtx(bytes);
  out << ptx << '\n';
  // A file shorter than the header has no header fields worth showing. The problems list printed
  // below says what is wrong with it.
  if (bytes.size() >= mipmill::PtxHeader::kSize) {
    const mipmill::PtxHeader& header = contents.header;
    out << "  " << header.width << " x " << header.height << ", source depth " << header.depth << " bits, "
        << header.level_count << (header.level_count == 1 ? " level" : " levels") << '\n';
  }
  int level = 1;
  for (const PtxLevelEntry& entry : contents.levels) out << LevelLine(entry, level++) << '\n';
  if (contents.Consistent()) {
    out << "  consistent\n";
  } else {
    out << "  not consistent:\n";
    for (const std::string& problem : contents.problems) out << "  - " << problem << '\n';
  }
  return contents.Consistent();
}

std::string ExportPtx(const ExportRequest& request) {
  const std::vector<uint8_t> bytes = ReadInputFile(request.ptx);
  const PtxContents contents = InspectPtx(bytes);
  // A file too short for a header can't be exported at all. The refusal carries the first problem
  // that InspectPtx reported.
  if (bytes.size() < mipmill::PtxHeader::kSize) throw Refusal(request.ptx + ": " + contents.problems.front());
  LevelPicture picture;
  std::string missing;
  try {
    if (request.sheet) {
      Sheet sheet = ComposeSheet(bytes, contents, request.background);
      // A partial sheet is still written, and the gap is returned as a warning rather than thrown.
      // For example, with 5 levels of which 3 are whole, the message reads "level 4 is missing or
      // damaged; the sheet shows the 3 whole levels before it".
      if (sheet.levels_shown < contents.header.level_count) {
        missing = request.ptx + ": level " + std::to_string(sheet.levels_shown + 1) +
                  " is missing or damaged; the sheet shows the " + std::to_string(sheet.levels_shown) +
                  " whole " + (sheet.levels_shown == 1 ? "level" : "levels") +
                  " before it (ptxtool info tells more)";
      }
      picture = std::move(sheet.picture);
    } else {
      picture = ExtractLevel(bytes, contents, request.level);
    }
  } catch (const Refusal& refusal) {
    throw Refusal(request.ptx + ": " + refusal.what());
  }
  // Encoding and writing sit outside the try, so their refusals don't get the texture's path
  // added.
  const std::vector<uint8_t> png = EncodePng(picture.width, picture.height, picture.channels, picture.pixels);
  const std::string out =
      request.png.empty() ? DefaultExportName(request.ptx, request.level, request.sheet) : request.png;
  WriteOutput(out, png);
  return missing;
}

ImportResult ImportPicture(const ImportRequest& request) {
  // Giving a target size alone, without --resize, is enough to turn on resizing.
  const bool resizing = request.resize || request.resize_to.has_value();
  mipmill::TexturePixels pixels = LoadPicture(request.picture, resizing);
  ImportResult result;
  result.ptx = request.ptx.empty() ? DefaultImportName(request.picture) : request.ptx;
  if (resizing) {
    const TextureSize target = request.resize_to.value_or(NearestTextureSize(pixels.width, pixels.height));
    // When the target equals the picture's own size, no resize happens and resized_from stays
    // empty.
    if (target != TextureSize{pixels.width, pixels.height}) {
      result.resized_from = TextureSize{pixels.width, pixels.height};
      pixels = ResizePixels(pixels, target);
    }
  }
  result.size = {pixels.width, pixels.height};
  result.depth = pixels.depth;
  // The level count reported is worked out from the sides and the request, next to the encoding
  // rather than taken from it.
  result.levels =
      mipmill::LevelsToWrite(mipmill::CountMipLevels(pixels.width, pixels.height), request.level_request);
  WriteOutput(result.ptx, EncodeTexture(pixels, request.level_request, request.filter));
  return result;
}

// For example: "wall.ptx: 256 x 128, 32-bit, 8 levels (resized from 300 x 120)".
std::string DescribeImport(const ImportResult& result) {
  std::string line =
      result.ptx + ": " +
      SizeText(static_cast<uint64_t>(result.size.width), static_cast<uint64_t>(result.size.height)) + ", " +
      std::to_string(result.depth) + "-bit, " + std::to_string(result.levels) +
      (result.levels == 1 ? " level" : " levels");
  if (result.resized_from) {
    line += " (resized from " +
            SizeText(static_cast<uint64_t>(result.resized_from->width),
                     static_cast<uint64_t>(result.resized_from->height)) +
            ")";
  }
  return line;
}

}  // namespace ptxtool
