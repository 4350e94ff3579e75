// Pictures made to cost memory: each is refused by the program itself under
// a memory limit far below what the picture claims, with a line that says
// what it is, because the sides are checked before anything is decoded and
// no reader holds more than the picture it would write.
#include <gtest/gtest.h>
#include <zlib.h>

#ifndef _WIN32
#include <functional>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "common/bmp_writer.h"
#include "common/run_program.h"
#include "common/temp_dir.h"
#include "ptxtool/png.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kProgram = std::string(ROADFIRE_BIN_DIR) + "/ptxtool";
// A run of ptxtool needs a few MiB; a picture of 1024 x 1024 another 4 or 8.
constexpr unsigned kMemoryLimitMb = 64;

// A PNG of 1024 x 1024 RGBA, every checksum right, whose data inflates to
// 128 MiB of zeros, twice the memory the run may use: about 128 KiB on disk.
Bytes InflateBomb() {
  Bytes png(std::begin(ptxtool::kPngSignature), std::end(ptxtool::kPngSignature));
  Bytes ihdr;
  bytes::AppendBe32(ihdr, 1024);
  bytes::AppendBe32(ihdr, 1024);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  ptxtool::AppendPngChunk(png, "IHDR", ihdr);
  z_stream z{};
  deflateInit(&z, 1);
  const Bytes zeros(1 << 20, 0);
  Bytes out(1 << 16);
  Bytes compressed;
  for (int block = 0; block < 128; ++block) {
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    const int flush = block == 127 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      compressed.insert(compressed.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  ptxtool::AppendPngChunk(png, "IDAT", compressed);
  ptxtool::AppendPngChunk(png, "IEND", {});
  return png;
}

// A run-length bitmap claiming 11,585 x 11,585 pixels (400 MB decoded) in
// a few bytes.
Bytes HugeRleBitmap() {
  testing_support::bmp::RawBmp raw;
  raw.width = 11585;
  raw.height = 11585;
  raw.bits = 8;
  raw.compression = 1;
  raw.after_header = testing_support::bmp::RawPalette({{1, 2, 3}});
  raw.pixels = {0, 1};  // end of bitmap
  return raw.Encode();
}

// A DDS of 65,535 x 65,535 DXT5 texels (4 GiB decoded), cut short.
Bytes HugeDds() {
  Bytes b{'D', 'D', 'S', ' '};
  for (const std::uint32_t v : {124u, 0x1007u, 65535u, 65535u}) bytes::AppendLe32(b, v);
  b.resize(4 + 72, 0);
  for (const std::uint32_t v : {32u, 0x4u}) bytes::AppendLe32(b, v);
  b.insert(b.end(), {'D', 'X', 'T', '5'});
  b.resize(4 + 124 + 1000, 0);
  return b;
}

// A TGA of 65,535 x 65,535 run-length pixels, one packet of them.
Bytes HugeTga() {
  Bytes b{0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 32, 0x28};
  b.insert(b.end(), {0xFF, 1, 2, 3, 4});
  return b;
}

struct HostileCase {
  const char* name;
  const char* file;
  std::function<Bytes()> make;
  const char* message;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostilePictures : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostilePictures, AreRefusedWithinALittleMemory) {
  const HostileCase& c = GetParam();
  testing_support::TempDir dir;
  testing_support::WriteFileBytes(dir.file(c.file), c.make());
  const auto run =
      testing_support::RunWithMemoryLimit(kProgram, {"import", dir.file(c.file)}, kMemoryLimitMb);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostilePictures,
    ::testing::Values(
        HostileCase{"InflateBomb", "bomb.png", InflateBomb, "expands past what its sides call for"},
        HostileCase{"HugeRleBitmap", "huge.bmp", HugeRleBitmap, "the picture is 11585 x 11585 pixels"},
        HostileCase{"HugeDds", "huge.dds", HugeDds, "the picture is 65535 x 65535 pixels"},
        HostileCase{"HugeTga", "huge.tga", HugeTga, "the picture is 65535 x 65535 pixels"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
#endif
