// The picture readers against pictures whose pixels are known: every TGA
// kind written here, the kinds ImageMagick writes (compared with its own
// reading), and one table of refusals per format, each of which must say
// what the file is.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "bytes/bytes.h"
#include "common/bmp_writer.h"
#include "common/temp_dir.h"
#include "picture_matrix.h"
#include "ptxtool/errors.h"
#include "ptxtool/picture.h"
#include "ptxtool/png.h"

namespace {

using picture_matrix::Bytes;
using testing_support::TempDir;

// The sides check every decoder is handed; this one lets any width and height through, so decoding
// always goes on to the pixels.
void AcceptAll(std::uint32_t, std::uint32_t) {}

// The message of the refusal `decode` raises, or "" when it raises none.
std::string RefusalOf(const std::function<void()>& decode) {
  // Only ptxtool::Refusal is caught. Any other exception leaves the test as an error. A decode
  // that returns normally gives "", so a file that was wrongly read shows up as a message that
  // matches nothing.
  try {
    decode();
  } catch (const ptxtool::Refusal& refusal) {
    return refusal.what();
  }
  return "";
}

// The first pixel where two pictures differ by more than `tolerance` in a
// channel, as text; "" when none does.
std::string FirstDifference(const Bytes& got, const Bytes& expected, std::uint32_t width, int tolerance) {
  // Sizes are compared first, since the loop below indexes both vectors by the same position.
  if (got.size() != expected.size()) {
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(expected.size());
  }
  for (size_t i = 0; i < got.size(); ++i) {
    // The channels are taken as int so the difference can be negative before std::abs; a tolerance
    // of 0 asks for exact equality.
    if (std::abs(int{got[i]} - int{expected[i]}) > tolerance) {
      // Four bytes make a pixel. For example, byte 70 in a picture 16 wide is pixel 17, which is
      // (1, 1), channel 2.
      const size_t pixel = i / 4;
      return "pixel (" + std::to_string(pixel % width) + ", " + std::to_string(pixel / width) + ") channel " +
             std::to_string(i % 4) + ": " + std::to_string(got[i]) + " instead of " +
             std::to_string(expected[i]);
    }
  }
  return "";
}

// One test per TgaSpec; the file is encoded in memory and never written to disk.
class TgaKinds : public ::testing::TestWithParam<picture_matrix::TgaSpec> {};

TEST_P(TgaKinds, GiveTheirPixelsTopRowFirst) {
  const picture_matrix::TgaSpec& spec = GetParam();
  // AcceptAll keeps the sides check from refusing, so any refusal here comes from the TGA reader
  // itself.
  const ptxtool::Picture picture = ptxtool::DecodeTga(picture_matrix::EncodeTga(spec), AcceptAll);
  // ASSERT rather than EXPECT, so that a picture of the wrong size stops the test before its
  // pixels are compared.
  ASSERT_EQ(picture.width, picture_matrix::kWidth);
  ASSERT_EQ(picture.height, picture_matrix::kHeight);
  EXPECT_EQ(picture.has_alpha, picture_matrix::TgaHasAlpha(spec));
  // Tolerance 0: kColours survive 15- and 16-bit storage exactly, so every kind must give
  // ExpectedTga's bytes without rounding.
  EXPECT_EQ(FirstDifference(picture.rgba, picture_matrix::ExpectedTga(spec), picture.width, 0), "");
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_';
// "rle-true16-alpha" becomes "rle_true16_alpha".
INSTANTIATE_TEST_SUITE_P(Matrix, TgaKinds, ::testing::ValuesIn(picture_matrix::TgaSpecs()),
                         [](const auto& test) {
                           std::string name = test.param.name;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

#ifndef _WIN32
// What ImageMagick writes, read as ImageMagick itself reads it.
class ImageMagickKinds : public ::testing::TestWithParam<picture_matrix::MagickSpec> {};

TEST_P(ImageMagickKinds, ReadAsImageMagickReadsThem) {
  const picture_matrix::MagickSpec& spec = GetParam();
  // Each case writes its source and ImageMagick's output in a folder of its own.
  TempDir dir;
  const bool smooth = spec.source == picture_matrix::MagickSpec::kSmooth;
  // 32 must match the width passed to SmoothPng below; the flat sources are kWidth wide.
  const std::uint32_t width = smooth ? 32 : picture_matrix::kWidth;
  testing_support::WriteFileBytes(
      dir.file("source.png"),
      smooth ? picture_matrix::SmoothPng(32, 16)
             : picture_matrix::SourcePng(spec.source == picture_matrix::MagickSpec::kFlatAlpha));
  const std::string options = spec.options;
  const std::string name = spec.name;
  // A format prefix (PNG8:) goes in front of the output name.
  const bool prefixed = !options.empty() && options.back() == ':';
  // The same command line make_picture_matrix builds. For "PNG8:" the options are left out of the
  // middle and glued to the output path, giving 'PNG8:<dir>/im-palette-alpha.png'.
  picture_matrix::RunImageMagick("'" + dir.file("source.png") + "' " + (prefixed ? "" : options + " ") + "'" +
                                 (prefixed ? options : "") + dir.file(name) + "'");
  // The reference is ImageMagick's reading of the file it has just written, turned top row first;
  // empty means it could not read its own file.
  const Bytes expected = picture_matrix::ImageMagickRgba(dir.file(name));
  ASSERT_FALSE(expected.empty()) << "ImageMagick cannot read its own " << name;

  // The reader gets the bytes and the file name, as it does for a user's file.
  const Bytes file = testing_support::ReadFileBytes(dir.file(name));
  ptxtool::Picture picture;
  // A refusal becomes a failure that shows its message, instead of an uncaught exception.
  try {
    picture = ptxtool::DecodePicture(file, name, AcceptAll);
  } catch (const ptxtool::Refusal& refusal) {
    FAIL() << refusal.what();
  }
  // Only the width is checked here; a wrong height makes the RGBA sizes differ, which
  // FirstDifference reports.
  EXPECT_EQ(picture.width, width);
  EXPECT_EQ(FirstDifference(picture.rgba, expected, width, spec.tolerance), "");
}

// The same renaming as for the TGA kinds, so "im-dxt1.dds" runs as "im_dxt1_dds".
INSTANTIATE_TEST_SUITE_P(Matrix, ImageMagickKinds, ::testing::ValuesIn(picture_matrix::MagickSpecs()),
                         [](const auto& test) {
                           std::string name = test.param.name;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

#endif

// Refusals: the bytes, and a piece of the message that says what the file is.
struct RefusalCase {
  // The case's name, used for the test name and for printing.
  const char* name;
  // Called only when the case runs, so a case that needs ImageMagick does no work at registration.
  std::function<Bytes()> make;
  // A piece of the message that must appear somewhere in the refusal, not the whole of it.
  const char* message;
};

// Lets gtest print a failing case by its name instead of dumping the struct with its
// std::function.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ReaderRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ReaderRefusals, SayWhatTheFileIs) {
  const RefusalCase& c = GetParam();
  // The bytes are built once per case and read once.
  const Bytes bytes = c.make();
  // The name decides only for a file that has no signature.
  const std::string message =
      RefusalOf([&] { (void)ptxtool::DecodePicture(bytes, "picture.tga", AcceptAll); });
  // A file that was read without a refusal gives "", which contains no piece of a message, and is
  // reported as "(read)".
  EXPECT_NE(message.find(c.message), std::string::npos) << "got: " << (message.empty() ? "(read)" : message);
}

// Encodes a spec into a whole file, to be cut or patched by the cases below.
Bytes Tga(picture_matrix::TgaSpec spec) { return picture_matrix::EncodeTga(spec); }

picture_matrix::TgaSpec Spec(picture_matrix::TgaKind kind, bool rle, unsigned depth,
                             unsigned entry_bits = 0) {
  // No alpha bits, no map offset, no id, bottom-up, left to right, no footer.
  return picture_matrix::TgaSpec{"", kind, rle, depth, entry_bits, 0};
}

Bytes Cut(Bytes bytes, size_t keep) {
  // Shortens the file to `keep` bytes; a `keep` past the end would pad with zeros instead.
  bytes.resize(keep);
  return bytes;
}

Bytes Patched(Bytes bytes, size_t at, std::uint8_t value) {
  // at() throws on an offset past the end rather than writing outside the file.
  bytes.at(at) = value;
  return bytes;
}

using K = picture_matrix::TgaKind;

INSTANTIATE_TEST_SUITE_P(
    Tga, ReaderRefusals,
    ::testing::Values(
        RefusalCase{"RleCutShort", [] { return Cut(Tga(Spec(K::kTrueColour, true, 16)), 60); },
                    "an RLE TGA of 16 bits a pixel whose RLE data ends before all its pixels"},
        RefusalCase{"RawCutShort", [] { return Cut(Tga(Spec(K::kGrey, false, 8)), 100); },
                    "a grey TGA of 8 bits a pixel that ends before all its pixels"},
        RefusalCase{"CutInsideTheColourMap",
                    [] { return Cut(Tga(Spec(K::kColourMapped, false, 8, 24)), 30); },
                    "ends before the end of its colour map"},
        RefusalCase{"IndexOutsideTheMap",
                    [] { return Patched(Tga(Spec(K::kColourMapped, false, 8, 24)), 18 + 24 + 5, 200); },
                    "a colour index outside its colour map"},
        RefusalCase{"RunPastTheLastPixel",
                    [] {
                      // A run of 127 pixels in a picture of 16 x 8 = 128, then a run of 2.
                      Bytes b = Tga(Spec(K::kGrey, true, 8));
                      // Keeps the 18-byte header and drops the pixels the encoder wrote.
                      b.resize(18);
                      // 0xFE is a run (high bit set) of 126 + 1 pixels of grey 7. 0x81 is a run of
                      // 2. That makes 129 pixels against 128.
                      b.insert(b.end(), {0xFE, 7, 0x81, 7});
                      return b;
                    },
                    "runs past its last pixel"},
        RefusalCase{"HuffmanCompressed", [] { return Patched(Tga(Spec(K::kTrueColour, false, 24)), 2, 32); },
                    "a TGA compressed with Huffman coding (image type 32), which isn't read"},
        RefusalCase{"Interleaved", [] { return Patched(Tga(Spec(K::kTrueColour, false, 24)), 17, 0x40); },
                    "an interleaved TGA"},
        RefusalCase{"TrueColourOf8Bits", [] { return Patched(Tga(Spec(K::kTrueColour, false, 24)), 16, 8); },
                    "a TGA of 8 bits a pixel, a depth its kind doesn't have"},
        RefusalCase{"MapWithoutEntries",
                    [] { return Patched(Tga(Spec(K::kColourMapped, false, 8, 24)), 5, 0); },
                    "without its colour map"},
        RefusalCase{"NoImage", [] { return Patched(Tga(Spec(K::kTrueColour, false, 24)), 2, 0); },
                    "holds no picture"},
        RefusalCase{"NoSides", [] { return Patched(Tga(Spec(K::kTrueColour, false, 24)), 12, 0); },
                    "a TGA of 24 bits a pixel of 0 x 8 pixels: there is no picture"}),
    [](const auto& test) { return std::string(test.param.name); });

// PNG files from the export writer, taken apart and put together again.
struct PngChunk {
  std::string type;
  Bytes data;
};

std::vector<PngChunk> Chunks(const Bytes& png) {
  std::vector<PngChunk> chunks;
  for (size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = bytes::LoadBe32(png.data() + at);
    chunks.push_back({std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                  png.begin() + static_cast<std::ptrdiff_t>(at + 8)),
                      Bytes(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                            png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length))});
    at += 12 + length;
  }
  return chunks;
}

Bytes Join(const std::vector<PngChunk>& chunks) {
  Bytes png(std::begin(ptxtool::kPngSignature), std::end(ptxtool::kPngSignature));
  for (const PngChunk& c : chunks) ptxtool::AppendPngChunk(png, c.type, c.data);
  return png;
}

Bytes Zlib(const Bytes& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  if (compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size())) != Z_OK)
    throw std::runtime_error("zlib");
  out.resize(size);
  return out;
}

// An 8 x 8 RGBA picture of two colours.
Bytes SmallPng() {
  Bytes pixels;
  for (int i = 0; i < 64; ++i) pixels.insert(pixels.end(), {static_cast<std::uint8_t>(i * 4), 10, 200, 255});
  return ptxtool::EncodePng(8, 8, 4, pixels);
}

Bytes Ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour_type) {
  Bytes d;
  bytes::AppendBe32(d, width);
  bytes::AppendBe32(d, height);
  d.insert(d.end(), {depth, colour_type, 0, 0, 0});
  return d;
}

// A PNG of the given header whose image data is `raw` (filter bytes included).
Bytes PngOf(const Bytes& ihdr, const Bytes& raw, const std::vector<PngChunk>& before_data = {}) {
  std::vector<PngChunk> chunks{{"IHDR", ihdr}};
  chunks.insert(chunks.end(), before_data.begin(), before_data.end());
  chunks.push_back({"IDAT", Zlib(raw)});
  chunks.push_back({"IEND", {}});
  return Join(chunks);
}

// Flips one bit in the chunk of the given type (its data, or its CRC when
// it has none), leaving every other byte alone.
Bytes FlipIn(const Bytes& png, const std::string& type, size_t offset_in_data) {
  Bytes out = png;
  for (size_t at = 8; at + 12 <= out.size();) {
    const std::uint32_t length = bytes::LoadBe32(out.data() + at);
    if (std::string(out.begin() + static_cast<std::ptrdiff_t>(at + 4),
                    out.begin() + static_cast<std::ptrdiff_t>(at + 8)) == type) {
      out[at + 8 + offset_in_data] ^= 0x10;
      return out;
    }
    at += 12 + length;
  }
  throw std::runtime_error("no chunk " + type);
}

// The data of a zlib stream with its Adler-32 check changed, and every CRC made right again.
Bytes WithBadAdler() {
  std::vector<PngChunk> chunks = Chunks(SmallPng());
  for (PngChunk& c : chunks) {
    if (c.type == "IDAT") c.data.back() ^= 1;
  }
  return Join(chunks);
}

INSTANTIATE_TEST_SUITE_P(
    Png, ReaderRefusals,
    ::testing::Values(
        RefusalCase{"HeaderCrc", [] { return FlipIn(SmallPng(), "IHDR", 3); },
                    "the CRC of its IHDR chunk is wrong"},
        RefusalCase{"DataCrc", [] { return FlipIn(SmallPng(), "IDAT", 5); },
                    "the CRC of its IDAT chunk is wrong"},
        RefusalCase{"AncillaryCrc",
                    [] {
                      // A text chunk of key "a", a zero, and "b", placed right after IHDR;
                      // ancillary chunks are checked too.
                      std::vector<PngChunk> c = Chunks(SmallPng());
                      c.insert(c.begin() + 1, PngChunk{"tEXt", Bytes{'a', 0, 'b'}});
                      // Offset 2 is the "b"; the flip is made after Join, so the CRC Join wrote no
                      // longer matches.
                      return FlipIn(Join(c), "tEXt", 2);
                    },
                    "the CRC of its tEXt chunk is wrong"},
        RefusalCase{"AdlerChecksum", WithBadAdler, "the checksum of its pixel data is wrong"},
        RefusalCase{"CutInsideData", [] { return Cut(SmallPng(), SmallPng().size() - 20); },
                    "cut short inside its IDAT chunk"},
        RefusalCase{"NoEndMarker", [] { return Cut(SmallPng(), SmallPng().size() - 12); },
                    "cut short before its end marker"},
        RefusalCase{"StreamEndsEarly",
                    [] {
                      // 8 rows of one filter byte and 8 pixels of 4 bytes: 8 × 33 = 264 bytes.
                      Bytes raw(8 * (1 + 8 * 4), 0);
                      std::vector<PngChunk> c{{"IHDR", Ihdr(8, 8, 8, 6)}};
                      Bytes z = Zlib(raw);
                      // Half of the compressed stream: the IDAT CRC is right, but the inflater
                      // runs out before 264 bytes.
                      z.resize(z.size() / 2);
                      c.push_back({"IDAT", z});
                      c.push_back({"IEND", {}});
                      return Join(c);
                    },
                    "its pixel data is cut short"},
        RefusalCase{"TooMuchData", [] { return PngOf(Ihdr(8, 8, 8, 6), Bytes(8 * (1 + 8 * 4) + 1, 0)); },
                    "expands past what its sides call for"},
        RefusalCase{"TooLittleData", [] { return PngOf(Ihdr(8, 8, 8, 6), Bytes(8 * (1 + 8 * 4) - 1, 0)); },
                    "shorter than its sides call for"},
        RefusalCase{"UnknownFilter", [] { return PngOf(Ihdr(8, 8, 8, 2), Bytes(8 * (1 + 8 * 3), 5)); },
                    "the unknown filter type 5"},
        RefusalCase{"IndexOutsidePalette",
                    [] {
                      // The palette is 9 bytes, three entries, so only indices 0 to 2 exist; every
                      // byte of the image data, filter bytes included, is 3.
                      return PngOf(Ihdr(8, 8, 8, 3), Bytes(8 * 9, 3), {{"PLTE", Bytes(9, 50)}});
                    },
                    "colour index lies outside its palette"},
        RefusalCase{"PaletteMissing", [] { return PngOf(Ihdr(8, 8, 8, 3), Bytes(8 * 9, 0)); },
                    "its palette (PLTE) is missing"},
        RefusalCase{"UnknownCriticalChunk",
                    [] {
                      // Colour type 2 rows are 1 + 8 × 3 = 25 bytes. An uppercase first letter
                      // makes ZZZZ critical, so it cannot be skipped.
                      return PngOf(Ihdr(8, 8, 8, 2), Bytes(8 * 25, 0), {{"ZZZZ", Bytes{1}}});
                    },
                    "a critical ZZZZ chunk, which isn't read"},
        RefusalCase{"NoSuchColourType", [] { return PngOf(Ihdr(8, 8, 8, 5), Bytes(8 * 9, 0)); },
                    "colour type 5 doesn't exist"},
        RefusalCase{"NoSuchDepth", [] { return PngOf(Ihdr(8, 8, 4, 2), Bytes(8 * 13, 0)); },
                    "4-bit samples don't exist for colour type 2"}),
    [](const auto& test) { return std::string(test.param.name); });

// A DDS header for a picture of the given pixel format fields.
Bytes DdsHeader(std::uint32_t width, std::uint32_t height, std::uint32_t flags, std::uint32_t four_cc,
                std::uint32_t bits = 0, std::array<std::uint32_t, 4> masks = {}, std::uint32_t caps2 = 0) {
  // Magic, then a header of 124 bytes and a pixel-format block of 32, 128 bytes in all, with no
  // pixel data after them.
  Bytes b{'D', 'D', 'S', ' '};
  bytes::AppendLe32(b, 124);
  // The header flags for caps, height, width and pixel format, the fields that are always given.
  bytes::AppendLe32(b, 0x1007);
  bytes::AppendLe32(b, height);
  bytes::AppendLe32(b, width);
  // Fourteen zero words: pitch, depth, mip count, and eleven reserved.
  for (int i = 0; i < 2 + 1 + 11; ++i) bytes::AppendLe32(b, 0);  // pitch, depth, levels, reserved
  bytes::AppendLe32(b, 32);
  bytes::AppendLe32(b, flags);
  bytes::AppendLe32(b, four_cc);
  bytes::AppendLe32(b, bits);
  for (const std::uint32_t m : masks) bytes::AppendLe32(b, m);
  // The caps word for a plain texture; caps2 carries the cube-map flags when a case wants them.
  bytes::AppendLe32(b, 0x1000);
  bytes::AppendLe32(b, caps2);
  for (int i = 0; i < 3; ++i) bytes::AppendLe32(b, 0);
  return b;
}

// The four characters read as one little-endian word, as a FourCC is stored; the array has room
// for the closing zero, which is not read.
std::uint32_t Code(const char (&c)[5]) { return bytes::LoadLe32(reinterpret_cast<const std::uint8_t*>(c)); }

Bytes Dx10(std::uint32_t dxgi_format, std::uint32_t misc = 0, std::uint32_t array_size = 1) {
  Bytes b = DdsHeader(8, 8, 0x4, Code("DX10"));
  // The 20-byte DX10 extension: the DXGI format, dimension 3 for a 2D texture, the misc flags, the
  // array size, and a last zero word.
  for (const std::uint32_t v : {dxgi_format, 3u, misc, array_size, 0u}) bytes::AppendLe32(b, v);
  // 64 bytes of zero pixels after the headers.
  b.resize(b.size() + 64, 0);
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Dds, ReaderRefusals,
    ::testing::Values(
        RefusalCase{"Bc7", [] { return Dx10(98); },
                    "a DDS compressed with BC7, which isn't read: save it as DXT5 or PNG"},
        RefusalCase{"Bc5", [] { return Dx10(83); }, "a DDS compressed with BC5"},
        RefusalCase{"HalfFloat", [] { return Dx10(10); }, "a DDS in R16G16B16A16_FLOAT"},
        RefusalCase{"Ati2", [] { return DdsHeader(8, 8, 0x4, Code("ATI2")); }, "a DDS compressed with BC5"},
        RefusalCase{"Dxt2", [] { return DdsHeader(8, 8, 0x4, Code("DXT2")); }, "DXT2 (premultiplied alpha)"},
        RefusalCase{"FloatByNumber", [] { return DdsHeader(8, 8, 0x4, 116); }, "format number 116"},
        RefusalCase{"CubeMap", [] { return DdsHeader(8, 8, 0x4, Code("DXT1"), 0, {}, 0xFE00); },
                    "a DDS cube map"},
        RefusalCase{"ArrayOfTwo", [] { return Dx10(71, 0, 2); }, "array of 2 textures"},
        RefusalCase{"Dxt5CutShort",
                    [] {
                      // An 8 x 8 DXT5 picture is four 16-byte blocks, 64 bytes. One fewer is
                      // given.
                      Bytes b = DdsHeader(8, 8, 0x4, Code("DXT5"));
                      b.resize(b.size() + 63);
                      return b;
                    },
                    "a DDS compressed with DXT5 that ends before all its pixels"},
        RefusalCase{"MaskWiderThanPixels",
                    [] {
                      // Flags 0x40 for uncompressed RGB at 16 bits, while the red mask reaches bit
                      // 23.
                      return DdsHeader(8, 8, 0x40, 0, 16, {0xFF0000, 0xFF00, 0xFF, 0});
                    },
                    "a colour mask is wider than its pixels"},
        RefusalCase{"AlphaOnly",
                    [] {
                      // Flags 0x2 with only an alpha mask and no colour masks.
                      return DdsHeader(8, 8, 0x2, 0, 8, {0, 0, 0, 0xFF});
                    },
                    "holds alpha alone"}),
    [](const auto& test) { return std::string(test.param.name); });

#ifndef _WIN32
Bytes BaselineJpeg() {
  // ImageMagick writes a 16 x 16 baseline JPEG at its default settings; each call writes and reads
  // it afresh in a new folder.
  TempDir dir;
  testing_support::WriteFileBytes(dir.file("s.png"), picture_matrix::SmoothPng(16, 16));
  picture_matrix::RunImageMagick("'" + dir.file("s.png") + "' -alpha off '" + dir.file("s.jpg") + "'");
  return testing_support::ReadFileBytes(dir.file("s.jpg"));
}

// The JPEG with the body of its first `marker` segment changed by `edit`
// (its first byte is the segment's first byte after the length).
Bytes EditSegment(Bytes jpeg, std::uint8_t marker, const std::function<void(std::uint8_t*)>& edit) {
  // Starts after the two-byte start-of-image marker. The loop stops at the first byte that does
  // not begin a marker.
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    // The big-endian length counts itself and the body, not the two marker bytes, so the next
    // segment starts 2 + length further on.
    const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (jpeg[at + 1] == marker) {
      edit(&jpeg[at + 4]);
      return jpeg;
    }
    at += 2 + length;
  }
  ADD_FAILURE() << "no segment " << int{marker};
  return jpeg;
}

// The library decodes a scan with whatever an undefined table holds: left
// over memory, or an index far outside the table (found by
// fuzz_jpeg_picture). Such a scan is refused before it sees the file.
INSTANTIATE_TEST_SUITE_P(
    Jpeg, ReaderRefusals,
    ::testing::Values(RefusalCase{"CutShort", [] { return Cut(BaselineJpeg(), BaselineJpeg().size() - 30); },
                                  "a JPEG cut short"},
                      RefusalCase{"ScanNamesHuffmanTablesNeverDefined",
                                  [] {
                                    // In a scan header, byte 0 is the component count, and each
                                    // component has a selector byte followed by its table byte.
                                    // 0x33 names DC table 3 and AC table 3, which the file never
                                    // defines.
                                    return EditSegment(BaselineJpeg(), 0xDA, [](std::uint8_t* scan) {
                                      for (unsigned i = 0; i < scan[0]; ++i) scan[2 + i * 2] = 0x33;
                                    });
                                  },
                                  "a damaged JPEG: a scan uses a table the file never defines"},
                      RefusalCase{"FrameNamesQuantisationTableNeverDefined",
                                  [] {
                                    // A frame header holds precision, height, width and a
                                    // component count, then an id, sampling and quantisation table
                                    // for each component; byte 8 is the first component's table,
                                    // set to 3.
                                    return EditSegment(BaselineJpeg(), 0xC0,
                                                       [](std::uint8_t* frame) { frame[8] = 3; });
                                  },
                                  "a damaged JPEG: a scan uses a table the file never defines"},
                      RefusalCase{"ScanBeforeFrame",
                                  [] {
                                    // Three bytes before the body is the marker's second byte.
                                    // 0xC0 becomes 0xE1, so the frame header turns into an
                                    // application segment, and the scan arrives with no frame
                                    // before it.
                                    return EditSegment(BaselineJpeg(), 0xC0,
                                                       [](std::uint8_t* frame) { frame[-3] = 0xE1; });
                                  },
                                  "a damaged JPEG: a scan before its frame header"}),
    [](const auto& test) { return std::string(test.param.name); });
#endif

INSTANTIATE_TEST_SUITE_P(
    Others, ReaderRefusals,
    ::testing::Values(
        // A Huffman table claiming 300 codes: the decoding library would
        // write past its table of 257 (found by fuzz_jpeg_picture).
        RefusalCase{"JpegHuffmanTableOfTooManyCodes",
                    [] {
                      // Start of image, a DHT marker, length 0x013F = 319 (2 + 1 + 16 + 300), then
                      // class and id byte 0.
                      Bytes b{0xFF, 0xD8, 0xFF, 0xC4, 0x01, 0x3F, 0x00};
                      for (int i = 0; i < 14; ++i) b.push_back(0);
                      // The last two of the 16 code counts; 45 + 255 makes the 300 codes.
                      b.insert(b.end(), {45, 255});
                      // The 300 code values, then the end-of-image marker.
                      b.insert(b.end(), 300, 7);
                      b.insert(b.end(), {0xFF, 0xD9});
                      return b;
                    },
                    "a damaged JPEG: a Huffman table that doesn't fit its segment"},
        RefusalCase{"Gif", [] { return Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}; },
                    "a GIF picture, which isn't read: save it as PNG"},
        RefusalCase{"JpegInsideBmp",
                    [] {
                      testing_support::bmp::RawBmp raw;
                      raw.width = 8;
                      raw.height = 8;
                      raw.bits = 0;
                      // Compression 4 marks the pixels as a JPEG stream, which has no bit depth.
                      raw.compression = 4;
                      raw.pixels = Bytes(100, 0);
                      return raw.Encode();
                    },
                    "a BMP holding a JPEG"},
        RefusalCase{
            "BmpCutShort",
            [] { return Cut(testing_support::bmp::EncodeBmp(testing_support::bmp::Picture(8, 8)), 100); },
            "a damaged BMP"}),
    [](const auto& test) { return std::string(test.param.name); });

// 16-bit samples are rounded to the nearest 8-bit value, not cut.
TEST(PngSamples, SixteenBitsRoundToTheNearest) {
  // Filter byte 0 (none), then eight 16-bit grey samples, big-endian.
  Bytes raw{0};
  for (const unsigned v : {0x0000u, 0x0080u, 0x0081u, 0x00FFu, 0x7F7Fu, 0xFF00u, 0xFF7Fu, 0xFFFFu}) {
    raw.push_back(static_cast<std::uint8_t>(v >> 8));
    raw.push_back(static_cast<std::uint8_t>(v));
  }
  // Eight samples make one row of an 8 x 1 grey picture. Rounding v × 255 / 65535 gives 0x0081 → 1
  // and 0xFF7F → 255; keeping the high byte would give 0 and 255.
  const ptxtool::Picture picture = ptxtool::DecodePng(PngOf(Ihdr(8, 1, 16, 0), raw), AcceptAll);
  Bytes greys;
  // Only red is collected: grey gives the same value to red, green and blue.
  for (size_t i = 0; i < picture.rgba.size(); i += 4) greys.push_back(picture.rgba[i]);
  EXPECT_EQ(greys, (Bytes{0, 0, 1, 1, 127, 254, 255, 255}));
  EXPECT_FALSE(picture.has_alpha);
}

// A grey key in tRNS makes the pixels of that grey transparent; the
// picture then has alpha only because some pixel uses it.
TEST(PngSamples, TransparentKeyGivesAlphaOnlyWhereUsed) {
  // A 2 x 1 grey row of filter 0 and pixels 7 and 9. The tRNS key is the 16-bit grey 7. The unused
  // picture holds 8 and 9, so no pixel matches the key.
  const Bytes used = PngOf(Ihdr(2, 1, 8, 0), Bytes{0, 7, 9}, {{"tRNS", Bytes{0, 7}}});
  const Bytes unused = PngOf(Ihdr(2, 1, 8, 0), Bytes{0, 8, 9}, {{"tRNS", Bytes{0, 7}}});
  const ptxtool::Picture a = ptxtool::DecodePng(used, AcceptAll);
  EXPECT_TRUE(a.has_alpha);
  EXPECT_EQ(a.rgba, (Bytes{7, 7, 7, 0, 9, 9, 9, 255}));
  EXPECT_FALSE(ptxtool::DecodePng(unused, AcceptAll).has_alpha);
}

// Every reader hands the sides over before it decodes: a check that refuses
// them is what the user reads, whatever else the file holds.
TEST(SidesCheck, ComesBeforeAnyPixel) {
  // The message names the sides the reader handed over, so the check below shows both that the
  // check ran and what it was given.
  const auto refuse = [](std::uint32_t w, std::uint32_t h) {
    throw ptxtool::Refusal("refused " + std::to_string(w) + " x " + std::to_string(h));
  };
  // Each file is cut right after the part that gives its sides.
  const Bytes tga = Cut(Tga(Spec(K::kTrueColour, true, 24)), 18);
  // The signature, then IHDR's 12 bytes of framing and 13 of data, and one byte of what follows.
  const Bytes png = Cut(SmallPng(), 8 + 25 + 1);
  const Bytes dds = DdsHeader(8, 8, 0x4, Code("DXT1"));
  // 14 bytes of file header and 40 of info header.
  const Bytes bmp = Cut(testing_support::bmp::EncodeBmp(testing_support::bmp::Picture(8, 8)), 54);
  EXPECT_EQ(RefusalOf([&] { (void)ptxtool::DecodeTga(tga, refuse); }), "refused 16 x 8");
  EXPECT_EQ(RefusalOf([&] { (void)ptxtool::DecodePng(png, refuse); }), "refused 8 x 8");
  EXPECT_EQ(RefusalOf([&] { (void)ptxtool::DecodeDds(dds, refuse); }), "refused 8 x 8");
  EXPECT_EQ(RefusalOf([&] { (void)ptxtool::DecodeBmpPicture(bmp, refuse); }), "refused 8 x 8");
#ifndef _WIN32
  // The JPEG is whole; its reader sees the sides in the frame header, before any scan.
  const Bytes jpeg = BaselineJpeg();
  EXPECT_EQ(RefusalOf([&] { (void)ptxtool::DecodeJpeg(jpeg, refuse); }), "refused 16 x 16");
#endif
}

// The alpha of a bitmap is kept where its headers give an alpha mask, and
// only there; an alpha that is 0 everywhere is taken for an unused byte.
TEST(BmpAlpha, KeptUnderAnAlphaMask) {
  testing_support::bmp::Picture source(8, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x)
      source.at(x, y) = {static_cast<std::uint8_t>(x * 30), static_cast<std::uint8_t>(y * 30), 77};
  }
  struct Case {
    const char* name;
    Bytes file;
    bool has_alpha;
    std::uint8_t alpha;
  };
  testing_support::bmp::RawBmp alpha_bit_fields;  // 16 bits, 1-5-5-5 through a 40-byte header and four masks
  alpha_bit_fields.width = 2;
  alpha_bit_fields.height = 1;
  alpha_bit_fields.bits = 16;
  // Compression 6 with four masks after the 40-byte header: red, green, blue, and a top-bit alpha.
  alpha_bit_fields.compression = 6;
  for (const std::uint32_t m : {0x7C00u, 0x03E0u, 0x001Fu, 0x8000u})
    testing_support::bmp::detail::PutU32(alpha_bit_fields.after_header, m);
  // Two little-endian pixels: 0x801F is blue 31 with the alpha bit set, and 0x001F is the same
  // blue with the bit clear.
  alpha_bit_fields.pixels = {0x1F, 0x80, 0x1F, 0x00};  // blue opaque, blue transparent
  const Case cases[] = {
      {"fifth header, alpha 200", testing_support::bmp::EncodeBmp(source, {32, false, 200, true}), true, 200},
      {"fifth header, alpha 0 everywhere", testing_support::bmp::EncodeBmp(source, {32, false, 0, true}),
       false, 255},
      {"info header, fourth byte 200", testing_support::bmp::EncodeBmp(source, {32, false, 200, false}),
       false, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ptxtool::Picture picture = ptxtool::DecodeBmpPicture(c.file, AcceptAll);
    EXPECT_EQ(picture.has_alpha, c.has_alpha);
    // The alpha of the first pixel.
    EXPECT_EQ(picture.rgba[3], c.alpha);
    // Byte (7 × 8 + 5) × 4 is the red of pixel (5, 7). Red depends only on x, so 5 × 30 = 150
    // holds whatever the row order.
    EXPECT_EQ(picture.rgba[(7 * 8 + 5) * 4], 150);  // colours as alphawed reads them
  }
  const ptxtool::Picture sixteen = ptxtool::DecodeBmpPicture(alpha_bit_fields.Encode(), AcceptAll);
  EXPECT_TRUE(sixteen.has_alpha);
  // Blue 31 of 5 bits widens to 255; the alpha bit gives 255 or 0.
  EXPECT_EQ(sixteen.rgba, (Bytes{0, 0, 255, 255, 0, 0, 255, 0}));
}

}  // namespace
