// DDS textures, as published: the 4-byte magic, a 124-byte header with its
// 32-byte pixel format, optionally the 20-byte extended header, then the
// surfaces, the largest level first. Only that top level is read: DXT1,
// DXT3 and DXT5 blocks (also named BC1 to BC3 in the extended header) through
// the block decoder fshtool uses, and uncompressed pixels of any masks
// (colour, colour with alpha, luminance, luminance with alpha). Every other
// kind is refused by its name. The header is checked, and the level's bytes
// measured against the file, before a pixel is allocated.
#include <array>
#include <bit>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/bytes.h"
#include "decoder_support.h"
#include "ptxtool/errors.h"
#include "ptxtool/picture.h"
#include "texels/dxt.h"

namespace ptxtool {

namespace {

constexpr std::uint32_t FourCc(const char (&code)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}

constexpr std::uint32_t kMagic = FourCc("DDS ");
constexpr std::string_view kSaveAs = ": save it as DXT1, DXT5, uncompressed, or as PNG";

// The header after the magic, and the pixel format inside it.
struct DdsHeader {
  static constexpr size_t kMagicSize = 4;
  static constexpr size_t kSize = 124;
  static constexpr size_t kExtendedSize = 20;

  // Pixel-format flags.
  static constexpr std::uint32_t kAlphaPixels = 0x1;
  static constexpr std::uint32_t kAlphaOnly = 0x2;
  static constexpr std::uint32_t kFourCc = 0x4;
  static constexpr std::uint32_t kRgb = 0x40;
  static constexpr std::uint32_t kYuv = 0x200;
  static constexpr std::uint32_t kLuminance = 0x20000;
  // Second capability word.
  static constexpr std::uint32_t kCubeMap = 0x200;
  static constexpr std::uint32_t kVolume = 0x200000;

  std::uint32_t size = 0;
  std::uint32_t height = 0;
  std::uint32_t width = 0;
  std::uint32_t depth = 0;
  std::uint32_t format_size = 0;
  std::uint32_t format_flags = 0;
  std::uint32_t four_cc = 0;
  std::uint32_t bit_count = 0;
  std::array<std::uint32_t, 4> masks{};  // red (or luminance), green, blue, alpha
  std::uint32_t caps2 = 0;

  // `in` starts at the header, after the magic.
  static DdsHeader Read(const std::uint8_t* in) {
    DdsHeader h;
    h.size = bytes::LoadLe32(in);
    h.height = bytes::LoadLe32(in + 8);
    h.width = bytes::LoadLe32(in + 12);
    h.depth = bytes::LoadLe32(in + 20);
    h.format_size = bytes::LoadLe32(in + 72);
    h.format_flags = bytes::LoadLe32(in + 76);
    h.four_cc = bytes::LoadLe32(in + 80);
    h.bit_count = bytes::LoadLe32(in + 84);
    for (size_t i = 0; i < 4; ++i) h.masks[i] = bytes::LoadLe32(in + 88 + 4 * i);
    h.caps2 = bytes::LoadLe32(in + 108);
    return h;
  }
};

// The extended header that follows when the four-character code is DX10.
struct DdsExtendedHeader {
  std::uint32_t dxgi_format = 0;
  std::uint32_t dimension = 0;   // 3: a two-dimensional texture
  std::uint32_t misc_flags = 0;  // 0x4: a cube map
  std::uint32_t array_size = 0;

  static DdsExtendedHeader Read(const std::uint8_t* in) {
    return {bytes::LoadLe32(in), bytes::LoadLe32(in + 4), bytes::LoadLe32(in + 8), bytes::LoadLe32(in + 12)};
  }
};

enum class Storage { kDxt, kMasked };

struct DdsLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Storage storage = Storage::kMasked;
  texels::DxtFormat dxt = texels::DxtFormat::kDxt1;
  std::uint32_t bit_count = 0;  // of an uncompressed pixel
  std::array<std::uint32_t, 4> masks{};
  bool luminance = false;  // the first mask is grey, spread over red, green and blue
  bool alpha = false;      // the fourth mask is alpha
  size_t data_offset = 0;
  std::string description;
};

Refusal NotRead(const std::string& kind) {
  return Refusal("a DDS " + kind + ", which isn't read" + std::string(kSaveAs));
}

std::string CodeText(std::uint32_t code) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(code >> (8 * i));
    text += c >= 32 && c < 127 ? c : '?';
  }
  return text;
}

// The names of the extended header's formats a user is likely to meet.
std::string DxgiName(std::uint32_t format) {
  switch (format) {
    case 2:
      return "R32G32B32A32_FLOAT";
    case 10:
      return "R16G16B16A16_FLOAT";
    case 11:
      return "R16G16B16A16_UNORM";
    case 24:
      return "R10G10B10A2_UNORM";
    case 26:
      return "R11G11B10_FLOAT";
    case 61:
      return "R8_UNORM";
    case 80:
    case 81:
      return "BC4";
    case 83:
    case 84:
      return "BC5";
    case 95:
    case 96:
      return "BC6H";
    case 98:
    case 99:
      return "BC7";
    default:
      return "DXGI format " + std::to_string(format);
  }
}

void ReadExtended(const DdsExtendedHeader& x, DdsLayout& layout) {
  if (x.dimension != 3)
    throw NotRead(x.dimension == 4 ? "volume texture" : "texture that is not two-dimensional");
  if ((x.misc_flags & 0x4u) != 0) throw NotRead("cube map");
  if (x.array_size > 1) throw NotRead("array of " + std::to_string(x.array_size) + " textures");
  switch (x.dxgi_format) {
    case 71:
    case 72:  // BC1, linear and sRGB: the stored values are taken as they are
      layout.storage = Storage::kDxt;
      layout.dxt = texels::DxtFormat::kDxt1;
      layout.description = "a DDS compressed with BC1";
      return;
    case 74:
    case 75:
      layout.storage = Storage::kDxt;
      layout.dxt = texels::DxtFormat::kDxt3;
      layout.description = "a DDS compressed with BC2";
      return;
    case 77:
    case 78:
      layout.storage = Storage::kDxt;
      layout.dxt = texels::DxtFormat::kDxt5;
      layout.description = "a DDS compressed with BC3";
      return;
    case 28:
    case 29:  // R8G8B8A8
      layout.bit_count = 32;
      layout.masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};
      layout.alpha = true;
      break;
    case 87:
    case 91:  // B8G8R8A8
      layout.bit_count = 32;
      layout.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
      layout.alpha = true;
      break;
    case 88:
    case 93:  // B8G8R8X8
      layout.bit_count = 32;
      layout.masks = {0xFF0000, 0xFF00, 0xFF, 0};
      break;
    case 85:  // B5G6R5
      layout.bit_count = 16;
      layout.masks = {0xF800, 0x07E0, 0x001F, 0};
      break;
    case 86:  // B5G5R5A1
      layout.bit_count = 16;
      layout.masks = {0x7C00, 0x03E0, 0x001F, 0x8000};
      layout.alpha = true;
      break;
    case 80:
    case 81:
    case 83:
    case 84:
    case 95:
    case 96:
    case 98:
    case 99:
      throw Refusal("a DDS compressed with " + DxgiName(x.dxgi_format) +
                    ", which isn't read: save it as DXT5 or PNG");
    default:
      throw Refusal("a DDS in " + DxgiName(x.dxgi_format) + ", which isn't read" + std::string(kSaveAs));
  }
  layout.storage = Storage::kMasked;
  layout.description = "an uncompressed DDS of " + std::to_string(layout.bit_count) + " bits a pixel";
}

void ReadFourCc(std::uint32_t code, DdsLayout& layout) {
  if (code == FourCc("DXT1") || code == FourCc("DXT3") || code == FourCc("DXT5")) {
    layout.storage = Storage::kDxt;
    layout.dxt = code == FourCc("DXT1")   ? texels::DxtFormat::kDxt1
                 : code == FourCc("DXT3") ? texels::DxtFormat::kDxt3
                                          : texels::DxtFormat::kDxt5;
    layout.description = "a DDS compressed with " + CodeText(code);
    return;
  }
  if (code == FourCc("DXT2") || code == FourCc("DXT4")) {
    throw Refusal("a DDS compressed with " + CodeText(code) +
                  " (premultiplied alpha), which isn't read: save it as DXT5 or PNG");
  }
  if (code == FourCc("ATI1") || code == FourCc("BC4U") || code == FourCc("BC4S")) {
    throw Refusal("a DDS compressed with BC4, which isn't read: save it as DXT5 or PNG");
  }
  if (code == FourCc("ATI2") || code == FourCc("BC5U") || code == FourCc("BC5S")) {
    throw Refusal("a DDS compressed with BC5, which isn't read: save it as DXT5 or PNG");
  }
  if (code == FourCc("RXGB"))
    throw Refusal("a DDS compressed with RXGB, which isn't read: save it as DXT5 or PNG");
  if (code < 256) {
    // Older writers put a numbered format here: float and 16-bit kinds.
    throw Refusal("a DDS in format number " + std::to_string(code) +
                  " (high-precision or float pixels), which isn't read" + std::string(kSaveAs));
  }
  throw Refusal("a DDS compressed with " + CodeText(code) + ", which isn't read: save it as DXT5 or PNG");
}

void ReadMasks(const DdsHeader& h, DdsLayout& layout) {
  const std::uint32_t f = h.format_flags;
  if ((f & DdsHeader::kYuv) != 0) throw NotRead("of YUV pixels");
  const bool colour = (f & DdsHeader::kRgb) != 0;
  const bool luminance = (f & DdsHeader::kLuminance) != 0;
  if (!colour && !luminance) {
    if ((f & DdsHeader::kAlphaOnly) != 0) throw NotRead("that holds alpha alone");
    throw Refusal("a damaged DDS: its pixel format names no kind of pixel");
  }
  const std::uint32_t bits = h.bit_count;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    throw Refusal("a damaged DDS: " + std::to_string(bits) + " bits a pixel");
  }
  layout.bit_count = bits;
  layout.luminance = luminance && !colour;
  layout.alpha = (f & DdsHeader::kAlphaPixels) != 0 && h.masks[3] != 0;
  layout.masks = {h.masks[0], layout.luminance ? 0u : h.masks[1], layout.luminance ? 0u : h.masks[2],
                  layout.alpha ? h.masks[3] : 0u};
  const std::uint64_t limit = bits == 32 ? 0xFFFFFFFFull : (std::uint64_t{1} << bits) - 1;
  for (const std::uint32_t mask : layout.masks) {
    if (mask > limit) throw Refusal("a damaged DDS: a colour mask is wider than its pixels");
  }
  if (layout.masks[0] == 0 && layout.masks[1] == 0 && layout.masks[2] == 0) {
    throw Refusal("a damaged DDS: its pixel format has no colour masks");
  }
  layout.storage = Storage::kMasked;
  layout.description = std::string(layout.luminance ? "a luminance" : "an uncompressed") + " DDS of " +
                       std::to_string(bits) + " bits a pixel";
}

DdsLayout ReadDdsLayout(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < DdsHeader::kMagicSize || bytes::LoadLe32(bytes.data()) != kMagic) {
    throw Refusal("not a DDS: its magic is missing");
  }
  if (bytes.size() < DdsHeader::kMagicSize + DdsHeader::kSize)
    throw Refusal("a DDS cut short inside its header");
  const DdsHeader h = DdsHeader::Read(bytes.data() + DdsHeader::kMagicSize);
  if (h.size != DdsHeader::kSize || h.format_size != 32)
    throw Refusal("a damaged DDS: its header sizes are wrong");
  if ((h.caps2 & DdsHeader::kCubeMap) != 0) throw NotRead("cube map");
  if ((h.caps2 & DdsHeader::kVolume) != 0 && h.depth > 1) throw NotRead("volume texture");

  DdsLayout layout;
  layout.width = h.width;
  layout.height = h.height;
  layout.data_offset = DdsHeader::kMagicSize + DdsHeader::kSize;
  if ((h.format_flags & DdsHeader::kFourCc) != 0) {
    if (h.four_cc == FourCc("DX10")) {
      if (bytes.size() - layout.data_offset < DdsHeader::kExtendedSize) {
        throw Refusal("a DDS cut short inside its extended header");
      }
      ReadExtended(DdsExtendedHeader::Read(bytes.data() + layout.data_offset), layout);
      layout.data_offset += DdsHeader::kExtendedSize;
    } else {
      ReadFourCc(h.four_cc, layout);
    }
  } else {
    ReadMasks(h, layout);
  }
  return layout;
}

// A field of a pixel value by its mask, widened to 8 bits by repeating its
// bits, or narrowed from a wider one with rounding.
class MaskedChannel {
 public:
  explicit MaskedChannel(std::uint32_t mask) : mask_(mask) {
    if (mask == 0) return;
    shift_ = std::countr_zero(mask);
    width_ = static_cast<int>(std::bit_width(mask >> shift_));
    max_ = width_ >= 32 ? 0xFFFFFFFFull : (std::uint64_t{1} << width_) - 1;
  }
  bool present() const { return mask_ != 0; }
  std::uint8_t From(std::uint32_t pixel) const {
    const std::uint64_t v = (pixel & mask_) >> shift_;
    if (width_ <= 8) {
      std::uint32_t wide = 0;
      for (int filled = 0; filled < 8; filled += width_)
        wide |= static_cast<std::uint32_t>((v << (8 - width_)) >> filled);
      return static_cast<std::uint8_t>(wide);
    }
    return static_cast<std::uint8_t>((v * 255 + max_ / 2) / max_);
  }

 private:
  std::uint32_t mask_ = 0;
  int shift_ = 0;
  int width_ = 0;
  std::uint64_t max_ = 1;
};

void DecodeMasked(const std::uint8_t* in, const DdsLayout& layout, Picture& picture) {
  const MaskedChannel red(layout.masks[0]), green(layout.masks[1]), blue(layout.masks[2]),
      alpha(layout.masks[3]);
  // A table for each channel would be faster; one pass over a texture of at
  // most a few million pixels is quick enough as it is.
  const size_t pixel_bytes = layout.bit_count / 8;
  const size_t count = std::size_t{picture.width} * picture.height;
  std::uint8_t* out = picture.rgba.data();
  for (size_t i = 0; i < count; ++i, in += pixel_bytes, out += 4) {
    std::uint32_t v = 0;
    for (size_t b = 0; b < pixel_bytes; ++b) v |= std::uint32_t{in[b]} << (8 * b);
    if (layout.luminance) {
      out[0] = out[1] = out[2] = red.From(v);
    } else {
      out[0] = red.present() ? red.From(v) : 0;
      out[1] = green.present() ? green.From(v) : 0;
      out[2] = blue.present() ? blue.From(v) : 0;
    }
    out[3] = layout.alpha ? alpha.From(v) : 255;
  }
}

}  // namespace

Picture DecodeDds(std::span<const std::uint8_t> bytes, const SidesCheck& check) {
  const DdsLayout layout = ReadDdsLayout(bytes);
  CheckSides(layout.width, layout.height, check, layout.description);

  // Rows of uncompressed pixels are packed without padding.
  const std::uint64_t needed = layout.storage == Storage::kDxt
                                   ? texels::DxtSurfaceBytes(layout.dxt, layout.width, layout.height)
                                   : std::uint64_t{layout.width} * layout.height * (layout.bit_count / 8);
  if (bytes.size() - layout.data_offset < needed)
    throw Refusal(layout.description + " that ends before all its pixels");

  Picture picture;
  picture.width = layout.width;
  picture.height = layout.height;
  picture.rgba.resize(std::size_t{layout.width} * layout.height * 4);
  const std::uint8_t* data = bytes.data() + layout.data_offset;
  if (layout.storage == Storage::kDxt) {
    texels::DecodeDxtSurface(layout.dxt, data, layout.width, layout.height, picture.rgba.data());
    // DXT1 has alpha only where a block uses its transparent colour.
    picture.has_alpha = layout.dxt != texels::DxtFormat::kDxt1;
    for (size_t i = 3; i < picture.rgba.size() && !picture.has_alpha; i += 4)
      picture.has_alpha = picture.rgba[i] != 255;
  } else {
    DecodeMasked(data, layout, picture);
    picture.has_alpha = layout.alpha;
  }
  return picture;
}

}  // namespace ptxtool
