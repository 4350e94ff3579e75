// The three things ptxtool does, each a function that reports success by
// returning and a refused input or unwritten output by raising Refusal
// (running out of memory raises std::bad_alloc).
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "mipmill/texture_pixels.h"
#include "ptxtool/mip_filter.h"
#include "ptxtool/picture.h"
#include "ptxtool/resize.h"
#include "ptxtool/sheet.h"

namespace ptxtool {

// Writes the texture's size, source depth and levels to `out`, then whether
// it is consistent and, if not, what is wrong. True when consistent.
bool DescribePtx(const std::string& ptx, std::ostream& out);

struct ExportRequest {
  std::string ptx;
  std::string png;  // empty: DefaultExportName
  int level = 1;
  bool sheet = false;                                          // every level side by side instead of one
  SheetBackground background = SheetBackground::kTransparent;  // of the sheet
};

// The level's pixels as a PNG: RGBA for a 32-bit source, RGB for a 24-bit
// one. A sheet of a damaged texture is still written with its whole levels;
// the returned text then says what is missing (empty when nothing is).
std::string ExportPtx(const ExportRequest& request);

struct ImportRequest {
  std::string picture;
  std::string ptx;        // empty: DefaultImportName
  int level_request = 0;  // as mipmill takes it: 1 to 9, anything else every level
  MipFilter filter = MipFilter::kBox;
  bool resize = false;                   // each side to the nearest texture side
  std::optional<TextureSize> resize_to;  // or to exactly this size
};

// What an import wrote.
struct ImportResult {
  std::string ptx;
  TextureSize size;
  int depth = 0;
  int levels = 0;
  std::optional<TextureSize> resized_from;  // the picture's own size, when it was resized
};

// The picture as a PTX texture, with box mips byte for byte what mipmill
// writes for the same pixels: 32-bit when the picture has alpha, 24-bit
// otherwise.
ImportResult ImportPicture(const ImportRequest& request);

// "car.ptx: 256 x 256, 32-bit, 7 levels", and the resize when one was made.
std::string DescribeImport(const ImportResult& result);

// Largest side a picture may have to be resized.
inline constexpr int32_t kLargestResizableSide = 8192;

// The picture in the file, whatever its format (DecodePicture), its sides
// given to `check` before any pixel is decoded. A refusal names the file.
Picture LoadPictureFile(const std::string& path, const SidesCheck& check);

// mipmill's compact form of a picture: 32-bit with its alpha when it has
// alpha, otherwise 24-bit with alpha bytes 0.
mipmill::TexturePixels ToTexturePixels(const Picture& picture);

// A picture in mipmill's compact form. Unless `any_size`, refuses a picture
// whose sides are not powers of two from 8 to 1024, before decoding it,
// naming the size found, the nearest texture size and the option that makes
// it; with it, refuses only sides beyond kLargestResizableSide.
mipmill::TexturePixels LoadPicture(const std::string& path, bool any_size = false);

// FILE.ptx gives FILE.png for level 1, FILE-N.png for level N and
// FILE-sheet.png for the sheet.
std::string DefaultExportName(const std::string& ptx, int level, bool sheet);
// PICTURE.png (or .tga, .bmp) gives PICTURE.ptx.
std::string DefaultImportName(const std::string& picture);

}  // namespace ptxtool
