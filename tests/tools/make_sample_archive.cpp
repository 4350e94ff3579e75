// Writes a sample .drp archive of the kind a game keeps: articles whose parts
// hold texture-like pixels, vertex floats and names, plus a few data entries.
// Used by the demo script; deterministic, so every run makes the same file.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "common/archive_builder.h"
#include "packrat/archive/codec.h"
#include "packrat/archive/error.h"
#include "packrat/ui/disk_files.h"

namespace {

using testing_support::Bytes;
using testing_support::MakeArchive;
using testing_support::MakeArticle;

// Each chunk's tag is its id.
packrat::Chunk MakeChunk(std::uint32_t id, const Bytes& bytes) {
  // The tag is the id cast to one byte, so it matches the id only for ids under 256, as all ids
  // used here are (1–3 and 10–12).
  return testing_support::MakeChunk(id, static_cast<std::uint8_t>(id), bytes);
}

Bytes Texture(int side, std::mt19937& rng) {
  // Four bytes per pixel, so a side of 64 gives 16384 bytes. Each byte is cast to uint8_t, so
  // values wrap modulo 256; for a side of 256, x plus noise can reach 258 and wraps to 2.
  Bytes pixels(static_cast<std::size_t>(side * side * 4));
  std::uniform_int_distribution<int> noise(0, 3);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const auto at = static_cast<std::size_t>((y * side + x) * 4);
      // Green alternates every 16 columns: the constant 40 in even bands and the row index in odd
      // ones.
      const bool stripe = (x / 16) % 2 == 0;
      pixels[at] = static_cast<std::uint8_t>(x + noise(rng));
      pixels[at + 1] = static_cast<std::uint8_t>(stripe ? 40 : y);
      pixels[at + 2] = static_cast<std::uint8_t>((x + y) / 2);
      pixels[at + 3] = 255;
    }
  }
  return pixels;
}

Bytes Vertices(int count) {
  Bytes bytes;
  for (int i = 0; i < count; ++i) {
    // Each vertex is three floats copied with memcpy in host byte order, 12 bytes per vertex, so
    // 500 vertices make 6000 bytes; z cycles through 17 steps of 0.25.
    const float values[3] = {std::cos(static_cast<float>(i) * 0.1f), std::sin(static_cast<float>(i) * 0.1f),
                             static_cast<float>(i % 17) * 0.25f};
    std::uint8_t raw[sizeof values];
    std::memcpy(raw, values, sizeof values);
    bytes.insert(bytes.end(), raw, raw + sizeof raw);
  }
  return bytes;
}

Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_archive OUTPUT.drp\n");
    return 2;
  }
  // A fixed seed makes every run repeat, but only while the order of draws stays the same:
  // textures draw first, then the dense bytes.
  std::mt19937 rng(2026);
  std::vector<packrat::Article> articles;
  for (int a = 0; a < 6; ++a) {
    std::vector<packrat::Chunk> parts;
    parts.push_back(MakeChunk(1, Text(a % 2 == 0 ? "body_main.tex" : "wheel_front.tex")));
    // 64 << (a % 3) gives sides 64, 128, 256 and then repeats; at a = 2 that is 256 * 256 * 4 =
    // 262144 bytes.
    parts.push_back(MakeChunk(2, Texture(64 << (a % 3), rng)));
    parts.push_back(MakeChunk(3, Vertices(500 + 100 * a)));
    articles.push_back(MakeArticle(std::move(parts), static_cast<std::uint32_t>(a)));
  }
  // Bytes drawn straight from the generator, with no pattern for a compressor to use.
  Bytes dense(3000);
  for (auto& b : dense) b = static_cast<std::uint8_t>(rng());
  const packrat::Archive archive = MakeArchive(
      0x00000002, std::move(articles),
      {MakeChunk(10, dense), MakeChunk(11, Text("; made by the sample writer\r\n")), MakeChunk(12, {})});
  try {
    packrat::ArchiveCodec(packrat::DiskFiles()).WriteDrp(archive, argv[1]);
  } catch (const packrat::ArchiveError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
