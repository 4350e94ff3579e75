// The three things ptxtool does, each a function that reports success by
// returning and a refused input or unwritten output by raising Refusal
// (running out of memory raises std::bad_alloc).
#pragma once

#include <ostream>
#include <string>

#include "mipmill/texture_pixels.h"
#include "ptxtool/picture.h"

namespace ptxtool {

// Writes the texture's size, source depth and levels to `out`, then whether
// it is consistent and, if not, what is wrong. True when consistent.
bool DescribePtx(const std::string& ptx, std::ostream& out);

struct ExportRequest {
  std::string ptx;
  std::string png;  // empty: DefaultExportName
  int level = 1;
  bool sheet = false;  // every level side by side instead of one
};

// The level's pixels as a PNG: RGBA for a 32-bit source, RGB for a 24-bit one.
void ExportPtx(const ExportRequest& request);

struct ImportRequest {
  std::string picture;
  std::string ptx;        // empty: DefaultImportName
  int level_request = 0;  // as mipmill takes it: 1 to 9, anything else every level
};

// The picture as a PTX texture, byte for byte what mipmill writes for the
// same pixels: 32-bit when the picture has alpha, 24-bit otherwise.
void ImportPicture(const ImportRequest& request);

// The picture in the file, whatever its format (DecodePicture), its sides
// given to `check` before any pixel is decoded. A refusal names the file.
Picture LoadPictureFile(const std::string& path, const SidesCheck& check);

// mipmill's compact form of a picture: 32-bit with its alpha when it has
// alpha, otherwise 24-bit with alpha bytes 0.
mipmill::TexturePixels ToTexturePixels(const Picture& picture);

// A picture in mipmill's compact form. Refuses a picture whose sides are not
// powers of two from 8 to 1024, naming the size found, before decoding it.
mipmill::TexturePixels LoadPicture(const std::string& path);

// FILE.ptx gives FILE.png for level 1, FILE-N.png for level N and
// FILE-sheet.png for the sheet.
std::string DefaultExportName(const std::string& ptx, int level, bool sheet);
// PICTURE.png (or .tga, .bmp) gives PICTURE.ptx.
std::string DefaultImportName(const std::string& picture);

}  // namespace ptxtool
