// Our own reader of the published PNG format over zlib's inflate and CRC-32.
// A damaged file is refused, never shown: every chunk's CRC is checked, the
// compressed stream must end with its Adler-32 check, and its output must be
// exactly the bytes the header's sides call for. The output buffer is
// allocated from the header (after the caller's check) with one byte to
// spare, and inflate is never given more room than that, so a stream that
// would expand past it (an inflate bomb) is refused one byte in, having cost
// only the picture's own size.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bytes/bytes.h"
#include "decoder_support.h"
#include "ptxtool/errors.h"
#include "ptxtool/picture.h"
#include "ptxtool/png.h"

namespace ptxtool {

namespace {

constexpr std::uint32_t ChunkType(const char (&name)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}

constexpr std::uint32_t kIhdr = ChunkType("IHDR");
constexpr std::uint32_t kPlte = ChunkType("PLTE");
constexpr std::uint32_t kIdat = ChunkType("IDAT");
constexpr std::uint32_t kIend = ChunkType("IEND");
constexpr std::uint32_t kTrns = ChunkType("tRNS");
constexpr std::uint32_t kCgbi = ChunkType("CgBI");

constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

std::string TypeName(std::uint32_t type) {
  std::string name(4, ' ');
  for (int i = 0; i < 4; ++i) name[static_cast<size_t>(i)] = static_cast<char>(type >> (24 - 8 * i));
  return name;
}

Refusal Damaged(const std::string& why) { return Refusal("a damaged PNG: " + why); }

struct Chunk {
  std::uint32_t type = 0;
  std::span<const std::uint8_t> data;
};

// Walks the chunks after the signature, checking each one's length against
// the file and its CRC before handing it out.
class ChunkReader {
 public:
  explicit ChunkReader(std::span<const std::uint8_t> bytes) : bytes_(bytes), at_(sizeof kPngSignature) {}

  Chunk Next() {
    if (bytes_.size() - at_ < 12) throw Damaged("it is cut short before its end marker (IEND)");
    const std::uint8_t* p = bytes_.data() + at_;
    const std::uint32_t length = bytes::LoadBe32(p);
    const std::uint32_t type = bytes::LoadBe32(p + 4);
    for (int i = 0; i < 4; ++i) {
      const auto c = static_cast<unsigned char>(type >> (24 - 8 * i));
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) throw Damaged("a chunk has no valid name");
    }
    if (length > kMaxChunkLength) throw Damaged("its " + TypeName(type) + " chunk has an impossible length");
    if (bytes_.size() - at_ - 12 < length) {
      throw Damaged("it is cut short inside its " + TypeName(type) + " chunk");
    }
    const std::uint32_t stored_crc = bytes::LoadBe32(p + 8 + length);
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), p + 4, static_cast<uInt>(length) + 4);
    if (crc != stored_crc) throw Damaged("the CRC of its " + TypeName(type) + " chunk is wrong");
    at_ += size_t{length} + 12;
    return Chunk{type, std::span<const std::uint8_t>(p + 8, length)};
  }

 private:
  std::span<const std::uint8_t> bytes_;
  size_t at_;
};

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned depth = 0;        // bits a sample
  unsigned colour_type = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  bool interlaced = false;

  unsigned Channels() const {
    switch (colour_type) {
      case 2:
        return 3;
      case 4:
        return 2;
      case 6:
        return 4;
      default:
        return 1;
    }
  }
  // Bytes a row of `columns` pixels takes, without its filter byte.
  std::uint64_t RowBytes(std::uint64_t columns) const { return (columns * Channels() * depth + 7) / 8; }
  // The distance the filters look left: a whole pixel, at least one byte.
  size_t FilterStep() const { return std::max<size_t>(1, Channels() * depth / 8); }
};

Header ReadHeader(const Chunk& chunk) {
  if (chunk.type != kIhdr) {
    if (chunk.type == kCgbi) {
      throw Refusal(
          "a PNG in Apple's optimised form (CgBI), which isn't read: save it again from a picture editor");
    }
    throw Damaged("it doesn't start with its header (IHDR)");
  }
  if (chunk.data.size() != 13) throw Damaged("its header (IHDR) has the wrong length");
  const std::uint8_t* p = chunk.data.data();
  Header h;
  h.width = bytes::LoadBe32(p);
  h.height = bytes::LoadBe32(p + 4);
  h.depth = p[8];
  h.colour_type = p[9];
  const unsigned compression = p[10];
  const unsigned filter = p[11];
  const unsigned interlace = p[12];
  if (h.width > kMaxChunkLength || h.height > kMaxChunkLength)
    throw Damaged("its sides are beyond what PNG allows");
  bool fits = false;
  switch (h.colour_type) {
    case 0:
      fits = h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8 || h.depth == 16;
      break;
    case 3:
      fits = h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8;
      break;
    case 2:
    case 4:
    case 6:
      fits = h.depth == 8 || h.depth == 16;
      break;
    default:
      throw Damaged("colour type " + std::to_string(h.colour_type) + " doesn't exist");
  }
  if (!fits) {
    throw Damaged(std::to_string(h.depth) + "-bit samples don't exist for colour type " +
                  std::to_string(h.colour_type));
  }
  if (compression != 0 || filter != 0)
    throw Damaged("its header names an unknown compression or filter method");
  if (interlace > 1) throw Damaged("its header names an unknown interlace method");
  h.interlaced = interlace == 1;
  return h;
}

// One pass of the picture: all of it, or one of the seven of the interlaced
// form, each a sub-grid starting at (x0, y0) every dx columns and dy rows.
struct Pass {
  std::uint32_t x0, y0, dx, dy;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::vector<Pass> PassesOf(const Header& h) {
  static constexpr std::array<Pass, 7> kAdam7{
      {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
  std::vector<Pass> passes;
  if (!h.interlaced) {
    passes.push_back(Pass{0, 0, 1, 1, h.width, h.height});
    return passes;
  }
  for (Pass p : kAdam7) {
    p.width = h.width > p.x0 ? (h.width - p.x0 + p.dx - 1) / p.dx : 0;
    p.height = h.height > p.y0 ? (h.height - p.y0 + p.dy - 1) / p.dy : 0;
    if (p.width > 0 && p.height > 0) passes.push_back(p);
  }
  return passes;
}

// The inflated data: every pass's rows, each a filter byte and its samples.
std::uint64_t FilteredBytes(const Header& h, const std::vector<Pass>& passes) {
  std::uint64_t total = 0;
  for (const Pass& p : passes) total += std::uint64_t{p.height} * (1 + h.RowBytes(p.width));
  return total;
}

// The zlib stream spread over the IDAT chunks, inflated into a buffer that
// holds the bytes the picture needs and one more.
class Inflater {
 public:
  explicit Inflater(size_t expected) : out_(expected + 1) {
    std::memset(&stream_, 0, sizeof stream_);
    const int status = inflateInit(&stream_);
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    if (status != Z_OK) throw Refusal("a PNG that couldn't be read: the inflater didn't start");
    stream_.next_out = out_.data();
    stream_.avail_out = static_cast<uInt>(out_.size());
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  void Feed(std::span<const std::uint8_t> data) {
    if (finished_) return;                              // bytes after the stream's end change nothing
    stream_.next_in = const_cast<Bytef*>(data.data());  // zlib's interface is not const; it only reads
    stream_.avail_in = static_cast<uInt>(data.size());
    while (stream_.avail_in > 0 && !finished_) {
      const int status = inflate(&stream_, Z_NO_FLUSH);
      if (stream_.avail_out == 0) throw TooMuch();
      switch (status) {
        case Z_STREAM_END:
          finished_ = true;
          break;
        case Z_OK:
          break;
        case Z_BUF_ERROR:
          return;  // needs the next chunk's bytes
        case Z_MEM_ERROR:
          throw std::bad_alloc();
        case Z_DATA_ERROR:
          throw Damaged(stream_.msg != nullptr && std::strcmp(stream_.msg, "incorrect data check") == 0
                            ? "the checksum of its pixel data is wrong"
                            : "its pixel data is corrupt");
        default:
          throw Damaged("its pixel data is corrupt");
      }
    }
  }

  // The whole stream has been seen; the buffer, less its spare byte.
  std::vector<std::uint8_t> Finish() {
    if (!finished_) throw Damaged("its pixel data is cut short");
    if (stream_.total_out != out_.size() - 1) {
      throw Damaged("its pixel data is shorter than its sides call for");
    }
    out_.pop_back();
    return std::move(out_);
  }

 private:
  static Refusal TooMuch() {
    return Damaged("its pixel data expands past what its sides call for (an inflate bomb?)");
  }

  z_stream stream_;
  std::vector<std::uint8_t> out_;
  bool finished_ = false;
};

unsigned Paeth(unsigned a, unsigned b, unsigned c) {
  const int p = static_cast<int>(a + b) - static_cast<int>(c);
  const int pa = std::abs(p - static_cast<int>(a));
  const int pb = std::abs(p - static_cast<int>(b));
  const int pc = std::abs(p - static_cast<int>(c));
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes a row's filter in place; `prior` is the row above, already
// unfiltered (zeros above the first row of a pass).
void Unfilter(unsigned filter, std::uint8_t* row, const std::uint8_t* prior, size_t length, size_t step) {
  switch (filter) {
    case 0:
      break;
    case 1:
      for (size_t i = step; i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - step]);
      break;
    case 2:
      for (size_t i = 0; i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
      break;
    case 3:
      for (size_t i = 0; i < step && i < length; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + prior[i] / 2);
      for (size_t i = step; i < length; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + (row[i - step] + prior[i]) / 2);
      }
      break;
    case 4:
      for (size_t i = 0; i < step && i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
      for (size_t i = step; i < length; ++i) {
        row[i] = static_cast<std::uint8_t>(row[i] + Paeth(row[i - step], prior[i], prior[i - step]));
      }
      break;
    default:
      throw Damaged("a row has the unknown filter type " + std::to_string(filter));
  }
}

// 16-bit samples to 8 bits, rounded to the nearest: 65535 / 255 is 257.
inline std::uint8_t Round16(unsigned v) { return static_cast<std::uint8_t>((v + 128) / 257); }

struct Transparency {
  bool present = false;
  std::array<unsigned, 3> key{};  // grey (first) or red, green, blue, in the file's own sample depth
  std::array<std::uint8_t, 256> palette_alpha{};
};

struct Palette {
  unsigned entries = 0;
  std::array<std::uint8_t, 256 * 4> rgba{};
};

// One unfiltered row of a pass into the picture's pixels: column i of the
// pass is column x0 + i * dx of row `y`.
void ConvertRow(const Header& h, const std::uint8_t* row, const Pass& pass, std::uint32_t y,
                const Palette& palette, const Transparency& trns, Picture& picture) {
  std::uint8_t* out = picture.rgba.data() + (std::size_t{y} * picture.width + pass.x0) * 4;
  const size_t out_step = std::size_t{pass.dx} * 4;
  const std::uint32_t n = pass.width;
  const unsigned depth = h.depth;
  switch (h.colour_type) {
    case 0:
    case 3: {
      // One sample a pixel, packed high bits first below eight bits.
      const unsigned max = (1u << std::min(depth, 8u)) - 1;
      for (std::uint32_t i = 0; i < n; ++i, out += out_step) {
        unsigned v;
        if (depth == 16) {
          v = bytes::LoadBe16(row + std::size_t{i} * 2);
        } else if (depth == 8) {
          v = row[i];
        } else {
          const size_t bit = std::size_t{i} * depth;
          v = (row[bit / 8] >> (8 - depth - bit % 8)) & max;
        }
        if (h.colour_type == 3) {
          if (v >= palette.entries) throw Damaged("a pixel's colour index lies outside its palette");
          std::memcpy(out, palette.rgba.data() + std::size_t{v} * 4, 4);
          continue;
        }
        const std::uint8_t grey = depth == 16 ? Round16(v) : static_cast<std::uint8_t>(v * 255 / max);
        out[0] = out[1] = out[2] = grey;
        out[3] = trns.present && v == trns.key[0] ? 0 : 255;
      }
      break;
    }
    case 2:
      for (std::uint32_t i = 0; i < n; ++i, out += out_step) {
        if (depth == 8) {
          const std::uint8_t* p = row + std::size_t{i} * 3;
          out[0] = p[0];
          out[1] = p[1];
          out[2] = p[2];
          out[3] =
              trns.present && p[0] == trns.key[0] && p[1] == trns.key[1] && p[2] == trns.key[2] ? 0 : 255;
        } else {
          const std::uint8_t* p = row + std::size_t{i} * 6;
          const unsigned r = bytes::LoadBe16(p), g = bytes::LoadBe16(p + 2), b = bytes::LoadBe16(p + 4);
          out[0] = Round16(r);
          out[1] = Round16(g);
          out[2] = Round16(b);
          out[3] = trns.present && r == trns.key[0] && g == trns.key[1] && b == trns.key[2] ? 0 : 255;
        }
      }
      break;
    case 4:
      for (std::uint32_t i = 0; i < n; ++i, out += out_step) {
        if (depth == 8) {
          out[0] = out[1] = out[2] = row[std::size_t{i} * 2];
          out[3] = row[std::size_t{i} * 2 + 1];
        } else {
          out[0] = out[1] = out[2] = Round16(bytes::LoadBe16(row + std::size_t{i} * 4));
          out[3] = Round16(bytes::LoadBe16(row + std::size_t{i} * 4 + 2));
        }
      }
      break;
    default:
      if (depth == 8 && pass.dx == 1) {
        std::memcpy(out, row, std::size_t{n} * 4);
        break;
      }
      for (std::uint32_t i = 0; i < n; ++i, out += out_step) {
        if (depth == 8) {
          std::memcpy(out, row + std::size_t{i} * 4, 4);
        } else {
          for (size_t c = 0; c < 4; ++c) out[c] = Round16(bytes::LoadBe16(row + std::size_t{i} * 8 + c * 2));
        }
      }
      break;
  }
}

}  // namespace

Picture DecodePng(std::span<const std::uint8_t> bytes, const SidesCheck& check) {
  if (!HasPngSignature(bytes)) throw Refusal("not a PNG: its signature is missing");
  ChunkReader chunks(bytes);
  const Header h = ReadHeader(chunks.Next());
  CheckSides(h.width, h.height, check, "a PNG");

  const std::vector<Pass> passes = PassesOf(h);
  // Bounded by the sides checked above: at most 65535 rows of 65535 pixels
  // of 8 bytes, with a filter byte each.
  const std::uint64_t expected = FilteredBytes(h, passes);
  Palette palette;
  Transparency trns;
  bool have_palette = false;
  std::optional<Inflater> inflater;
  for (;;) {
    const Chunk chunk = chunks.Next();
    if (chunk.type == kIend) break;
    if (chunk.type == kIdat) {
      if (!inflater) {
        if (h.colour_type == 3 && !have_palette) throw Damaged("its palette (PLTE) is missing");
        inflater.emplace(static_cast<size_t>(expected));
      }
      inflater->Feed(chunk.data);
    } else if (chunk.type == kPlte) {
      if (inflater || have_palette) throw Damaged("its palette (PLTE) is out of place");
      if (chunk.data.size() % 3 != 0 || chunk.data.empty() || chunk.data.size() > 256 * 3) {
        throw Damaged("its palette (PLTE) has an impossible length");
      }
      have_palette = true;
      palette.entries = static_cast<unsigned>(chunk.data.size() / 3);
      for (size_t i = 0; i < palette.entries; ++i) {
        palette.rgba[i * 4] = chunk.data[i * 3];
        palette.rgba[i * 4 + 1] = chunk.data[i * 3 + 1];
        palette.rgba[i * 4 + 2] = chunk.data[i * 3 + 2];
        palette.rgba[i * 4 + 3] = 255;
      }
    } else if (chunk.type == kTrns) {
      if (inflater) throw Damaged("its transparency (tRNS) is out of place");
      const std::span<const std::uint8_t> d = chunk.data;
      switch (h.colour_type) {
        case 0:
          if (d.size() != 2) throw Damaged("its transparency (tRNS) has the wrong length");
          trns.key[0] = bytes::LoadBe16(d.data());
          break;
        case 2:
          if (d.size() != 6) throw Damaged("its transparency (tRNS) has the wrong length");
          for (size_t c = 0; c < 3; ++c) trns.key[c] = bytes::LoadBe16(d.data() + c * 2);
          break;
        case 3:
          if (!have_palette || d.size() > palette.entries) {
            throw Damaged("its transparency (tRNS) doesn't fit its palette");
          }
          for (size_t i = 0; i < d.size(); ++i) palette.rgba[i * 4 + 3] = d[i];
          break;
        default:
          continue;  // pictures with an alpha channel take no tRNS: ignored
      }
      trns.present = true;
    } else if ((chunk.type & 0x20000000u) == 0) {
      // A critical chunk (name starting with a capital) we do not know
      // would change the pixels: reading past it would show them wrong.
      throw Refusal("a PNG with a critical " + TypeName(chunk.type) +
                    " chunk, which isn't read: save it again as a plain PNG");
    }
  }
  if (!inflater) throw Damaged("it holds no pixel data (IDAT)");
  std::vector<std::uint8_t> filtered = inflater->Finish();
  inflater.reset();

  Picture picture;
  picture.width = h.width;
  picture.height = h.height;
  picture.rgba.resize(std::size_t{h.width} * h.height * 4);
  const size_t step = h.FilterStep();
  std::vector<std::uint8_t> zeros(static_cast<size_t>(h.RowBytes(h.width)), 0);
  std::uint8_t* at = filtered.data();
  for (const Pass& pass : passes) {
    const auto length = static_cast<size_t>(h.RowBytes(pass.width));
    const std::uint8_t* prior = zeros.data();
    for (std::uint32_t r = 0; r < pass.height; ++r) {
      const unsigned filter = *at++;
      Unfilter(filter, at, prior, length, step);
      ConvertRow(h, at, pass, pass.y0 + r * pass.dy, palette, trns, picture);
      prior = at;
      at += length;
    }
  }

  // A picture with an alpha channel has alpha; one that marks a colour or
  // palette entry transparent has it when some pixel uses that.
  picture.has_alpha = h.colour_type == 4 || h.colour_type == 6;
  if (trns.present && !picture.has_alpha) {
    for (size_t i = 3; i < picture.rgba.size() && !picture.has_alpha; i += 4)
      picture.has_alpha = picture.rgba[i] != 255;
  }
  return picture;
}

}  // namespace ptxtool
