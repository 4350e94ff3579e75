// Every kind of the published TGA format: colour-mapped, true-colour and
// grey pictures, each uncompressed or run-length encoded, at every depth the
// format gives them. The header is read into mipmill's record and checked in
// one place (ReadTgaLayout) before a pixel is allocated; the pixel loops are
// then driven by the number of pixels the picture has, and every packet is
// checked against the bytes left once, so no file can make them read or
// write outside their buffers.
#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "decoder_support.h"
#include "mipmill/tga_reader.h"
#include "ptxtool/errors.h"
#include "ptxtool/picture.h"
#include "texels/dxt.h"

namespace ptxtool {

namespace {

using mipmill::TgaHeader;

enum class TgaKind { kColourMapped, kTrueColour, kGrey };

// What the header says the file holds, checked: every later step trusts it.
struct TgaLayout {
  TgaHeader header;
  TgaKind kind = TgaKind::kTrueColour;
  bool rle = false;
  std::uint32_t pixel_bytes = 0;  // of a stored pixel (an index for a colour-mapped picture)
  std::string description;        // "an RLE TGA of 16 bits a pixel", for messages
};

std::string Describe(const TgaHeader& header, TgaKind kind, bool rle) {
  std::string text = rle ? "an RLE " : "a ";
  if (kind == TgaKind::kColourMapped) text += "colour-mapped ";
  if (kind == TgaKind::kGrey) text += "grey ";
  return text + "TGA of " + std::to_string(header.depth) + (header.depth == 1 ? " bit" : " bits") +
         " a pixel";
}

TgaLayout ReadTgaLayout(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < TgaHeader::kSize) throw Refusal("a TGA shorter than its 18-byte header");
  TgaLayout layout;
  layout.header = TgaHeader::Read(bytes.first<TgaHeader::kSize>());
  const TgaHeader& h = layout.header;
  switch (h.image_type) {
    case TgaHeader::kColourMapped:
    case TgaHeader::kRleColourMapped:
      layout.kind = TgaKind::kColourMapped;
      break;
    case TgaHeader::kTrueColour:
    case TgaHeader::kRleTrueColour:
      layout.kind = TgaKind::kTrueColour;
      break;
    case TgaHeader::kGrey:
    case TgaHeader::kRleGrey:
      layout.kind = TgaKind::kGrey;
      break;
    case TgaHeader::kNoImage:
      throw Refusal("a TGA that holds no picture (image type 0)");
    case 32:
    case 33:
      throw Refusal("a TGA compressed with Huffman coding (image type " + std::to_string(h.image_type) +
                    "), which isn't read: save it as an uncompressed or RLE TGA, or as PNG");
    default:
      throw Refusal(
          "not a picture ptxtool knows: a TGA would have image type 1, 2, 3, 9, 10 or 11, this file has " +
          std::to_string(h.image_type));
  }
  layout.rle = h.image_type >= TgaHeader::kRleColourMapped;
  layout.description = Describe(h, layout.kind, layout.rle);

  bool depth_fits = false;
  switch (layout.kind) {
    case TgaKind::kColourMapped:
      depth_fits = h.depth == 8 || h.depth == 16;
      break;
    case TgaKind::kTrueColour:
      depth_fits = h.depth == 15 || h.depth == 16 || h.depth == 24 || h.depth == 32;
      break;
    case TgaKind::kGrey:
      // Grey with alpha is stored as two bytes, grey then alpha.
      depth_fits = h.depth == 8 || h.depth == 16;
      break;
  }
  if (!depth_fits) throw Refusal(layout.description + ", a depth its kind doesn't have: a damaged file");
  layout.pixel_bytes = static_cast<std::uint32_t>(h.depth + 7) / 8;

  if (layout.kind == TgaKind::kColourMapped) {
    if (!h.HasColourMap() || h.map_length == 0)
      throw Refusal(layout.description + " without its colour map: a damaged file");
    const std::uint8_t e = h.map_entry_bits;
    if (e != 15 && e != 16 && e != 24 && e != 32) {
      throw Refusal(layout.description + " whose colour map has " + std::to_string(e) +
                    "-bit entries, which the format doesn't have: a damaged file");
    }
  } else if (h.HasColourMap()) {
    // A map the pixels do not use is skipped, but its entry size still
    // decides how long it is.
    const std::uint8_t e = h.map_entry_bits;
    if (e != 15 && e != 16 && e != 24 && e != 32) {
      throw Refusal(layout.description + " with a colour map of " + std::to_string(e) +
                    "-bit entries, which the format doesn't have: a damaged file");
    }
  }
  if ((h.descriptor & 0xC0u) != 0) {
    throw Refusal("an interleaved TGA, which isn't read: save it without interleaving, or as PNG");
  }
  return layout;
}

// A 15- or 16-bit value, x RRRRR GGGGG BBBBB; the top bit is alpha when
// `with_alpha` (set: opaque).
void From16(unsigned v, bool with_alpha, std::uint8_t* out) {
  out[0] = texels::Expand5(v >> 10 & 31);
  out[1] = texels::Expand5(v >> 5 & 31);
  out[2] = texels::Expand5(v & 31);
  out[3] = with_alpha && (v & 0x8000u) == 0 ? 0 : 255;
}

// One stored true-colour value (or colour-map entry) of `bits` bits into red,
// green, blue, alpha. A 32-bit value always carries alpha, as mipmill takes
// it whatever the alpha-bit count; 16 bits carry it when the file says so.
void FromTrueColour(const std::uint8_t* in, unsigned bits, bool alpha16, std::uint8_t* out) {
  switch (bits) {
    case 15:
    case 16:
      From16(static_cast<unsigned>(in[0] | in[1] << 8), bits == 16 && alpha16, out);
      break;
    case 24:
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = 255;
      break;
    default:
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = in[3];
      break;
  }
}

// Pixels in stored order into `out` (four bytes each), raw or run-length
// encoded; `convert` turns one stored pixel into four bytes and returns false
// for a value it cannot take (a colour index outside the map).
template <typename Convert>
void DecodeStored(std::span<const std::uint8_t> data, const TgaLayout& layout, std::uint64_t pixels,
                  std::uint8_t* out, Convert convert) {
  const std::size_t size = layout.pixel_bytes;
  const auto bad_index = [&] {
    return Refusal(layout.description + " with a colour index outside its colour map: a damaged file");
  };
  if (!layout.rle) {
    if (data.size() / size < pixels) throw Refusal(layout.description + " that ends before all its pixels");
    const std::uint8_t* in = data.data();
    for (std::uint64_t i = 0; i < pixels; ++i, in += size, out += 4) {
      if (!convert(in, out)) throw bad_index();
    }
    return;
  }
  // Packets: a header byte whose top bit says run (one value repeated) or
  // raw (values one after another), and whose low seven bits are the count
  // less one. Packets may run on from one row into the next.
  std::size_t at = 0;
  for (std::uint64_t done = 0; done < pixels;) {
    if (at >= data.size()) throw Refusal(layout.description + " whose RLE data ends before all its pixels");
    const unsigned packet = data[at++];
    const std::uint64_t count = (packet & 0x7Fu) + 1;
    if (count > pixels - done)
      throw Refusal(layout.description + " whose RLE data runs past its last pixel: a damaged file");
    if ((packet & 0x80u) != 0) {
      if (data.size() - at < size)
        throw Refusal(layout.description + " whose RLE data ends before all its pixels");
      if (!convert(data.data() + at, out)) throw bad_index();
      at += size;
      for (std::uint64_t i = 1; i < count; ++i) std::copy(out, out + 4, out + i * 4);
    } else {
      if ((data.size() - at) / size < count)
        throw Refusal(layout.description + " whose RLE data ends before all its pixels");
      for (std::uint64_t i = 0; i < count; ++i, at += size) {
        if (!convert(data.data() + at, out + i * 4)) throw bad_index();
      }
    }
    out += count * 4;
    done += count;
  }
}

// The stored order to the picture's: the top row first, each from the left.
void Orient(Picture& picture, bool top_down, bool right_to_left) {
  const std::size_t row_bytes = std::size_t{picture.width} * 4;
  std::uint8_t* pixels = picture.rgba.data();
  if (!top_down) {
    for (std::size_t top = 0, bottom = picture.height - 1u; top < bottom; ++top, --bottom) {
      std::swap_ranges(pixels + top * row_bytes, pixels + (top + 1) * row_bytes, pixels + bottom * row_bytes);
    }
  }
  if (right_to_left) {
    for (std::size_t y = 0; y < picture.height; ++y) {
      std::uint8_t* row = pixels + y * row_bytes;
      for (std::size_t left = 0, right = picture.width - 1u; left < right; ++left, --right) {
        std::swap_ranges(row + left * 4, row + left * 4 + 4, row + right * 4);
      }
    }
  }
}

}  // namespace

Picture DecodeTga(std::span<const std::uint8_t> bytes, const SidesCheck& check) {
  const TgaLayout layout = ReadTgaLayout(bytes);
  const TgaHeader& h = layout.header;
  const auto width = static_cast<std::uint32_t>(h.width);
  const auto height = static_cast<std::uint32_t>(h.height);
  CheckSides(width, height, check, layout.description);

  if (h.PixelOffset() > bytes.size()) {
    throw Refusal(layout.description + " that ends before the end of its " +
                  (h.HasColourMap() ? "colour map" : "image ID"));
  }
  // The alpha-bit count says whether the top bit of a 16-bit value is alpha.
  const bool alpha16 = h.AlphaBits() > 0;

  // A colour map, turned into four bytes an entry once.
  std::vector<std::uint8_t> map;
  if (layout.kind == TgaKind::kColourMapped) {
    const std::size_t entry_bytes = (h.map_entry_bits + 7u) / 8u;
    map.resize(std::size_t{h.map_length} * 4);
    const std::uint8_t* in = bytes.data() + TgaHeader::kSize + h.id_length;
    for (std::size_t i = 0; i < h.map_length; ++i, in += entry_bytes) {
      FromTrueColour(in, h.map_entry_bits, alpha16, map.data() + i * 4);
    }
  }

  Picture picture;
  picture.width = width;
  picture.height = height;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  picture.rgba.resize(static_cast<std::size_t>(pixels * 4));
  const std::span<const std::uint8_t> data = bytes.subspan(static_cast<std::size_t>(h.PixelOffset()));
  std::uint8_t* out = picture.rgba.data();
  switch (layout.kind) {
    case TgaKind::kColourMapped: {
      const unsigned first = h.map_first;
      const unsigned length = h.map_length;
      const bool wide = h.depth == 16;
      DecodeStored(data, layout, pixels, out, [&](const std::uint8_t* in, std::uint8_t* o) {
        const unsigned index = wide ? static_cast<unsigned>(in[0] | in[1] << 8) : in[0];
        if (index < first || index - first >= length) return false;
        std::copy_n(map.data() + std::size_t{index - first} * 4, 4, o);
        return true;
      });
      picture.has_alpha = h.map_entry_bits == 32 || (h.map_entry_bits == 16 && alpha16);
      break;
    }
    case TgaKind::kTrueColour: {
      const unsigned bits = static_cast<unsigned>(h.depth);
      DecodeStored(data, layout, pixels, out, [&](const std::uint8_t* in, std::uint8_t* o) {
        FromTrueColour(in, bits, alpha16, o);
        return true;
      });
      picture.has_alpha = bits == 32 || (bits == 16 && alpha16);
      break;
    }
    case TgaKind::kGrey: {
      const bool with_alpha = h.depth == 16;
      DecodeStored(data, layout, pixels, out, [&](const std::uint8_t* in, std::uint8_t* o) {
        o[0] = o[1] = o[2] = in[0];
        o[3] = with_alpha ? in[1] : 255;
        return true;
      });
      picture.has_alpha = with_alpha;
      break;
    }
  }
  Orient(picture, h.TopDown(), h.RightToLeft());
  return picture;
}

}  // namespace ptxtool
