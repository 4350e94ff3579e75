#include "packrat/archive/lz.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "packrat/archive/error.h"

namespace packrat {

namespace {

// Room the fast path may overrun by: it copies in whole blocks (at least 32
// bytes), so it reads up to 31 bytes past an operation's literals and writes
// up to 31 past its end. Bytes written there are rewritten by later
// operations, or zeroed when the stream stops short.
constexpr std::size_t kWideCopy = 32;

// ---- Decoder inputs ----------------------------------------------------------

// Compressed bytes already in memory: nothing to refill.
struct MemoryInput {
  const std::uint8_t* next;
  const std::uint8_t* end;
  void Refill() {}
};

// Compressed bytes read from a source in large blocks, so the decoder makes
// one virtual call per block and never one per byte.
struct StreamInput {
  static constexpr std::size_t kBlock = 64 * 1024;

  explicit StreamInput(ByteSource& source) : source_(source), buffer_(kBlock) { next = end = buffer_.data(); }

  void Refill() {
    if (exhausted_) return;
    const std::size_t kept = static_cast<std::size_t>(end - next);
    std::memmove(buffer_.data(), next, kept);
    std::size_t filled = kept;
    while (filled < buffer_.size()) {
      const std::size_t got = source_.Read(buffer_.data() + filled, buffer_.size() - filled);
      if (got == 0) {
        exhausted_ = true;
        break;
      }
      filled += got;
    }
    next = buffer_.data();
    end = buffer_.data() + filled;
  }

  const std::uint8_t* next;
  const std::uint8_t* end;

 private:
  ByteSource& source_;
  std::vector<std::uint8_t> buffer_;
  bool exhausted_ = false;
};

// Whole blocks, loaded before they are stored, so a block may overlap its
// own source (a literal run copies its empty match onto itself).
inline void Copy8(std::uint8_t* dst, const std::uint8_t* src) {
  std::uint8_t block[8];
  std::memcpy(block, src, 8);
  std::memcpy(dst, block, 8);
}
inline void Copy16(std::uint8_t* dst, const std::uint8_t* src) {
  std::uint8_t block[16];
  std::memcpy(block, src, 16);
  std::memcpy(dst, block, 16);
}

// Copies `length` bytes (at least 1) in 16-byte blocks, at least two of them,
// so it may write up to 31 bytes more. A block may read what an earlier block
// wrote but never what a later one writes: the caller guarantees
// dst - src >= 16, or separate buffers.
inline void WideCopy(std::uint8_t* dst, const std::uint8_t* src, std::size_t length) {
  std::uint8_t* const stop = dst + length;
  // Two blocks unconditionally: most copies are that short, and a loop that
  // always exits at the same point costs no mispredicted branch.
  Copy16(dst, src);
  Copy16(dst + 16, src + 16);
  dst += 32;
  src += 32;
  while (dst < stop) {
    Copy16(dst, src);
    dst += 16;
    src += 16;
  }
}

// For a period d below 8: the mask that keeps the first d bytes of a word,
// and three shifts (multiples of d bytes) that repeat them across all eight.
struct PeriodSpread {
  std::uint64_t mask;
  unsigned shifts[3];
};
constexpr PeriodSpread kPeriodSpread[8] = {
    {0, {0, 0, 0}},
    {0xFF, {8, 16, 32}},
    {0xFFFF, {16, 32, 32}},
    {0xFFFFFF, {24, 48, 48}},
    {0xFFFFFFFF, {32, 32, 32}},
    {0xFFFFFFFFFF, {40, 40, 40}},
    {0xFFFFFFFFFFFF, {48, 48, 48}},
    {0xFFFFFFFFFFFFFF, {56, 56, 56}},
};

// For each period d below 16, the largest whole number of periods within 8
// and within 16 bytes: how far apart stores of an 8- or 16-byte pattern go.
// A table, because a division here would cost more than the copy.
struct PeriodSteps {
  std::uint8_t within8[16];
  std::uint8_t within16[16];
  constexpr PeriodSteps() : within8{}, within16{} {
    for (unsigned d = 1; d < 16; ++d) {
      within8[d] = static_cast<std::uint8_t>(8 / d * d);
      within16[d] = static_cast<std::uint8_t>(16 / d * d);
    }
  }
};
constexpr PeriodSteps kPeriodSteps;

// Compilers turn this into one load and a byte swap.
inline std::uint32_t LoadBe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t value;
  std::memcpy(&value, p, 8);
  return value;
}

// Appends `length` bytes from `distance` back, where the output has at least
// kWideCopy bytes of room past the copy. Each block reads only bytes that are
// final when it runs.
inline void FastCopyMatch(std::uint8_t* dst, std::size_t distance, std::size_t length) {
  const std::uint8_t* const src = dst - distance;
  if (distance >= 16) {
    WideCopy(dst, src, length);
    return;
  }
  std::uint8_t* const stop = dst + length;
  if (distance < 8 && std::endian::native == std::endian::little) {
    // The period is built in a register from its d final bytes (the word
    // also reads bytes past them, which the mask drops), then stored every
    // whole number of periods, with no reloads of bytes just written.
    const PeriodSpread& spread = kPeriodSpread[distance];
    std::uint64_t pattern = Load64(src) & spread.mask;
    pattern |= pattern << spread.shifts[0];
    pattern |= pattern << spread.shifts[1];
    pattern |= pattern << spread.shifts[2];
    const std::size_t step = kPeriodSteps.within8[distance];
    if (length <= 16) {
      do {
        std::memcpy(dst, &pattern, 8);
        dst += step;
      } while (dst < stop);
      return;
    }
    // A long copy: three words give at least 18 bytes, of which the first 16
    // continue every 16 / d * d bytes.
    std::memcpy(dst, &pattern, 8);
    std::memcpy(dst + step, &pattern, 8);
    std::memcpy(dst + 2 * step, &pattern, 8);
    std::uint8_t wide[16];
    std::memcpy(wide, dst, 16);
    const std::size_t wide_step = kPeriodSteps.within16[distance];
    for (dst += wide_step; dst < stop; dst += wide_step) std::memcpy(dst, wide, 16);
    return;
  }
  // The opening 16 bytes: with a period below 8 (on machines of the other
  // byte order), eight bytes one at a time and then eight from a whole number
  // of periods back (8 to 14 bytes); otherwise two blocks of eight.
  if (distance < 8) {
    for (int i = 0; i < 8; ++i) dst[i] = src[i];
    Copy8(dst + 8, dst + 8 - (8 + distance - 1) / distance * distance);
  } else {
    Copy8(dst, src);
    Copy8(dst + 8, src + 8);
  }
  if (length <= 16) return;
  // The opening block holds whole periods in its first `step` bytes, so the
  // same 16 bytes, stored every `step` bytes, continue the pattern; held in a
  // register, they cost no reloads of bytes just written.
  std::uint8_t pattern[16];
  std::memcpy(pattern, dst, 16);
  const std::size_t step = kPeriodSteps.within16[distance];
  for (dst += step; dst < stop; dst += step) std::memcpy(dst, pattern, 16);
}

// Appends `length` bytes that start `distance` bytes back, exactly. The ranges
// may overlap: a distance below the length repeats the last `distance` bytes.
inline void ExactCopyMatch(std::uint8_t* dst, std::size_t distance, std::size_t length) {
  const std::uint8_t* src = dst - distance;
  if (distance == 1) {
    std::memset(dst, *src, length);
    return;
  }
  if (distance >= length) {
    std::memcpy(dst, src, length);
    return;
  }
  // Short period: each pass copies a whole number of periods from the same
  // source start, so the pattern doubles without any overlap inside a pass.
  std::size_t span = distance;
  while (length > 0) {
    const std::size_t chunk = std::min(length, span);
    std::memcpy(dst, src, chunk);
    dst += chunk;
    length -= chunk;
    span *= 2;
  }
}

// ---- The operation forms ------------------------------------------------------

// Every operation of the stream, described once. Both decode paths read the
// per-opcode table derived from this, and the encoder writes its operations
// and decides which matches it can carry from it.
//
// An operation's header bytes are read as one big-endian word w = B0 B1 B2 B3
// (B0 at bits 31-24; bytes past the header read as zero). Each field is at
// most two bit ranges of w, the high one first, then scaled and biased:
//   short  0ddlllnn dddddddd
//   medium 10llllll nndddddd dddddddd
//   long   110dllnn dddddddd dddddddd llllllll
//   run    111nnnnn                  (n + 1) * 4 literals, opcodes E0-FB
//   stop   111111nn                  n literals, opcodes FC-FF
struct BitRange {
  std::uint8_t shift = 0;  // of the range's lowest bit in w
  std::uint8_t width = 0;  // 0: the field has no such range
  constexpr std::uint32_t Mask() const { return (std::uint32_t{1} << width) - 1; }
  constexpr bool InOpcode() const { return width != 0 && shift >= 24; }
};

struct OpField {
  BitRange high;
  BitRange low;
  std::uint32_t bias = 0;  // what a raw value of zero stands for
  std::uint32_t unit = 1;  // the raw value counts this many

  constexpr std::uint32_t Read(std::uint32_t w) const {
    const std::uint32_t raw =
        ((w >> high.shift) & high.Mask()) << low.width | ((w >> low.shift) & low.Mask());
    return (raw + bias) * unit;
  }
  // The bits of w that hold `value`, which the caller has checked is in range.
  constexpr std::uint32_t Write(std::uint32_t value) const {
    const std::uint32_t raw = value / unit - bias;
    return ((raw >> low.width) & high.Mask()) << high.shift | (raw & low.Mask()) << low.shift;
  }
};

struct OpKind {
  std::uint8_t first_opcode;
  std::uint8_t last_opcode;
  std::uint8_t header;  // bytes before the literals
  OpField literals;
  OpField length;    // absent (always 0) for the run and the stop
  OpField distance;  // likewise

  constexpr bool IsCopy() const { return length.low.width != 0; }
  // The largest value a field can hold: its bits in the last opcode of the
  // kind and every bit in the bytes after it.
  constexpr std::uint32_t Largest(const OpField& field) const {
    return field.Read(std::uint32_t{last_opcode} << 24 | 0xFFFFFF);
  }
  constexpr std::uint32_t Smallest(const OpField& field) const {
    return field.Read(std::uint32_t{first_opcode} << 24);
  }
  constexpr bool Carries(std::size_t copy_length, std::size_t copy_distance) const {
    return IsCopy() && copy_length >= Smallest(length) && copy_length <= Largest(length) &&
           copy_distance >= 1 && copy_distance <= Largest(distance);
  }
  // The header of this kind of operation with these fields, in w's layout.
  constexpr std::uint32_t Compose(std::uint32_t literal_count, std::uint32_t copy_length,
                                  std::uint32_t copy_distance) const {
    std::uint32_t w = std::uint32_t{first_opcode} << 24 | literals.Write(literal_count);
    if (IsCopy()) w |= length.Write(copy_length) | distance.Write(copy_distance);
    return w;
  }
};

constexpr OpKind kShortCopy{0x00, 0x7F, 2, {{}, {24, 2}}, {{}, {26, 3}, 3}, {{29, 2}, {16, 8}, 1}};
constexpr OpKind kMediumCopy{0x80, 0xBF, 3, {{}, {22, 2}}, {{}, {24, 6}, 4}, {{}, {8, 14}, 1}};
constexpr OpKind kLongCopy{0xC0, 0xDF, 4, {{}, {24, 2}}, {{26, 2}, {0, 8}, 5}, {{28, 1}, {8, 16}, 1}};
constexpr OpKind kLiteralRun{0xE0, 0xFB, 1, {{}, {24, 5}, 1, 4}, {}, {}};
constexpr OpKind kStop{0xFC, 0xFF, 1, {{}, {24, 2}}, {}, {}};

// Literals are written in runs while four or more are pending, so a copy or
// the stop carries at most three: every one of them must have room for that.
constexpr std::uint32_t kLiteralRunUnit = kLiteralRun.literals.unit;
static_assert(kStop.Largest(kStop.literals) >= kLiteralRunUnit - 1);
static_assert(kShortCopy.Largest(kShortCopy.literals) >= kLiteralRunUnit - 1 &&
              kMediumCopy.Largest(kMediumCopy.literals) >= kLiteralRunUnit - 1 &&
              kLongCopy.Largest(kLongCopy.literals) >= kLiteralRunUnit - 1);
static_assert(kShortCopy.Largest(kShortCopy.length) == 10 && kShortCopy.Largest(kShortCopy.distance) == 1024);
static_assert(kMediumCopy.Largest(kMediumCopy.length) == 67 &&
              kMediumCopy.Largest(kMediumCopy.distance) == 16384);
static_assert(kLongCopy.Largest(kLongCopy.length) == 1028 && kLongCopy.Largest(kLongCopy.distance) == 131072);
static_assert(kLiteralRun.Largest(kLiteralRun.literals) == 112);

// Everything the first byte of an operation says, looked up once per
// operation, so the fast loop decodes every kind with the same arithmetic
// and no branch on the kind. Each field is the part its kind keeps in the
// opcode (the base, bias and scale included) plus the bits under a mask in
// the bytes after it. Those bits sit at the same place in w for every kind
// except the distance's, so the literal count and the length need no
// variable shift. A literal run is a copy of length 0 from distance 0.
constexpr unsigned kLiteralShift = 22;
constexpr unsigned kLengthShift = 0;

struct OpForm {
  std::uint32_t distance = 0;
  std::uint32_t distance_mask = 0;  // after shifting w right by distance_shift
  std::uint16_t length = 0;
  std::uint8_t header = 1;        // bytes before the literals
  std::uint8_t literals = 0;      // the literal count the first byte gives...
  std::uint8_t literal_mask = 0;  // ...plus w bits kLiteralShift and up under this mask
  std::uint8_t length_mask = 0;   // length bits at w bit kLengthShift
  std::uint8_t distance_shift = 0;
};

struct OpForms {
  OpForm entry[256];

  // The bits of a field past the opcode: a low range outside B0 that a
  // form adds unshifted and unscaled, or none.
  static constexpr BitRange Trailing(const OpField& field) {
    if (field.high.width != 0 && !field.high.InOpcode()) throw "a field's high bits must lie in the opcode";
    if (field.low.width == 0 || field.low.InOpcode()) return {};
    if (field.low.shift + field.low.width > 24) throw "a field's range must not cross the opcode's edge";
    if (field.unit != 1) throw "a scaled field must lie in the opcode";
    return field.low;
  }

  constexpr OpForms() {
    for (const OpKind* kind : {&kShortCopy, &kMediumCopy, &kLongCopy, &kLiteralRun, &kStop}) {
      const BitRange literal_bits = Trailing(kind->literals);
      const BitRange length_bits = Trailing(kind->length);
      const BitRange distance_bits = Trailing(kind->distance);
      if (literal_bits.width != 0 && literal_bits.shift != kLiteralShift) throw "literal bits out of place";
      if (length_bits.width != 0 && length_bits.shift != kLengthShift) throw "length bits out of place";
      for (unsigned b0 = kind->first_opcode; b0 <= kind->last_opcode; ++b0) {
        const std::uint32_t w = b0 << 24;
        OpForm& f = entry[b0];
        f.header = kind->header;
        f.literals = static_cast<std::uint8_t>(kind->literals.Read(w));
        f.literal_mask = static_cast<std::uint8_t>(literal_bits.Mask());
        if (kind->IsCopy()) {
          f.length = static_cast<std::uint16_t>(kind->length.Read(w));
          f.length_mask = static_cast<std::uint8_t>(length_bits.Mask());
          f.distance = kind->distance.Read(w);
          f.distance_mask = distance_bits.Mask();
          f.distance_shift = distance_bits.shift;
        }
      }
    }
  }
};

constexpr OpForms kOpForms;

// The fields of one operation from its form and its header word.
struct OpFields {
  std::size_t literals;
  std::size_t length;
  std::size_t distance;
};

inline OpFields ReadFields(const OpForm& form, std::uint32_t w) {
  return {form.literals + ((w >> kLiteralShift) & form.literal_mask),
          form.length + ((w >> kLengthShift) & form.length_mask),
          form.distance + ((w >> form.distance_shift) & form.distance_mask)};
}

// With this much input and output room every operation but the stop fits
// with kWideCopy to spare, so the fast loop checks the ends once per
// operation, before looking at it.
constexpr std::size_t kFastInput = kLongCopy.header + kLiteralRun.Largest(kLiteralRun.literals) + kWideCopy;
constexpr std::size_t kFastOutput =
    kLongCopy.Largest(kLongCopy.literals) + kLongCopy.Largest(kLongCopy.length) + kWideCopy;

// The rest of a copy longer than 16 bytes whose first 16 are in place.
[[gnu::noinline]] void FinishLongCopy(std::uint8_t* dst, std::size_t distance, std::size_t length) {
  std::uint8_t* const stop = dst + length;
  if (distance >= 16) {
    for (dst += 16; dst < stop; dst += 16) Copy16(dst, dst - distance);
    return;
  }
  // The first 16 bytes hold whole periods in their first `step` bytes, so
  // the same 16 bytes, stored every `step` bytes, continue the pattern.
  std::uint8_t pattern[16];
  std::memcpy(pattern, dst, 16);
  const std::size_t step = kPeriodSteps.within16[distance];
  for (dst += step; dst < stop; dst += step) std::memcpy(dst, pattern, 16);
}

// Decodes operations while both ends are far away. Returns false after a copy
// that reaches before the start of the output (`o` then counts the bytes
// produced before it); true when an end is near or the next operation is the
// stop, left to the careful path.
inline bool DecodeFast(const std::uint8_t*& next, const std::uint8_t* end, std::uint8_t* out,
                       std::size_t capacity, std::size_t& o) {
  const std::uint8_t* p = next;
  std::uint8_t* dst = out + o;
  bool sound = true;
  // The last places where a whole operation, and the room it may overrun,
  // still fit.
  if (static_cast<std::size_t>(end - p) >= kFastInput && capacity - o >= kFastOutput) {
    const std::uint8_t* const input_limit = end - kFastInput;
    const std::uint8_t* const output_limit = out + capacity - kFastOutput;
    while (p <= input_limit && dst <= output_limit) {
      const unsigned b0 = p[0];
      if (b0 >= kStop.first_opcode) break;
      const OpForm& form = kOpForms.entry[b0];
      const auto [literals, length, distance] = ReadFields(form, LoadBe32(p));
      p += form.header;
      // Up to 16 literals in one block; only literal runs carry more.
      Copy16(dst, p);
      if (literals > 16) WideCopy(dst + 16, p + 16, literals - 16);
      p += literals;
      dst += literals;
      if (distance > static_cast<std::size_t>(dst - out)) {
        sound = false;
        break;
      }
      // Periods of 8 or more (and the run's distance 0, a harmless copy of
      // bytes onto themselves) take two 8-byte blocks; each reads only
      // bytes that are final by then.
      if (distance - 1 >= 7) {
        const std::uint8_t* const src = dst - distance;
        Copy8(dst, src);
        Copy8(dst + 8, src + 8);
        if (length > 16) FinishLongCopy(dst, distance, length);
      } else {
        FastCopyMatch(dst, distance, length);
      }
      dst += length;
    }
  }
  next = p;
  o = static_cast<std::size_t>(dst - out);
  return sound;
}

template <typename Input>
LzStatus DecodeOperations(Input& in, std::uint8_t* out, std::size_t capacity, std::size_t& produced) {
  std::size_t o = 0;
  struct Guard {
    std::size_t& produced;
    std::size_t& o;
    ~Guard() { produced = o; }
  } guard{produced, o};

  for (;;) {
    if (!DecodeFast(in.next, in.end, out, capacity, o)) return LzStatus::kBadDistance;
    // The careful path needs a whole operation in hand whenever the input holds one.
    if (static_cast<std::size_t>(in.end - in.next) < kFastInput) in.Refill();

    // One operation near an end of the input or output, or the stop: exact
    // copies only, every bound checked.
    const std::size_t available = static_cast<std::size_t>(in.end - in.next);
    if (available == 0) return o == capacity ? LzStatus::kComplete : LzStatus::kEndedEarly;

    const std::uint8_t* p = in.next;
    const unsigned b0 = p[0];
    const OpForm& form = kOpForms.entry[b0];
    if (b0 >= kStop.first_opcode) {  // carrying up to three final literals
      const std::size_t literals = form.literals;
      if (o == capacity) return LzStatus::kComplete;  // extra literals are ignored
      if (available < form.header + literals) return LzStatus::kEndedEarly;
      if (capacity - o < literals) return LzStatus::kOverrun;
      std::memcpy(out + o, p + form.header, literals);
      o += literals;
      in.next = p + form.header + literals;
      return o == capacity ? LzStatus::kComplete : LzStatus::kEndedEarly;
    }
    const std::size_t header = form.header;
    if (available < header) return LzStatus::kEndedEarly;
    // Only the operation's own header bytes: the input may end right after
    // them. (A copy through a small buffer, rather than a loop of shifts,
    // also leaves the fast loop its registers: 4% fewer instructions there.)
    std::uint8_t bytes[4] = {};
    std::memcpy(bytes, p, header);
    const auto [literals, length, distance] = ReadFields(form, LoadBe32(bytes));

    if (available < header + literals) return LzStatus::kEndedEarly;
    if (capacity - o < literals + length) return LzStatus::kOverrun;
    if (literals != 0) {
      std::memcpy(out + o, p + header, literals);
      o += literals;
    }
    in.next = p + header + literals;
    if (length != 0) {
      if (distance > o) return LzStatus::kBadDistance;
      ExactCopyMatch(out + o, distance, length);
      o += length;
    }
  }
}

template <typename Input>
LzStatus Decode(Input& in, std::span<std::uint8_t> output, std::size_t& produced) {
  produced = 0;
  const LzStatus status = DecodeOperations(in, output.data(), output.size(), produced);
  if (produced < output.size()) std::memset(output.data() + produced, 0, output.size() - produced);
  return status;
}

// ---- Encoder ------------------------------------------------------------------

constexpr std::size_t kWindow = 131072;
constexpr std::size_t kChainMask = kWindow - 1;
constexpr std::uint32_t kMaxCandidates = 50;
constexpr std::size_t kMaxMatch = kLongCopy.Largest(kLongCopy.length);
constexpr std::size_t kMaxLiteralRun = kLiteralRun.Largest(kLiteralRun.literals);
constexpr std::size_t kShortestMatch = kShortCopy.Smallest(kShortCopy.length);
static_assert(kWindow <= kLongCopy.Largest(kLongCopy.distance),
              "every match in the window must fit a long copy");

// Positions are walked by their first three bytes. The 24-bit value of the
// three bytes is mixed by an odd multiplier, which only permutes 24-bit
// values; the top 17 bits of the result choose the bucket (as many buckets
// as the window has positions, so chains stay short) and the low 7 bits,
// kept in every link, tell the positions in the bucket whose three bytes
// are exactly the same from those that only share the bucket, without
// reading the image.
constexpr unsigned kBucketBits = 17;
constexpr unsigned kCheckBits = 24 - kBucketBits;

struct Key3 {
  std::uint32_t bucket;
  std::uint32_t check;  // already shifted to the top byte, as in a link
};

inline Key3 HashKey3(const std::uint8_t* p) {
  const std::uint32_t value =
      static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
  const std::uint32_t mixed = (value * 0x9E3779B1u) & 0xFFFFFF;
  return {mixed >> kCheckBits, (mixed & ((1u << kCheckBits) - 1)) << 24};
}

// A link to an earlier position: the position in the low 24 bits and that
// position's check bits above them. Images are below 2^24 bytes and the last
// two positions are never linked, so the position 0xFFFFFF is free to mean
// "none"; it also lies more than a window behind every position.
constexpr std::uint32_t kNoLink = 0xFFFFFF;
constexpr std::uint32_t kLinkPosition = 0xFFFFFF;

// Collects the stream in a block and hands it to the sink a block at a time.
class Emitter {
 public:
  explicit Emitter(ByteSink& sink) : sink_(sink) {}

  // The header bytes of one operation of a kind known when compiling, so
  // that its fields are put together without a look at the table.
  template <const OpKind& kKind>
  void Operation(std::uint32_t literal_count, std::uint32_t copy_length = 0,
                 std::uint32_t copy_distance = 0) {
    const std::uint32_t w = kKind.Compose(literal_count, copy_length, copy_distance);
    Reserve(kKind.header);
    for (unsigned i = 0; i < kKind.header; ++i)
      buffer_[used_++] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
  }
  void Bytes(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return;  // an empty image has no bytes to point at
    Reserve(count);
    std::memcpy(buffer_.data() + used_, bytes, count);
    used_ += count;
  }
  void Flush() {
    if (used_ != 0) sink_.Append(buffer_.data(), used_);
    used_ = 0;
  }

 private:
  void Reserve(std::size_t count) {
    if (buffer_.size() - used_ < count) Flush();
  }

  ByteSink& sink_;
  std::array<std::uint8_t, 32 * 1024> buffer_{};
  std::size_t used_ = 0;
};

// How many leading bytes of a and b agree, up to `cap`; the first two are
// known to agree because they form the lookup key.
inline std::size_t MatchLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t cap) {
  std::size_t i = 2;
  while (i + 8 <= cap) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (const std::uint64_t diff = x ^ y; diff != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return i + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
      } else {
        return i + static_cast<std::size_t>(std::countl_zero(diff)) / 8;
      }
    }
    i += 8;
  }
  while (i < cap && a[i] == b[i]) ++i;
  return i;
}

struct Match {
  std::size_t length = 0;
  std::size_t distance = 0;
};

// The earlier positions of the image, and the search among them for the
// longest match at a position.
//
// The rule: at each position, look at up to 50 earlier positions that share
// its first two bytes, latest first, within the window, and take the first
// longest match. Only those that share three bytes can give a usable match
// (at least 3 bytes), so the search walks a chain of positions by their
// first three bytes and skips the rest. Which of them the rule would have
// reached is told by counting: each position carries its ordinal among the
// positions of its two-byte key, and a position lies within the first 50
// exactly when fewer than 50 of its key came after it. Positions that only
// share the bucket are passed over without that test: any later position
// of the same three bytes is older still, so it fails the test if they did.
//
// Only positions with three bytes are entered. The last two positions of
// the image would only count for their two-byte key, which no later
// position can look up.
class MatchFinder {
 public:
  explicit MatchFinder(std::span<const std::uint8_t> image)
      : image_(image.data()),
        size_(image.size()),
        slots_(kWindow),
        head_(std::size_t{1} << kBucketBits, kNoLink),
        key_count_(65536, 0) {}

  // Enters `pos` (which has at least three bytes) and finds the longest
  // match there among the positions entered before it.
  Match EnterAndSearch(std::size_t pos) {
    const Key3 key = HashKey3(image_ + pos);
    const Slot& entered = Enter(pos, key);
    const std::uint32_t ordinal = entered.ordinal;
    const std::size_t cap = std::min(size_ - pos, kMaxMatch);
    const std::uint8_t* const here = image_ + pos;
    Match best;
    std::uint32_t link = entered.previous;
    // The link "none" is more than a window back, so one test ends the walk.
    while (pos - (link & kLinkPosition) < kWindow) {
      const std::size_t candidate = link & kLinkPosition;
      const Slot& slot = slots_[candidate & kChainMask];
      if ((link & ~kLinkPosition) == key.check) {
        if (ordinal - 1 - slot.ordinal >= kMaxCandidates) break;  // beyond the 50 the rule looks at
        if (best.length == cap) break;                            // nothing later can be strictly longer
        // A candidate can only be longer if it also agrees at the current best
        // length; its first three bytes agree already.
        const std::uint8_t* const there = image_ + candidate;
        if (there[best.length] == here[best.length]) {
          const std::size_t length = MatchLength(there, here, cap);
          if (length > best.length) best = {length, pos - candidate};
        }
      }
      link = slot.previous;
    }
    return best;
  }

  // Enters the positions a copy of `match` emitted at `pos` covers, up to
  // `end`: they are never searched, but later positions find them.
  void EnterCovered(std::size_t pos, Match match, std::size_t end) {
    std::size_t next = pos + 1;
    if (match.distance == 1) {
      // A run of one byte value: the positions whose three bytes all lie in
      // it share their keys, so they are entered in one pass with the count
      // and the latest position held in registers; entering them one by one
      // would wait on the previous position's store every time.
      const std::size_t run_stop = std::min(pos + match.length - 2, end);
      if (next < run_stop) {
        const Key3 run_key = HashKey3(image_ + next);
        std::uint32_t& count = key_count_[static_cast<unsigned>(image_[next]) << 8 | image_[next]];
        std::uint32_t& latest = head_[run_key.bucket];
        std::uint32_t run_ordinal = count;
        std::uint32_t previous = latest;
        for (; next < run_stop; ++next) {
          slots_[next & kChainMask] = Slot{previous, run_ordinal++};
          previous = static_cast<std::uint32_t>(next) | run_key.check;
        }
        count = run_ordinal;
        latest = previous;
      }
    }
    for (; next < end; ++next) Enter(next, HashKey3(image_ + next));
  }

 private:
  struct Slot {
    std::uint32_t previous;  // link to the previous position of the bucket
    std::uint32_t ordinal;   // how many positions with the same two bytes came before
  };

  const Slot& Enter(std::size_t pos, Key3 key) {
    Slot& slot = slots_[pos & kChainMask];
    slot.ordinal = key_count_[static_cast<unsigned>(image_[pos]) << 8 | image_[pos + 1]]++;
    std::uint32_t& latest = head_[key.bucket];
    slot.previous = latest;
    latest = static_cast<std::uint32_t>(pos) | key.check;
    return slot;
  }

  const std::uint8_t* image_;
  std::size_t size_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> head_;
  std::vector<std::uint32_t> key_count_;
};

void WriteStreamHeader(ByteSink& sink, std::size_t size) {
  const std::uint8_t header[kLzHeaderSize] = {kLzMagic0, kLzMagic1, static_cast<std::uint8_t>(size >> 16),
                                              static_cast<std::uint8_t>(size >> 8),
                                              static_cast<std::uint8_t>(size)};
  sink.Append(header, sizeof header);
}

// Writes the pending literals from `emitted` up to `upto` as literal runs,
// as long as a whole run's worth is pending; fewer than four stay pending.
void FlushLiteralRuns(Emitter& out, const std::uint8_t* image, std::size_t& emitted, std::size_t upto) {
  while (upto - emitted >= kLiteralRunUnit) {
    const std::size_t n = std::min((upto - emitted) / kLiteralRunUnit * kLiteralRunUnit, kMaxLiteralRun);
    out.Operation<kLiteralRun>(static_cast<std::uint32_t>(n));
    out.Bytes(image + emitted, n);
    emitted += n;
  }
}

// Writes the match at `pos` as the first of the copy kinds that can carry
// it, after the pending literals that do not fit in it as runs, and moves
// the emitted mark past it. False when no kind can carry it: the encoder
// refuses the match, and the byte at `pos` stays pending as a literal.
template <const OpKind& kKind, const OpKind&... kLaterKinds>
bool EmitCopy(Emitter& out, Match match, const std::uint8_t* image, std::size_t& emitted, std::size_t pos) {
  if (kKind.Carries(match.length, match.distance)) {
    FlushLiteralRuns(out, image, emitted, pos);
    const std::size_t carried = pos - emitted;
    out.Operation<kKind>(static_cast<std::uint32_t>(carried), static_cast<std::uint32_t>(match.length),
                         static_cast<std::uint32_t>(match.distance));
    out.Bytes(image + emitted, carried);
    emitted = pos + match.length;
    return true;
  }
  if constexpr (sizeof...(kLaterKinds) != 0) {
    return EmitCopy<kLaterKinds...>(out, match, image, emitted, pos);
  } else {
    return false;
  }
}

// The stop operation, carrying the last literals. Before it is written the
// emitted mark must reach the end with what a stop can carry: the runs
// leave fewer than four pending, so this holds, and a change that broke it
// fails here instead of writing a stream that expands to something else.
void EmitStop(Emitter& out, const std::uint8_t* image, std::size_t& emitted, std::size_t size) {
  const std::size_t rest = size - emitted;
  if (rest > kStop.Largest(kStop.literals)) throw ArchiveError(texts::kCompressionError);
  out.Operation<kStop>(static_cast<std::uint32_t>(rest));
  out.Bytes(image + emitted, rest);
  emitted = size;
}

void Encode(std::span<const std::uint8_t> image, ByteSink& sink) {
  const std::size_t size = image.size();
  if (size > kLzMaxImageSize) throw ArchiveError(texts::kTooLargeForCrp);
  WriteStreamHeader(sink, size);

  MatchFinder finder(image);
  Emitter out(sink);
  const std::uint8_t* const img = image.data();
  std::size_t emitted = 0;  // the input bytes the stream holds so far

  // A copy can start only where at least three bytes remain.
  std::size_t pos = 0;
  while (size - pos >= kShortestMatch) {
    const Match match = finder.EnterAndSearch(pos);
    // Most positions find nothing; the shortest copy decides that at once.
    if (match.length < kShortestMatch ||
        !EmitCopy<kShortCopy, kMediumCopy, kLongCopy>(out, match, img, emitted, pos)) {
      ++pos;
      continue;
    }
    // The search goes on after the copy; the positions it covers are only
    // entered (those that still have three bytes).
    const std::size_t next = std::min(emitted, size - (kShortestMatch - 1));
    finder.EnterCovered(pos, match, next);
    pos = next;
  }
  // The last bytes, too short to start a copy, are literals of the final
  // runs and the stop operation.
  FlushLiteralRuns(out, img, emitted, size);
  EmitStop(out, img, emitted, size);
  out.Flush();
}

}  // namespace

LzStatus DecodeLz(ByteSource& input, std::span<std::uint8_t> output, std::size_t& produced) {
  StreamInput in(input);
  return Decode(in, output, produced);
}

LzStatus DecodeLz(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                  std::size_t& produced) {
  MemoryInput in{input.data(), input.data() + input.size()};
  return Decode(in, output, produced);
}

LzStatus DecodeLz(ByteSource& input, std::span<std::uint8_t> output) {
  std::size_t produced = 0;
  return DecodeLz(input, output, produced);
}

LzStatus DecodeLz(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
  std::size_t produced = 0;
  return DecodeLz(input, output, produced);
}

void EncodeLz(std::span<const std::uint8_t> image, ByteSink& sink) {
  TranslatingMemoryFailure([&] { Encode(image, sink); });
}

}  // namespace packrat
