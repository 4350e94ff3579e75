// make_fuzz_seeds <folder>: writes a small seed corpus for every fuzz target
// into <folder>/<target>/, made with the project's own writers so that the
// fuzzer starts from files the readers accept.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/archive_builder.h"
#include "common/bmp_writer.h"
#include "common/fsh_writer.h"
#include "common/temp_dir.h"
#include "common/tga_writer.h"
#include "mipmill/texture_pixels.h"
#include "packrat/archive/codec.h"
#include "packrat/archive/lz.h"
#include "picture_matrix.h"
#include "platform/platform.h"
#include "ptxtool/png.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Each Corpus owns one target's folder under the root and names its files seed-0, seed-1 and so on
// in the order Add is called; the count lives in the object, so a second Corpus for the same
// target would start again at seed-0 and overwrite the first one's files.
class Corpus {
 public:
  Corpus(const fs::path& root, const std::string& target) : folder_(root / target) {
    // Creates the root as well when it is missing; this overload of create_directories throws a
    // filesystem_error instead of returning on failure.
    fs::create_directories(folder_);
  }
  void Add(const Bytes& bytes) {
    const std::string file = (folder_ / ("seed-" + std::to_string(next_++))).string();
    // A seed that silently goes missing would only narrow every later run.
    if (!platform::ReplaceFileContents(file, bytes)) {
      std::fprintf(stderr, "make_fuzz_seeds: %s couldn't be written\n", file.c_str());
      std::exit(1);
    }
  }
  // Writes the characters of the text exactly, with no terminating zero byte.
  void Add(const std::string& text) { Add(Bytes(text.begin(), text.end())); }

 private:
  fs::path folder_;
  int next_ = 0;
};

// Gives seven images in a fixed order: the three hand-made archives first, then four random ones;
// main relies on that order when it takes images[2], the archive with two articles and an entry
// outside them.
std::vector<Bytes> SampleImages() {
  using namespace testing_support;
  const packrat::ArchiveCodec codec;
  std::vector<packrat::Archive> archives;
  archives.push_back(MakeArchive(0, {}, {}));
  archives.push_back(MakeArchive(7, {MakeArticle({MakeChunk(1, 2, Bytes{1, 2, 3, 4, 5})})}, {}));
  archives.push_back(
      MakeArchive(3, {MakeArticle({MakeChunk(1, 1, Bytes(40, 0xAA)), MakeChunk(2, 2, {})}), MakeArticle({})},
                  {MakeChunk(9, 9, Bytes{9, 8, 7}, 5)}));
  for (std::uint32_t seed = 1; seed <= 4; ++seed) archives.push_back(RandomArchive(seed, 3, 3, 3, 120));
  std::vector<Bytes> images;
  for (const packrat::Archive& archive : archives) {
    const packrat::ImageBuffer image = codec.BuildImage(archive);
    // Copies the image.size bytes that the codec's buffer holds into a vector the corpora can
    // write out.
    images.emplace_back(image.bytes.get(), image.bytes.get() + image.size);
  }
  return images;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

// Exits with 2 on a wrong argument count and with 1 from Corpus::Add when a seed can't be written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds <folder>\n");
    return 2;
  }
  const fs::path root = argv[1];
  const std::vector<Bytes> images = SampleImages();

  Corpus parse_image(root, "fuzz_parse_image");
  for (const Bytes& image : images) parse_image.Add(image);
  parse_image.Add(Bytes(16, 0));

  Corpus read_crp(root, "fuzz_read_crp");
  for (const Bytes& image : images) {
    // Every image goes in compressed, and also plain unless it already begins with the two LZ
    // magic bytes, so a plain seed is never one the reader would take for a compressed stream.
    read_crp.Add(testing_support::Compressed(image));
    if (image.size() < 2 || image[0] != packrat::kLzMagic0 || image[1] != packrat::kLzMagic1)
      read_crp.Add(image);
  }

  // Manifests as the explorer writes them, in both styles of number.
  Corpus manifest(root, "fuzz_manifest_reader");
  manifest.Add(Text(R"({"format":"crp-folder","version":1,"header_word":"0x00000002","articles":[)"
                    R"({"param":"0x00000000","parts":[{"id":"0x00000001","tag":1,"param":"0x00000000",)"
                    R"("file":"articles/000/00-00000001.bin"}]}],"entries":[{"id":12,"tag":12,"param":0,)"
                    R"("file":"entries/00-0000000c.bin"}]})"));
  // Unlike the first manifest, this one gives header_word as a plain JSON number in exponent form
  // rather than a hex string, and has empty lists.
  manifest.Add(
      Text("{\n  \"format\": \"crp-folder\",\n  \"version\": 1,\n  \"header_word\": 1e3,\n"
           "  \"articles\": [],\n  \"entries\": []\n}\n"));

  Corpus round_trip(root, "fuzz_lz_round_trip");
  round_trip.Add(Bytes{});
  round_trip.Add(Text("abcabcabcabcabcabc, the quick brown fox jumps over the lazy dog"));
  round_trip.Add(Bytes(300, 0));
  Bytes noise(257);
  // Since 151 is odd, the first 256 values are all different (i = 0 gives 7, i = 1 gives 158, i =
  // 2 gives 309 mod 256 = 53), and the 257th repeats the first, giving one distant match.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 151 + 7);
  round_trip.Add(noise);
  round_trip.Add(images[2]);

  Corpus decode(root, "fuzz_lz_decode");
  for (const Bytes& plain : {Text("hello hello hello hello"), Bytes(1000, 7), noise}) {
    const Bytes stream = testing_support::Compressed(plain);
    // Takes the three size bytes of the LZ header, most significant first (1000 bytes gives 0x00,
    // 0x03, 0xE8), and drops the magic bytes, then appends the body that follows the header.
    Bytes seed{stream[2], stream[3], stream[4]};
    seed.insert(seed.end(), stream.begin() + packrat::kLzHeaderSize, stream.end());
    decode.Add(seed);
  }

  Corpus tga(root, "fuzz_tga_reader");
  // The uint8_t casts wrap for large coordinates: on the 32-high picture, y = 20 gives 320, stored
  // as 64.
  auto gradient = [](int x, int y) {
    return testing_support::TgaPixel{static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 16),
                                     static_cast<std::uint8_t>(x + y), static_cast<std::uint8_t>(255 - x)};
  };
  tga.Add(testing_support::EncodeTga({8, 8, 32}, gradient));
  tga.Add(testing_support::EncodeTga({8, 8, 24}, gradient));
  tga.Add(testing_support::EncodeTga({16, 8, 32}, gradient));
  tga.Add(testing_support::EncodeTga({8, 32, 24, 3, 2, 0x20}, gradient));
  tga.Add(testing_support::EncodeTga({12, 8, 24}, gradient));  // refused: not a power of two

  // Textures as mipmill writes them, and two it would not: one cut short,
  // one with a level too many in its header.
  Corpus ptx(root, "fuzz_ptx_reader");
  // The writer only writes to a file, so each texture goes through this scratch file in the root,
  // which is removed once all four are read back.
  const fs::path ptx_file = root / "seed.ptx";
  for (const auto& [width, height, depth, levels] :
       {std::array<int, 4>{8, 8, 32, 0}, {16, 8, 24, 0}, {64, 8, 32, 0}, {32, 32, 32, 2}}) {
    // The bgra buffer always holds four bytes per pixel, whether the texture depth is 24 or 32.
    mipmill::TexturePixels pixels{width, height, depth, Bytes(static_cast<std::size_t>(width * height * 4))};
    for (std::size_t i = 0; i < pixels.bgra.size(); ++i) pixels.bgra[i] = static_cast<std::uint8_t>(i * 7);
    mipmill::WritePtxPixels(pixels, levels, ptx_file.string());
    Bytes bytes = testing_support::ReadFileBytes(ptx_file.string());
    ptx.Add(bytes);
    if (width == 8) {
      // This copy is taken before byte 12 is changed, so the shortened seed keeps the writer's own
      // header.
      ptx.Add(Bytes(bytes.begin(), bytes.end() - 1));
      bytes[12] = 3;
      ptx.Add(bytes);
    }
  }
  fs::remove(ptx_file);

  Corpus bmp(root, "fuzz_bmp_loader");
  testing_support::bmp::Picture picture(5, 3);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      picture.at(x, y) = {static_cast<std::uint8_t>(x * 50), static_cast<std::uint8_t>(y * 80),
                          static_cast<std::uint8_t>((x + y) % 2 * 255)};
    }
  }
  // The 1-bit seed uses a separate 4 x 3 picture with a single white pixel, leaving the rest as
  // Picture's default; the 4- and 8-bit seeds use the 5 x 3 picture.
  for (const int bits : {1, 4, 8}) {
    testing_support::bmp::Picture two(4, 3);
    two.at(1, 1) = {255, 255, 255};
    bmp.Add(testing_support::bmp::EncodeBmp(bits == 1 ? two : picture, {bits}));
  }
  for (const int bits : {16, 24, 32}) {
    bmp.Add(testing_support::bmp::EncodeBmp(picture, {bits}));
    bmp.Add(testing_support::bmp::EncodeBmp(picture, {bits, true, 0, bits != 24}));
  }
  // Run-length streams with every escape: end of line, delta, literal runs
  // with their padding, end of bitmap.
  const Bytes rle_palette =
      testing_support::bmp::RawPalette({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}});
  // Traced as 8-bit runs: a run of three of index 1, end of line, a delta of one right and one
  // down, a literal run of indexes 0, 1, 2 with one pad byte to reach an even length, then end of
  // bitmap.
  bmp.Add(testing_support::bmp::RawBmp{
      6, 3, 8, 1, 4, rle_palette, {3, 1, 0, 0, 0, 2, 1, 1, 0, 3, 0, 1, 2, 0, 0, 1}}
              .Encode());
  // Traced as 4-bit runs: five pixels alternating 1 and 2 from 0x12, end of line, a delta of one
  // right, a literal of three pixels packed in the two bytes 0x30, 0x10 (already even, so no pad),
  // then end of bitmap.
  bmp.Add(testing_support::bmp::RawBmp{
      6, 3, 4, 2, 4, rle_palette, {5, 0x12, 0, 0, 0, 2, 1, 0, 0, 3, 0x30, 0x10, 0, 1}}
              .Encode());
  bmp.Add(testing_support::bmp::RawBmp{
      3, 1, 32, 3, 0, {0, 0xF0, 0, 0, 0x0F, 0, 0, 0, 0xFF, 0xFF, 0x0F, 0}, Bytes(12, 0x5A)}
              .Encode());

  Corpus encoder_line(root, "fuzz_encoder_command_line");
  // Covers a quoted program path with spaces, a lone dash, a doubled space and a quote that never
  // closes.
  for (const char* line : {"mipmill.exe car.tga", "mipmill.exe -5 car.tga",
                           "\"C:\\My Tools\\mipmill.exe\" -9 \"D:\\My Cars\\car-5.tga\"", "mipmill -",
                           "mipmill  x", "\"unclosed program part"}) {
    encoder_line.Add(std::string(line));
  }

  Corpus alphawed_line(root, "fuzz_alphawed_command_line");
  for (const char* line : {"alphawed a.bmp b.bmp c.tga", "alphawed a.bmp \"No alpha image\" c.tga",
                           "\"C:\\x y\\alphawed.exe\"   \"D:\\a b.bmp\" \"unclosed", "alphawed"}) {
    alphawed_line.Add(std::string(line));
  }

  Corpus fsh(root, "fuzz_fsh_reader");
  {
    using namespace testing_support::fsh;
    std::vector<Colour> pixels;
    for (unsigned i = 0; i < 64; ++i) {
      // Every third pixel has alpha 0, so the formats that keep alpha see both values.
      pixels.push_back({static_cast<std::uint8_t>(i * 4), static_cast<std::uint8_t>(255 - i), 9,
                        static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 255)});
    }
    std::vector<std::uint16_t> words;
    for (unsigned i = 0; i < 64; ++i) words.push_back(Pack565(i % 32, i, 31 - i % 32));
    std::vector<std::uint8_t> dxt1;
    // An 8 x 8 DXT1 image is two by two blocks of 4 x 4 texels; block 0 pairs red with the larger
    // word 0xFFFF, which in DXT1 selects the three-colour mode where index 3 is transparent, and
    // the other blocks use 0x0000, which selects the four-colour mode.
    for (int block = 0; block < 4; ++block) {
      const auto b =
          Dxt1Block(Pack565(31, 0, 0), block == 0 ? 0xFFFF : 0x0000, block == 0 ? AllTexels(3) : 0x1B1B1B1B);
      dxt1.insert(dxt1.end(), b.begin(), b.end());
    }
    std::vector<std::uint8_t> palette;
    for (unsigned i = 0; i < 256; ++i) {
      // 256 entries of four bytes; the first four entries have 0 as their last byte.
      palette.insert(palette.end(),
                     {static_cast<std::uint8_t>(i), 7, 7, static_cast<std::uint8_t>(i < 4 ? 0 : 255)});
    }
    std::vector<std::uint8_t> indexes;
    for (unsigned i = 0; i < 64; ++i) indexes.push_back(static_cast<std::uint8_t>(i % 6));

    Pack small;
    small.objects.push_back({"bgra", {Image(kBgra8888, 8, 8, Bgra8888(pixels))}});
    small.objects.push_back({"bgr", {Image(kBgr888, 8, 8, Bgr888(pixels))}});
    small.objects.push_back({"w565", {Image(kRgb565, 8, 8, Words16(words))}});
    Record mipped = Image(kDxt1, 8, 8, dxt1);
    mipped.mip_levels = 0;
    // This object carries a second record after the image: a text record holding "hi" and a zero
    // byte.
    small.objects.push_back({"dxt1", {mipped, Image(kText, 0, 0, {'h', 'i', 0})}});
    small.objects.push_back({"idx8", {Image(kIndexed8, 8, 8, indexes), Palette(kPalette8888, 256, palette)}});
    const Bytes built = Build(small);
    fsh.Add(built);
    // The same pack is added again compressed whole, beside the next seed, where one record inside
    // the pack is flagged compressed.
    fsh.Add(testing_support::Compressed(built));
    Pack packed_record;
    Record squeezed = Image(kBgra8888, 8, 8, Bgra8888(pixels));
    squeezed.compressed = true;
    packed_record.objects.push_back({"lz", {squeezed}});
    fsh.Add(Build(packed_record));
    fsh.Add(Build(Pack{}));
  }

  Corpus image_list(root, "fuzz_image_list");
  auto list_seed = [&](const std::string& list, const std::string& files) {
    std::string seed = list;
    // The two-argument constructor is needed: built from the literal alone, the string would stop
    // at the first zero byte and be empty.
    seed += std::string("\0\0", 2);
    seed += files;
    image_list.Add(seed);
  };
  // The lists vary the line ends: CRLF, LF with blank lines and no final newline, lone CR, and
  // both parts empty.
  list_seed("FSH index\r\ncar 0000.BMP\r\nwheel-4 0001.BMP\r\ncar 0002.BMP\r\n",
            "0000.BMP\n0000a.bmp\n0001.BMP\n0002.BMP\n0002-a.bmp\no:car.tga");
  list_seed("header\nalpha 0001.BMP\nx 0000.BMP\n\n\n\n\n\n\ny 0001.BMP", "0000.BMP\n0001.BMP\n0001-1.BMP");
  list_seed("a 0007.BMP\rb 0007.BMP\r", "0007.BMP\no:a.tga\no:a(1).tga");
  list_seed("", "");

  // The picture readers: every TGA kind, PNGs of each channel count, DDS of
  // each storage, and JPEGs from the library's writer.
  Corpus tga_picture(root, "fuzz_tga_picture");
  for (const picture_matrix::TgaSpec& spec : picture_matrix::TgaSpecs())
    tga_picture.Add(picture_matrix::EncodeTga(spec));
  Corpus png_picture(root, "fuzz_png_picture");
  png_picture.Add(picture_matrix::SourcePng(false));
  png_picture.Add(picture_matrix::SourcePng(true));
  png_picture.Add(picture_matrix::SmoothPng(9, 5));
  png_picture.Add(ptxtool::EncodePng(3, 2, 1, Bytes{0, 50, 100, 150, 200, 250}));
  png_picture.Add(ptxtool::EncodePng(3, 2, 2, Bytes(12, 77)));
  // fuzz_png_pixels: sides less one, depth, colour type, interlacing,
  // palette entries, then the filtered rows (filter byte first in each):
  // 8 x 8 pictures of several kinds whole, and a 1 x 1 interlaced one.
  Corpus png_pixels(root, "fuzz_png_pixels");
  // bytes_per_row is the width of 8 times the bits per pixel, over 8: colour type 6 at depth 8 is
  // four channels, 8 x 4 = 32, and colour type 3 at depth 4 is 8 x 4 / 8 = 4.
  struct PixelsKind {
    std::uint8_t depth, colour_type, palette_entries, bytes_per_row;
  };
  for (const PixelsKind kind :
       {PixelsKind{8, 6, 0, 32}, PixelsKind{8, 2, 0, 24}, PixelsKind{16, 0, 0, 16}, PixelsKind{4, 3, 16, 4},
        PixelsKind{1, 0, 0, 1}, PixelsKind{16, 4, 0, 32}, PixelsKind{2, 3, 4, 2}, PixelsKind{16, 6, 0, 64}}) {
    // The sides 7, 7 stand for 8 x 8; the zero after the colour type turns interlacing off.
    Bytes seed{7, 7, kind.depth, kind.colour_type, 0, kind.palette_entries};
    for (int row = 0; row < 8; ++row) {
      // row % 5 gives the filter bytes 0 to 4 on rows 0 to 4, so each of the five PNG filter types
      // is used, then 0 to 2 again.
      seed.push_back(static_cast<std::uint8_t>(row % 5));
      for (int i = 0; i < kind.bytes_per_row; ++i)
        seed.push_back(static_cast<std::uint8_t>(row * 13 + i * 7));
    }
    png_pixels.Add(seed);
  }
  // A 1 x 1 interlaced RGBA picture: only the first Adam7 pass holds a pixel, so the rows are a
  // single filter byte 0 followed by four bytes.
  png_pixels.Add(Bytes{0, 0, 8, 6, 1, 0, 0, 10, 20, 30, 40});
  Corpus dds_picture(root, "fuzz_dds_picture");
  auto dds = [](std::uint32_t flags, const char* code, std::uint32_t bits, std::array<std::uint32_t, 4> masks,
                size_t data_bytes) {
    // Follows the DDS layout: magic, header size 124, flags, then height and width of 8; zero fill
    // up to byte 76, the pixel format (its own size 32, flags, four-character code, bit count,
    // four masks), then zero fill to the 128-byte end of the header.
    Bytes b{'D', 'D', 'S', ' '};
    for (const std::uint32_t v : {124u, 0x1007u, 8u, 8u}) bytes::AppendLe32(b, v);
    b.resize(4 + 72, 0);
    bytes::AppendLe32(b, 32);
    bytes::AppendLe32(b, flags);
    b.insert(b.end(), code, code + 4);
    bytes::AppendLe32(b, bits);
    for (const std::uint32_t m : masks) bytes::AppendLe32(b, m);
    b.resize(4 + 124, 0);
    for (size_t i = 0; i < data_bytes; ++i) b.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    return b;
  };
  // Data sizes match an 8 x 8 picture: DXT1 is four 8-byte blocks (32), DXT3 and DXT5 four 16-byte
  // blocks (64), 32-bit is 64 x 4 = 256 and 16-bit 64 x 2 = 128.
  dds_picture.Add(dds(0x4, "DXT1", 0, {}, 32));
  dds_picture.Add(dds(0x4, "DXT3", 0, {}, 64));
  dds_picture.Add(dds(0x4, "DXT5", 0, {}, 64));
  // code + 4 reads four zero bytes from the literal, whose fifth character is its terminator.
  dds_picture.Add(dds(0x41, "\0\0\0\0", 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 256));
  dds_picture.Add(dds(0x40, "\0\0\0\0", 16, {0xF800, 0x07E0, 0x001F, 0}, 128));
  dds_picture.Add(dds(0x20001, "\0\0\0\0", 16, {0xFF, 0, 0, 0xFF00}, 128));
  Corpus jpeg_picture(root, "fuzz_jpeg_picture");
  for (const int quality : {50, 95}) {
    Bytes jpeg;
    const Bytes smooth = [] {
      Bytes p;
      for (int i = 0; i < 24 * 16; ++i)
        p.insert(p.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3), 90});
      return p;
    }();
    // The library may call the writer several times, so each piece is appended to the vector
    // passed as context; a lambda without captures converts to the plain function pointer the call
    // needs.
    stbi_write_jpg_to_func(
        [](void* context, void* data, int size) {
          auto* out = static_cast<Bytes*>(context);
          out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &jpeg, 24, 16, 3, smooth.data(), quality);
    jpeg_picture.Add(jpeg);
  }
  Corpus bmp_picture(root, "fuzz_bmp_picture");
  // The 5 x 3 gradient picture is reused at 16 and 32 bits, with the same options for both depths.
  for (const int bits : {16, 32})
    bmp_picture.Add(testing_support::bmp::EncodeBmp(picture, {bits, false, 200, true}));
  bmp_picture.Add(testing_support::bmp::EncodeBmp(picture, {8}));
  return 0;
}
