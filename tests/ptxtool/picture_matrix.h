// Pictures of every kind the readers take, made in code with the pixels
// they must give: TGA files written here in each of the format's kinds, and
// the kinds only ImageMagick writes (PNG bit depths and interlacing, DDS
// compressions, JPEG), whose pixels are ImageMagick's own reading of them.
// The unit tests check the readers against the pixels; the valgrind run
// imports every file of the list make_picture_matrix writes.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "ptxtool/png.h"

namespace picture_matrix {

using Bytes = std::vector<std::uint8_t>;

// By full path: `convert` on the path may be a stand-in.
inline const std::string kImageMagick = "/usr/bin/convert-im6.q16";

// Sides that are a texture's, and not square, so a picture turned or
// mirrored shows.
inline constexpr std::uint32_t kWidth = 16;
inline constexpr std::uint32_t kHeight = 8;

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Eight colours whose components are 5-bit values widened by repeating
// their bits, so 15- and 16-bit files hold them exactly; two transparent.
inline const std::array<Rgba, 8> kColours{{{255, 0, 0, 255},
                                           {0, 255, 0, 255},
                                           {0, 0, 255, 255},
                                           {255, 255, 255, 255},
                                           {8, 66, 132, 0},
                                           {198, 24, 57, 255},
                                           {0, 0, 0, 0},
                                           {123, 189, 41, 255}}};

// The colour index at (x, y), top row first: runs of three along a row
// (so run-length packets have something to do), shifted each row.
inline unsigned IndexAt(std::uint32_t x, std::uint32_t y) { return (x / 3 + y * 3) % 8; }

enum class TgaKind { kColourMapped, kTrueColour, kGrey };

struct TgaSpec {
  std::string name;
  TgaKind kind;
  bool rle;
  unsigned depth;          // bits a pixel (an index, for a colour-mapped file)
  unsigned entry_bits;     // colour-map entries; 0 without a map
  unsigned alpha_bits;     // the descriptor's count
  unsigned map_first = 0;  // index of the map's first entry
  std::uint8_t id_length = 0;
  bool top_down = false;
  bool right_to_left = false;
  bool footer = false;  // the second version's extension-less footer
};

// The value stored for a colour at `bits` bits (15, 16, 24, 32), little-endian.
inline void AppendColour(Bytes& out, const Rgba& c, unsigned bits) {
  if (bits == 15 || bits == 16) {
    unsigned v = static_cast<unsigned>((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
    if (bits == 16 && c.a != 0) v |= 0x8000;
    bytes::AppendLe16(out, v);
    return;
  }
  out.insert(out.end(), {c.b, c.g, c.r});
  if (bits == 32) out.push_back(c.a);
}

inline std::uint8_t GreyOf(const Rgba& c) { return static_cast<std::uint8_t>((c.r * 3 + c.g * 4 + c.b) / 8); }

// The stored bytes of one pixel.
inline Bytes StoredPixel(const TgaSpec& s, unsigned index) {
  Bytes out;
  const Rgba c = kColours[index];
  switch (s.kind) {
    case TgaKind::kColourMapped:
      if (s.depth == 16) {
        bytes::AppendLe16(out, index + s.map_first);
      } else {
        out.push_back(static_cast<std::uint8_t>(index + s.map_first));
      }
      break;
    case TgaKind::kTrueColour:
      AppendColour(out, c, s.depth);
      break;
    case TgaKind::kGrey:
      out.push_back(GreyOf(c));
      if (s.depth == 16) out.push_back(c.a);
      break;
  }
  return out;
}

// The pixels the file must give, top row first.
inline Bytes ExpectedTga(const TgaSpec& s) {
  Bytes rgba;
  const unsigned colour_bits = s.kind == TgaKind::kColourMapped ? s.entry_bits : s.depth;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const Rgba c = kColours[IndexAt(x, y)];
      if (s.kind == TgaKind::kGrey) {
        const std::uint8_t g = GreyOf(c);
        rgba.insert(rgba.end(), {g, g, g, s.depth == 16 ? c.a : std::uint8_t{255}});
        continue;
      }
      std::uint8_t a = 255;
      if (colour_bits == 32) a = c.a;
      if (colour_bits == 16 && s.alpha_bits > 0) a = c.a != 0 ? 255 : 0;
      rgba.insert(rgba.end(), {c.r, c.g, c.b, a});
    }
  }
  return rgba;
}

inline bool TgaHasAlpha(const TgaSpec& s) {
  const unsigned colour_bits = s.kind == TgaKind::kColourMapped ? s.entry_bits : s.depth;
  if (s.kind == TgaKind::kGrey) return s.depth == 16;
  return colour_bits == 32 || (colour_bits == 16 && s.alpha_bits > 0);
}

inline Bytes EncodeTga(const TgaSpec& s) {
  const std::uint8_t type = static_cast<std::uint8_t>((s.kind == TgaKind::kColourMapped ? 1
                                                       : s.kind == TgaKind::kTrueColour ? 2
                                                                                        : 3) +
                                                      (s.rle ? 8 : 0));
  const unsigned map_length = s.entry_bits != 0 ? 8 : 0;
  Bytes out{s.id_length, static_cast<std::uint8_t>(s.entry_bits != 0 ? 1 : 0), type};
  bytes::AppendLe16(out, s.map_first);
  bytes::AppendLe16(out, map_length);
  out.push_back(static_cast<std::uint8_t>(s.entry_bits));
  bytes::AppendLe16(out, 0);
  bytes::AppendLe16(out, 0);
  bytes::AppendLe16(out, kWidth);
  bytes::AppendLe16(out, kHeight);
  out.push_back(static_cast<std::uint8_t>(s.depth));
  out.push_back(
      static_cast<std::uint8_t>(s.alpha_bits | (s.right_to_left ? 0x10 : 0) | (s.top_down ? 0x20 : 0)));
  for (unsigned i = 0; i < s.id_length; ++i) out.push_back(static_cast<std::uint8_t>('A' + i % 26));
  for (unsigned i = 0; i < map_length; ++i) AppendColour(out, kColours[i], s.entry_bits);

  // Pixels in stored order.
  std::vector<Bytes> stored;
  for (std::uint32_t row = 0; row < kHeight; ++row) {
    const std::uint32_t y = s.top_down ? row : kHeight - 1 - row;
    for (std::uint32_t column = 0; column < kWidth; ++column) {
      const std::uint32_t x = s.right_to_left ? kWidth - 1 - column : column;
      stored.push_back(StoredPixel(s, IndexAt(x, y)));
    }
  }
  if (!s.rle) {
    for (const Bytes& p : stored) out.insert(out.end(), p.begin(), p.end());
  } else {
    // Runs where values repeat, raw packets elsewhere; packets run on across
    // rows, and none is longer than 128.
    size_t i = 0;
    while (i < stored.size()) {
      size_t run = 1;
      while (i + run < stored.size() && run < 128 && stored[i + run] == stored[i]) ++run;
      if (run >= 2) {
        out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
        out.insert(out.end(), stored[i].begin(), stored[i].end());
        i += run;
        continue;
      }
      size_t raw = 1;
      while (i + raw < stored.size() && raw < 128 &&
             !(i + raw + 1 < stored.size() && stored[i + raw] == stored[i + raw + 1])) {
        ++raw;
      }
      out.push_back(static_cast<std::uint8_t>(raw - 1));
      for (size_t k = 0; k < raw; ++k) out.insert(out.end(), stored[i + k].begin(), stored[i + k].end());
      i += raw;
    }
  }
  if (s.footer) {
    for (int k = 0; k < 8; ++k) out.push_back(0);  // no extension area, no developer directory
    const char footer[] = "TRUEVISION-XFILE.";
    out.insert(out.end(), footer, footer + sizeof footer);  // with its closing zero
  }
  return out;
}

// Every kind of the format, raw and run-length encoded, and the header
// variants a reader gets wrong.
inline std::vector<TgaSpec> TgaSpecs() {
  std::vector<TgaSpec> specs;
  using K = TgaKind;
  for (const bool rle : {false, true}) {
    const std::string prefix = rle ? "rle-" : "raw-";
    auto add = [&](const char* name, TgaSpec spec) {
      spec.name = prefix + name;
      spec.rle = rle;
      specs.push_back(spec);
    };
    add("true15", {"", K::kTrueColour, rle, 15, 0, 0});
    add("true16", {"", K::kTrueColour, rle, 16, 0, 0});
    add("true16-alpha", {"", K::kTrueColour, rle, 16, 0, 1});
    add("true24", {"", K::kTrueColour, rle, 24, 0, 0});
    add("true32", {"", K::kTrueColour, rle, 32, 0, 8});
    add("true32-no-alpha-bits", {"", K::kTrueColour, rle, 32, 0, 0});
    add("map8-15", {"", K::kColourMapped, rle, 8, 15, 0});
    add("map8-16-alpha", {"", K::kColourMapped, rle, 8, 16, 1});
    add("map8-24-first5", {"", K::kColourMapped, rle, 8, 24, 0, 5});
    add("map8-32", {"", K::kColourMapped, rle, 8, 32, 8});
    add("map16-24-first300", {"", K::kColourMapped, rle, 16, 24, 0, 300});
    add("grey8", {"", K::kGrey, rle, 8, 0, 0});
    add("grey16-alpha", {"", K::kGrey, rle, 16, 0, 8});
    add("true24-id-topdown", {"", K::kTrueColour, rle, 24, 0, 0, 0, 13, true});
    add("true32-right-to-left", {"", K::kTrueColour, rle, 32, 0, 8, 0, 0, false, true});
    add("true24-topright-footer", {"", K::kTrueColour, rle, 24, 0, 0, 0, 0, true, true, true});
    add("true24-unused-map", {"", K::kTrueColour, rle, 24, 24, 0});
    add("map8-24-id-topdown", {"", K::kColourMapped, rle, 8, 24, 0, 2, 7, true});
  }
  return specs;
}

// The source picture for ImageMagick as a PNG, with or without alpha.
inline Bytes SourcePng(bool alpha) {
  Bytes pixels;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const Rgba c = kColours[IndexAt(x, y)];
      pixels.insert(pixels.end(), {c.r, c.g, c.b});
      if (alpha) pixels.push_back(c.a == 0 ? std::uint8_t{90} : c.a);
    }
  }
  return ptxtool::EncodePng(kWidth, kHeight, alpha ? 4 : 3, pixels);
}

// A smooth picture for the lossy and the high-depth kinds: gradients with a
// little of everything, alpha a ramp.
inline Bytes SmoothPng(std::uint32_t width, std::uint32_t height) {
  Bytes pixels;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      pixels.insert(pixels.end(), {static_cast<std::uint8_t>(x * 255 / (width - 1)),
                                   static_cast<std::uint8_t>(y * 255 / (height - 1)),
                                   static_cast<std::uint8_t>((x + y) * 127 / (width + height)),
                                   static_cast<std::uint8_t>(255 - x * 200 / (width - 1))});
    }
  }
  return ptxtool::EncodePng(static_cast<int>(width), static_cast<int>(height), 4, pixels);
}

#ifndef _WIN32
// ImageMagick runs where the Linux tests run; the Windows suite reads the
// files it wrote through the comparison with the Linux build.
inline void RunImageMagick(const std::string& arguments) {
  const std::string command = kImageMagick + " " + arguments + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// ImageMagick's reading of a file, as 8-bit red, green, blue, alpha, top
// row first; empty when it cannot read it. It keeps a TGA's rows in their
// stored order and notes the origin aside, so they are put the right way up
// first (its writer does the same: it stores the top row first under a
// bottom-left origin, unless told the origin is the top left).
inline Bytes ImageMagickRgba(const std::string& path) {
  const std::string command = kImageMagick + " '" + path + "' -auto-orient -depth 8 rgba:- 2>/dev/null";
  struct Closer {
    void operator()(std::FILE* f) const { pclose(f); }
  };
  const std::unique_ptr<std::FILE, Closer> pipe(popen(command.c_str(), "r"));
  if (!pipe) throw std::runtime_error("cannot start " + command);
  Bytes all;
  std::uint8_t block[4096];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, pipe.get())) > 0)
    all.insert(all.end(), block, block + got);
  return all;
}
#endif

// The kinds ImageMagick writes from a source picture: the name of the file,
// which source (the 16 x 8 picture of few colours, with or without alpha, or
// the smooth one), and the options.
struct MagickSpec {
  const char* name;
  enum Source { kFlat, kFlatAlpha, kSmooth } source;
  const char* options;
  int tolerance;  // the most a channel may differ from ImageMagick's own reading
};

inline const std::vector<MagickSpec>& MagickSpecs() {
  static const std::vector<MagickSpec> specs{
      // TGA as ImageMagick writes it: its kinds are read exactly.
      {"im-true.tga", MagickSpec::kFlat, "-type TrueColor", 0},
      {"im-true-alpha.tga", MagickSpec::kFlatAlpha, "-type TrueColorAlpha", 0},
      {"im-true-rle.tga", MagickSpec::kFlatAlpha, "-compress RLE", 0},
      {"im-palette.tga", MagickSpec::kFlat, "-type Palette", 0},
      {"im-palette-rle.tga", MagickSpec::kFlat, "-type Palette -compress RLE", 0},
      {"im-grey.tga", MagickSpec::kFlat, "-type Grayscale", 0},
      {"im-grey-rle.tga", MagickSpec::kFlat, "-type Grayscale -compress RLE", 0},
      {"im-topleft.tga", MagickSpec::kFlatAlpha, "-define tga:image-origin=TopLeft", 0},
      // PNG of every colour type and depth, and interlaced.
      {"im-grey1.png", MagickSpec::kFlat,
       "-colorspace Gray -depth 1 -define png:color-type=0 -define png:bit-depth=1", 0},
      {"im-grey2.png", MagickSpec::kFlat,
       "-colorspace Gray -depth 2 -define png:color-type=0 -define png:bit-depth=2", 0},
      {"im-grey4.png", MagickSpec::kFlat,
       "-colorspace Gray -depth 4 -define png:color-type=0 -define png:bit-depth=4", 0},
      // ImageMagick's own reading of 16-bit grey passes through its grey to
      // colour step, which may round a value the other way.
      {"im-grey16.png", MagickSpec::kSmooth, "-colorspace Gray -depth 16 -define png:color-type=0", 1},
      {"im-grey-alpha16.png", MagickSpec::kSmooth, "-colorspace Gray -depth 16 -define png:color-type=4", 1},
      {"im-rgb16.png", MagickSpec::kSmooth, "-alpha off -depth 16 -define png:color-type=2", 0},
      {"im-rgba16.png", MagickSpec::kSmooth, "-depth 16 -define png:color-type=6", 0},
      {"im-rgba16-interlaced.png", MagickSpec::kSmooth, "-depth 16 -interlace PNG -define png:color-type=6",
       0},
      {"im-palette.png", MagickSpec::kFlat, "-define png:color-type=3", 0},
      {"im-palette-alpha.png", MagickSpec::kFlatAlpha, "PNG8:", 0},
      {"im-palette-interlaced.png", MagickSpec::kFlat, "-interlace PNG -define png:color-type=3", 0},
      {"im-rgb-interlaced.png", MagickSpec::kFlat, "-interlace PNG -define png:color-type=2", 0},
      // DDS: uncompressed exactly, DXT within the rounding its decoders may differ in.
      {"im-none.dds", MagickSpec::kSmooth, "-define dds:compression=none", 0},
      {"im-none-opaque.dds", MagickSpec::kSmooth, "-alpha off -define dds:compression=none", 0},
      {"im-dxt1.dds", MagickSpec::kSmooth, "-alpha off -define dds:compression=dxt1 -define dds:mipmaps=0",
       2},
      {"im-dxt3.dds", MagickSpec::kSmooth, "-define dds:compression=dxt3", 2},
      {"im-dxt5.dds", MagickSpec::kSmooth, "-define dds:compression=dxt5", 2},
      // JPEG: two decoders' inverse transforms differ by a little.
      {"im-baseline.jpg", MagickSpec::kSmooth, "-alpha off -quality 95 -sampling-factor 1x1", 3},
      {"im-progressive.jpg", MagickSpec::kSmooth,
       "-alpha off -quality 95 -sampling-factor 1x1 -interlace JPEG", 3},
      {"im-grey.jpg", MagickSpec::kSmooth, "-alpha off -colorspace Gray -quality 95", 3},
  };
  return specs;
}

}  // namespace picture_matrix
