/*
 * Parses an FSH pack held in memory. The constructor expands an LZ-compressed file, checks the
 * SHPI header and copies the directory, keeping the entry offsets sorted so that each object's
 * extent can be bounded by where the next object starts. DecodeObject walks an object's record
 * chain with ReadChain, gets the first record's data through ReadRecordData, and converts its
 * pixels to top-down RGBA. Indexed images take a palette attached in their chain, or otherwise one
 * from an entry named "!pal". Problems come back as text in the DecodedObject instead of being
 * thrown, so one damaged object does not stop the others.
 */
#include "fshtool/pack.h"

#include <bytes/bytes.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <utility>

#include "packrat/archive/lz.h"
#include "texels/dxt.h"

namespace fshtool {

namespace {

using Bytes = std::span<const std::uint8_t>;

using bytes::LoadBe24;
using bytes::LoadLe16;
using bytes::LoadLe24;
using bytes::LoadLe32;

// Formats offsets and codes for problem text, e.g. 4096 becomes "0x1000"; 24 bytes hold any 64-bit
// value with its prefix.
std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

using texels::Expand4;
using texels::Expand5;
using texels::Expand6;

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Bits 15-11 are red, 10-5 green and 4-0 blue, each passed to Expand5 or Expand6 to become an
// 8-bit channel; the format has no alpha, so the pixel is opaque.
Rgba From565(unsigned v) { return {Expand5(v >> 11 & 31), Expand6(v >> 5 & 63), Expand5(v & 31), 255}; }
// The top bit is a one-bit alpha: set gives 255, clear gives 0, so 0x7FFF has every colour bit set
// and is still fully transparent.
Rgba From1555(unsigned v) {
  return {Expand5(v >> 10 & 31), Expand5(v >> 5 & 31), Expand5(v & 31),
          static_cast<std::uint8_t>((v & 0x8000) != 0 ? 255 : 0)};
}
// Alpha sits in the top nibble, followed by red, green and blue.
Rgba From4444(unsigned v) {
  return {Expand4(v >> 8 & 15), Expand4(v >> 4 & 15), Expand4(v & 15), Expand4(v >> 12)};
}

void Put(std::uint8_t* out, Rgba c) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}

// Bytes of the full-size image for each pixel kind, in 64 bits so that no
// width and height can overflow it.
std::uint64_t ImageBytes(std::uint8_t kind, std::uint64_t width, std::uint64_t height) {
  // DXT stores 4 x 4 blocks and partial blocks round up: a 5 x 3 image takes 2 x 1 = 2 blocks,
  // which is 16 bytes as DXT1.
  const std::uint64_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
  switch (kind) {
    case codes::kBgra8888:
      return width * height * 4;
    case codes::kBgr888:
      return width * height * 3;
    case codes::kArgb1555:
    case codes::kRgb565:
    case codes::kArgb4444:
      return width * height * 2;
    case codes::kIndexed8:
      return width * height;
    case codes::kDxt1:
      return blocks * 8;
    case codes::kDxt3:
      return blocks * 16;
    // Zero marks a kind that is not an image; IsImageCode depends on this.
    default:
      return 0;
  }
}

// The default of 3 covers both the 888 and the 666 palettes; callers check IsPaletteCode first.
std::size_t PaletteEntryBytes(std::uint8_t kind) {
  switch (kind) {
    case codes::kPalette8888:
      return 4;
    case codes::kPalette1555:
      return 2;
    default:
      return 3;
  }
}

// A record's data: from the end of its header to the next record of the
// object, or to the end of the file for the last one.
struct RecordSpan {
  RecordHeader header;
  std::size_t data_begin = 0;
  // Set first to the next object's start, then shortened by ReadChain when another record of the
  // same object follows.
  std::size_t data_end = 0;
};

// An object's records as far as they can be read. The walk stops at an
// attached record that is cut short or lies outside the file; the records
// before it are whole, and `attached_problem` says why it stopped.
struct Chain {
  std::vector<RecordSpan> records;
  std::string attached_problem;
};

// The bytes a record of this code occupies at least: a hot spot is whole in
// 8; every other record has the full header.
std::size_t WholeRecordSize(std::uint8_t code) {
  // Only the low seven bits are compared, so a hot spot with the compressed flag set is still 8
  // bytes long.
  return (code & 0x7F) == codes::kHotSpot ? codes::kHotSpotSize : RecordHeader::kSize;
}

// Reads the header of a record of `whole` bytes; the fields a short record
// does not have read as zero.
RecordHeader ReadRecordHeader(const std::uint8_t* p, std::size_t whole) {
  // The buffer is zero-filled and only `whole` bytes are copied, so parsing a hot spot never reads
  // past its 8 bytes.
  std::array<std::uint8_t, RecordHeader::kSize> bytes{};
  std::copy(p, p + std::min(whole, bytes.size()), bytes.begin());
  return RecordHeader::Read(bytes.data());
}

// Walks an object's chain of records; every record read lies wholly inside
// `file`. The last record's data ends where the next object (in file order)
// begins, so a cut-short object is not read into its neighbour. Fails
// (nullopt, with `problem`) only when the object's own first record cannot
// be read.
std::optional<Chain> ReadChain(Bytes file, std::span<const std::uint32_t> sorted_offsets,
                               std::uint32_t offset, std::string& problem) {
  Chain chain;
  // Kept at 64 bits so that position + whole and position + next_offset cannot wrap, even near the
  // 4 GiB file limit.
  std::uint64_t position = offset;
  for (;;) {
    const bool attached = !chain.records.empty();
    // The record before this one ends where this one begins.
    if (attached && position <= file.size())
      chain.records.back().data_end = static_cast<std::size_t>(position);
    // At or past the end there is no code byte to read, so a full header size is assumed and the
    // check below reports the record as outside the file.
    const std::size_t whole = position < file.size() ? WholeRecordSize(file[position]) : RecordHeader::kSize;
    // For example, a record at 5 bytes before the end that needs 16 is reported as cut short with
    // "5 of 16 bytes".
    if (position + whole > file.size()) {
      if (!attached) {
        problem = "starts at offset " + Hex(position) + ", outside the file";
        return std::nullopt;
      }
      chain.attached_problem =
          position >= file.size()
              ? "has an attached record at offset " + Hex(position) + ", outside the file"
              : "has an attached record at offset " + Hex(position) + " cut short (" +
                    std::to_string(file.size() - position) + " of " + std::to_string(whole) + " bytes)";
      return chain;
    }
    RecordSpan record;
    record.header = ReadRecordHeader(file.data() + position, whole);
    record.data_begin = static_cast<std::size_t>(position) + whole;
    // upper_bound finds the first object start strictly after this record, so the object's own
    // offset is passed over: with offsets {0x40, 0x900}, a record at 0x40 has data ending at
    // 0x900.
    const auto following = std::upper_bound(sorted_offsets.begin(), sorted_offsets.end(), position);
    record.data_end =
        following == sorted_offsets.end() ? file.size() : std::min<std::size_t>(*following, file.size());
    // When a neighbour begins inside this header, the span becomes empty instead of inverted, so
    // data_end - data_begin in ReadRecordData cannot underflow.
    record.data_end =
        std::max(record.data_end, record.data_begin);  // a neighbour starting inside this header
    chain.records.push_back(record);
    // Offsets are unsigned, so the walk only moves forward and must end.
    if (record.header.next_offset == 0) return chain;
    // A step smaller than the record itself would land inside it, e.g. a full record with
    // next_offset 8 < 16; the first record fails the object, while a later one only ends the
    // chain.
    if (record.header.next_offset < whole) {
      const std::string overlap =
          "whose next-record offset " + Hex(record.header.next_offset) + " overlaps its own header";
      if (!attached) {
        problem = "has a record " + overlap;
        return std::nullopt;
      }
      chain.attached_problem = "has an attached record at offset " + Hex(position) + " " + overlap;
      return chain;
    }
    // Each step advances by at least 8 bytes, so a file of n bytes yields at most n / 8 records.
    position += record.header.next_offset;
  }
}

// Streams of the other compression methods start with their own first byte
// and the same 0xFB.
bool IsOtherCompression(Bytes bytes) {
  // The second byte matches the LZ magic but the first does not.
  return bytes.size() >= 2 && bytes[1] == packrat::kLzMagic1 && bytes[0] != packrat::kLzMagic0;
}

// Each byte pair prints as "XX XX", which fits in 8 bytes with its terminator.
std::string OtherCompressionText(Bytes bytes) {
  char method[8];
  std::snprintf(method, sizeof method, "%02X %02X", bytes[0], bytes[1]);
  char only[8];
  std::snprintf(only, sizeof only, "%02X %02X", packrat::kLzMagic0, packrat::kLzMagic1);
  return std::string("compressed with method ") + method + ", which fshtool does not read (only " + only +
         ")";
}

// A record's data: a view of the file when stored, or the expanded bytes.
struct RecordData {
  std::vector<std::uint8_t> expanded;
  Bytes stored;
  bool is_expanded = false;
  // For a stored record the view points into the file bytes, so it is valid only while those bytes
  // live.
  Bytes View() const { return is_expanded ? Bytes(expanded) : stored; }
};

std::optional<RecordData> ReadRecordData(Bytes file, const RecordSpan& record, std::string& problem) {
  // ReadChain keeps data_begin <= data_end <= file size, so this subspan is always in range.
  const Bytes stored = file.subspan(record.data_begin, record.data_end - record.data_begin);
  RecordData data;
  data.stored = stored;
  // An uncompressed record is only viewed, never copied.
  if (!record.header.IsCompressed()) return data;
  if (IsOtherCompression(stored)) {
    problem = "is " + OtherCompressionText(stored);
    return std::nullopt;
  }
  // Both the full LZ header and the matching two magic bytes are required before decoding.
  if (stored.size() < packrat::kLzHeaderSize || stored[0] != packrat::kLzMagic0 ||
      stored[1] != packrat::kLzMagic1) {
    problem = "is marked compressed but holds no compressed stream";
    return std::nullopt;
  }
  // Bytes 2 to 4 hold the expanded size as big-endian 24 bits; any status other than kComplete
  // counts as damage.
  data.expanded.resize(LoadBe24(stored.data() + 2));
  if (packrat::DecodeLz(stored.subspan(packrat::kLzHeaderSize), data.expanded) !=
      packrat::LzStatus::kComplete) {
    problem = "has a damaged compressed record";
    return std::nullopt;
  }
  data.is_expanded = true;
  return data;
}

}  // namespace

// Every image kind needs nonzero bytes even at 1 x 1 (a DXT image rounds up to one block), while
// every other kind gives 0.
bool IsImageCode(std::uint8_t kind) { return ImageBytes(kind, 1, 1) != 0; }

bool IsPaletteCode(std::uint8_t kind) {
  return kind == codes::kPalette8888 || kind == codes::kPalette888 || kind == codes::kPalette1555 ||
         kind == codes::kPalette666;
}

bool PackHeader::Read(const std::uint8_t* p, PackHeader& out) {
  if (p[0] != 'S' || p[1] != 'H' || p[2] != 'P' || p[3] != 'I') return false;
  out.file_size = LoadLe32(p + 4);
  out.entry_count = LoadLe32(p + 8);
  // Kept as four raw bytes, zeros included.
  out.directory_id.assign(p + 12, p + 16);
  return true;
}

// The name stops at the first zero byte or after 4 bytes, whichever comes first.
DirectoryEntry DirectoryEntry::Read(const std::uint8_t* p) {
  DirectoryEntry entry;
  std::size_t length = 0;
  while (length < 4 && p[length] != 0) ++length;
  entry.name.assign(p, p + length);
  entry.offset = LoadLe32(p + 4);
  return entry;
}

RecordHeader RecordHeader::Read(const std::uint8_t* p) {
  RecordHeader header;
  header.code = p[0];
  // The offset field is 24 bits wide, so one record reaches at most 0xFFFFFF bytes ahead to the
  // next.
  header.next_offset = LoadLe24(p + 1);
  header.width = LoadLe16(p + 4);
  header.height = LoadLe16(p + 6);
  header.centre_x = LoadLe16(p + 8);
  header.centre_y = LoadLe16(p + 10);
  header.x_position = LoadLe16(p + 12);
  header.y_position = LoadLe16(p + 14);
  return header;
}

struct PackReader::Palette {
  std::array<Rgba, 256> colours{};  // indices past the stored entries read as opaque black
  bool has_alpha = false;
};

namespace {

bool DecodePalette(Bytes file, const RecordSpan& record, std::array<Rgba, 256>& colours, bool& has_alpha,
                   std::string& problem) {
  const std::optional<RecordData> data = ReadRecordData(file, record, problem);
  if (!data) return false;
  const std::uint8_t kind = record.header.Kind();
  const std::size_t entry_bytes = PaletteEntryBytes(kind);
  // The header's width is taken as the entry count and clamped to the 256 slots: a width of 300
  // reads 256 entries.
  const std::size_t count = std::min<std::size_t>(record.header.width, colours.size());
  // For example, 256 entries of the 888 kind need 768 bytes.
  if (data->View().size() < count * entry_bytes) {
    problem = "has a palette cut short (" + std::to_string(count * entry_bytes) + " bytes needed, " +
              std::to_string(data->View().size()) + " present)";
    return false;
  }
  const std::uint8_t* p = data->View().data();
  for (std::size_t i = 0; i < count; ++i, p += entry_bytes) {
    switch (kind) {
      case codes::kPalette8888:
        // Entries are stored as B, G, R, with A last for the 32-bit kind.
        colours[i] = {p[2], p[1], p[0], p[3]};
        break;
      case codes::kPalette888:
        colours[i] = {p[2], p[1], p[0], 255};
        break;
      case codes::kPalette1555:
        colours[i] = From1555(LoadLe16(p));
        break;
      default:
        // The 666 kind keeps six bits in each of three bytes, in B, G, R order.
        colours[i] = {Expand6(p[2] & 63u), Expand6(p[1] & 63u), Expand6(p[0] & 63u), 255};
        break;
    }
  }
  // Only a palette of full 32-bit entries is taken to carry transparency:
  // the top bit of 16-bit palette entries is too often left unset.
  has_alpha = kind == codes::kPalette8888;
  return true;
}

}  // namespace

PackReader::PackReader(std::vector<std::uint8_t> file) : bytes_(std::move(file)) {
  // A stream of another compression method is refused before any attempt to expand it.
  if (IsOtherCompression(bytes_)) throw FshError(OtherCompressionText(bytes_));
  if (bytes_.size() >= 2 && bytes_[0] == packrat::kLzMagic0 && bytes_[1] == packrat::kLzMagic1) {
    if (bytes_.size() < packrat::kLzHeaderSize) throw FshError("the compressed pack is cut short");
    // The output buffer is sized from header bytes 2 to 4 before decoding starts.
    std::vector<std::uint8_t> expanded(LoadBe24(bytes_.data() + 2));
    if (packrat::DecodeLz(Bytes(bytes_).subspan(packrat::kLzHeaderSize), expanded) !=
        packrat::LzStatus::kComplete)
      throw FshError("the compressed pack is damaged");
    bytes_ = std::move(expanded);
    was_compressed_ = true;
  }
  PackHeader header;
  if (bytes_.size() < PackHeader::kSize || !PackHeader::Read(bytes_.data(), header))
    throw FshError("not an FSH pack (no SHPI header)");
  // Computed in 64 bits so that entry_count * 8 cannot overflow; 1000 entries need 16 + 8000 =
  // 8016 bytes.
  const std::uint64_t directory_end =
      PackHeader::kSize + std::uint64_t{header.entry_count} * DirectoryEntry::kSize;
  if (directory_end > bytes_.size())
    throw FshError("the directory of " + std::to_string(header.entry_count) +
                   " entries runs past the end of the file");
  directory_id_ = header.directory_id;
  entries_.reserve(header.entry_count);
  for (std::uint32_t i = 0; i < header.entry_count; ++i)
    entries_.push_back(
        DirectoryEntry::Read(bytes_.data() + PackHeader::kSize + std::size_t{i} * DirectoryEntry::kSize));
  // Offsets are not checked here; ReadChain reports an offset outside the file for that object
  // alone.
  for (const DirectoryEntry& entry : entries_) sorted_offsets_.push_back(entry.offset);
  std::sort(sorted_offsets_.begin(), sorted_offsets_.end());
}

// The first "!pal" entry whose first record is a palette that decodes is used; failures are
// dropped along with their problem text, and the next entry is tried.
bool PackReader::FindGlobalPalette(Palette& out) const {
  for (const DirectoryEntry& entry : entries_) {
    if (entry.name != "!pal") continue;
    std::string problem;
    const std::optional<Chain> chain = ReadChain(bytes_, sorted_offsets_, entry.offset, problem);
    if (chain && IsPaletteCode(chain->records.front().header.Kind()) &&
        DecodePalette(bytes_, chain->records.front(), out.colours, out.has_alpha, problem))
      return true;
  }
  return false;
}

DecodedObject PackReader::DecodeObject(std::size_t index) const {
  DecodedObject object;
  const std::optional<Chain> chain =
      ReadChain(bytes_, sorted_offsets_, entries_.at(index).offset, object.problem);
  if (!chain) return object;
  const std::vector<RecordSpan>& records = chain->records;
  const RecordSpan& image = records.front();
  const std::uint8_t kind = image.header.Kind();
  object.code = kind;
  // A palette object returns before any pixel checks but still passes on a damaged attached
  // record.
  if (IsPaletteCode(kind)) {
    object.kind = ObjectKind::kPalette;
    object.attached_problem = chain->attached_problem;
    return object;
  }
  if (!IsImageCode(kind)) {
    // Prints the full byte, compressed flag included.
    object.problem = "has the unknown record code " + Hex(image.header.code);
    return object;
  }
  const std::uint32_t width = image.header.width;
  const std::uint32_t height = image.header.height;
  if (width == 0 || height == 0) {
    object.problem = "has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    return object;
  }
  const std::optional<RecordData> data = ReadRecordData(bytes_, image, object.problem);
  if (!data) return object;
  // For a compressed record this is checked against the expanded bytes; bytes past `needed`, such
  // as stored mip levels, are not read.
  const std::uint64_t needed = ImageBytes(kind, width, height);
  if (data->View().size() < needed) {
    object.problem = "has its pixels cut short (" + std::to_string(needed) + " bytes needed, " +
                     std::to_string(data->View().size()) + " present)";
    return object;
  }

  Palette palette;
  if (kind == codes::kIndexed8) {
    bool found = false;
    // The first palette attached in the chain is used; if it is damaged the object fails instead
    // of falling back to "!pal".
    for (std::size_t i = 1; i < records.size() && !found; ++i) {
      if (!IsPaletteCode(records[i].header.Kind())) continue;
      if (!DecodePalette(bytes_, records[i], palette.colours, palette.has_alpha, object.problem))
        return object;
      found = true;
    }
    // The "!pal" palette is searched only when no palette is attached to the image.
    if (!found && !FindGlobalPalette(palette)) {
      object.problem = "is an indexed image without a palette";
      return object;
    }
  }

  Picture& picture = object.picture;
  picture.width = width;
  picture.height = height;
  // Width and height come from 16-bit header fields, so each is at most 65535.
  const std::size_t pixels = std::size_t{width} * height;
  picture.rgba.resize(pixels * 4);
  std::uint8_t* out = picture.rgba.data();
  const std::uint8_t* in = data->View().data();
  switch (kind) {
    case codes::kBgra8888:
      for (std::size_t i = 0; i < pixels; ++i, in += 4, out += 4) Put(out, {in[2], in[1], in[0], in[3]});
      picture.has_alpha = true;
      break;
    case codes::kBgr888:
      for (std::size_t i = 0; i < pixels; ++i, in += 3, out += 4) Put(out, {in[2], in[1], in[0], 255});
      break;
    case codes::kArgb1555:
      for (std::size_t i = 0; i < pixels; ++i, in += 2, out += 4) Put(out, From1555(LoadLe16(in)));
      picture.has_alpha = true;
      break;
    case codes::kRgb565:
      for (std::size_t i = 0; i < pixels; ++i, in += 2, out += 4) Put(out, From565(LoadLe16(in)));
      break;
    case codes::kArgb4444:
      for (std::size_t i = 0; i < pixels; ++i, in += 2, out += 4) Put(out, From4444(LoadLe16(in)));
      picture.has_alpha = true;
      break;
    case codes::kIndexed8:
      // An index byte (0 to 255) always falls inside the 256-entry palette.
      for (std::size_t i = 0; i < pixels; ++i, ++in, out += 4) Put(out, palette.colours[*in]);
      picture.has_alpha = palette.has_alpha;
      break;
    case codes::kDxt1:
      texels::DecodeDxtSurface(texels::DxtFormat::kDxt1, in, picture.width, picture.height,
                               picture.rgba.data());
      // DXT1 gets an alpha bitmap only when at least one decoded texel has alpha 0; the scan stops
      // at the first one.
      for (std::size_t i = 3; i < picture.rgba.size() && !picture.has_alpha; i += 4)
        picture.has_alpha = picture.rgba[i] == 0;
      break;
    case codes::kDxt3:
      texels::DecodeDxtSurface(texels::DxtFormat::kDxt3, in, picture.width, picture.height,
                               picture.rgba.data());
      picture.has_alpha = true;
      break;
    // Not reached: IsImageCode admits only the kinds handled above.
    default:
      break;
  }
  object.kind = ObjectKind::kImage;
  object.attached_problem = chain->attached_problem;
  // Taken from the top four bits of y_position, so it ranges from 0 to 15.
  object.mip_levels = image.header.MipLevels();
  return object;
}

}  // namespace fshtool
