// Writes the inputs of the whole-program timings into a folder:
//   unpack/archive.crp   the 15 MiB mixed image, compressed
//   pack/archive.drp     the same image, bare
//   texture.tga          1024 x 1024, 32 bits
//   colour.bmp, alpha.bmp  1024 x 1024, 24 bits
//   explorer/archive.drp 100,000 articles of one small part each, the scale
//                        an extraction must take in stride
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "corpus.h"
#include "packrat/archive/codec.h"
#include "packrat/archive/lz.h"

namespace {

using bench::Bytes;

// Grows as it goes, unlike the fixed buffer of the codec benchmark, because here speed does not
// matter.
class VectorSink final : public packrat::ByteSink {
 public:
  void Append(const std::uint8_t* bytes, std::size_t count) override {
    data.insert(data.end(), bytes, bytes + count);
  }
  Bytes data;
};

void Save(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream state is checked after the write, so a failed open or a short write both throw.
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

void PutLe(Bytes& out, std::uint32_t value, int bytes) {
  // Low byte first: 0x1234 with 2 bytes appends 0x34 then 0x12.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// An uncompressed true-colour TGA, rows bottom-up; `pixels` are BGR(A) top row first.
Bytes Tga(int side, int channels, const Bytes& pixels) {
  // Only byte 2, the TGA image type, is set among these first twelve: type 2 is uncompressed true
  // colour, with no ID or colour map.
  Bytes out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PutLe(out, static_cast<std::uint32_t>(side), 2);
  PutLe(out, static_cast<std::uint32_t>(side), 2);
  out.push_back(static_cast<std::uint8_t>(channels * 8));
  // For 32-bit pixels the descriptor records 8 alpha bits; 24-bit pixels have none.
  out.push_back(channels == 4 ? 8 : 0);
  const auto row = static_cast<std::size_t>(side * channels);
  // Rows are copied from the last to the first, which gives the bottom-up order.
  for (std::size_t y = static_cast<std::size_t>(side); y-- > 0;) {
    out.insert(out.end(), pixels.begin() + static_cast<std::ptrdiff_t>(y * row),
               pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
  }
  return out;
}

// A 24-bit BMP, rows bottom-up; `pixels` are BGR top row first, rows a multiple of 4 bytes.
Bytes Bmp(int side, const Bytes& pixels) {
  const auto row = static_cast<std::uint32_t>(side * 3);
  const std::uint32_t pixel_bytes = row * static_cast<std::uint32_t>(side);
  Bytes out = {'B', 'M'};
  // 54 is the 14-byte file header plus the 40-byte info header: for a side of 1024, the file holds
  // 54 + 3,145,728 bytes.
  PutLe(out, 54 + pixel_bytes, 4);
  PutLe(out, 0, 4);
  PutLe(out, 54, 4);
  PutLe(out, 40, 4);
  PutLe(out, static_cast<std::uint32_t>(side), 4);
  PutLe(out, static_cast<std::uint32_t>(side), 4);
  // One plane, 24 bits per pixel.
  PutLe(out, 1, 2);
  PutLe(out, 24, 2);
  // Compression, image size, resolutions and colour counts are all left zero.
  for (int i = 0; i < 6; ++i) PutLe(out, 0, 4);
  for (std::size_t y = static_cast<std::size_t>(side); y-- > 0;) {
    out.insert(out.end(), pixels.begin() + static_cast<std::ptrdiff_t>(y * row),
               pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
  }
  return out;
}

// `count` articles of one part each, 100 to 1,000 bytes of varied data.
Bytes ManyArticlesImage(std::uint32_t count) {
  packrat::Archive archive;
  archive.header_word = 2;
  archive.articles.emplace();
  // One 1,000-byte block of varied data is shared, and each part takes a prefix of it.
  const Bytes data = bench::RandomBytes(1000, 5);
  for (std::uint32_t a = 0; a < count; ++a) {
    packrat::Chunk part;
    part.id = a;
    // The tag wraps every 256 articles, while the id stays unique.
    part.tag = static_cast<std::uint8_t>(a);
    // Lengths fall between 100 and 999: article 30 gets 100 + 1,110 % 900 = 310.
    part.length = 100 + a * 37 % 900;
    part.data.emplace(data.begin(), data.begin() + part.length);
    packrat::Article article;
    article.magic = packrat::Article::kMagic;
    article.part_count = 1;
    article.parts.emplace();
    article.parts->push_back(std::move(part));
    archive.articles->push_back(std::move(article));
  }
  // Set once the list is filled, so it matches the number of articles pushed.
  archive.article_count = count;
  archive.entries.emplace();
  const packrat::ImageBuffer image = packrat::ArchiveCodec().BuildImage(archive);
  return Bytes(image.bytes.get(), image.bytes.get() + image.size);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_bench_inputs FOLDER\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder / "unpack");
  std::filesystem::create_directories(folder / "pack");
  std::filesystem::create_directories(folder / "explorer");
  Save(folder / "explorer" / "archive.drp", ManyArticlesImage(100000));

  // 15u << 20 is 15 MiB.
  const Bytes image = bench::MixedImage(15u << 20, 15);
  VectorSink stream;
  packrat::EncodeLz(image, stream);
  // The compressed stream, header included, becomes the .crp file, while the same bytes left
  // uncompressed become the .drp below.
  Save(folder / "unpack" / "archive.crp", stream.data);
  Save(folder / "pack" / "archive.drp", image);

  constexpr int kSide = 1024;
  Save(folder / "texture.tga", Tga(kSide, 4, bench::TexturePixels(kSide, kSide, 4, 7)));
  Save(folder / "colour.bmp", Bmp(kSide, bench::TexturePixels(kSide, kSide, 3, 8)));
  Save(folder / "alpha.bmp", Bmp(kSide, bench::TexturePixels(kSide, kSide, 3, 9)));
  std::cout << "image " << image.size() << " bytes, stream " << stream.data.size() << " bytes\n";
  return 0;
}
