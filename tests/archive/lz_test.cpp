/*
 * Checks the LZ codec against fixed byte streams, hand-built operation sequences and the reference
 * encoder. Every stream begins with a header of kLzHeaderSize bytes, and its bytes 2 to 4 give the
 * decoded size big-endian. DecodeLz is handed only the body after the header, plus an output span
 * of the announced size. Encoder tests fix which copy form and literal split is chosen. Decoder
 * tests cover damaged streams, the status each one reports and the zeroed tail it leaves. Guard
 * bytes placed past the span show that decoding never writes beyond it.
 */
#include "packrat/archive/lz.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/temp_dir.h"
#include "reference_encoder.h"

namespace packrat {
namespace {

using testing_support::Bytes;
using testing_support::Hex;

// Returns the whole stream EncodeLz writes, header included.
Bytes Encode(const Bytes& input) {
  bytes::VectorSink sink;
  EncodeLz(input, sink);
  return sink.bytes;
}

struct Decoded {
  LzStatus status;
  Bytes output;
};

// Decodes a whole stream, header included, into a buffer of the announced size.
Decoded Decode(const Bytes& stream) {
  // Reads the size big-endian from header bytes 2 to 4, so "10 FB 00 10 00" announces 4096 bytes.
  // The stream must therefore hold at least five bytes.
  const std::size_t n = std::size_t{stream[2]} << 16 | std::size_t{stream[3]} << 8 | stream[4];
  // The buffer starts as 0xEE, so the zeros that a damaged stream leaves in the unwritten tail
  // stand out from untouched memory.
  Decoded result{LzStatus::kComplete, Bytes(n, 0xEE)};
  result.status = DecodeLz(std::span(stream).subspan(kLzHeaderSize), result.output);
  return result;
}

// Zero repetitions give an empty vector.
Bytes Repeat(const Bytes& unit, std::size_t times) {
  Bytes out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// Seeded, so equal arguments give equal bytes. A small alphabet limits values to 0..alphabet-1 and
// makes repeats likely.
Bytes RandomBytes(std::size_t n, std::uint32_t seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, alphabet - 1);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(byte(rng));
  return out;
}

// A random block, then a copy of `length` bytes of it from `distance` back.
Bytes RepeatAt(std::size_t distance, std::size_t length, std::uint32_t seed) {
  Bytes out = RandomBytes(distance, seed);
  // Each byte is read `distance` back from the current end. When `length` exceeds `distance`, the
  // copy overlaps itself and repeats the block periodically.
  for (std::size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
  // One fixed byte follows the copy, so the input does not end exactly where the repeat ends.
  out.push_back(0x5A);
  return out;
}

struct StreamCase {
  const char* name;
  Bytes input;
  const char* stream;
};

class EncoderVectors : public ::testing::TestWithParam<StreamCase> {};

// The stream must match the vector byte for byte and then decode back to the input.
TEST_P(EncoderVectors, EncodesExactlyAndDecodesBack) {
  const StreamCase& c = GetParam();
  const Bytes stream = Encode(c.input);
  EXPECT_EQ(stream, Hex(c.stream));
  const Decoded back = Decode(stream);
  EXPECT_EQ(back.status, LzStatus::kComplete);
  EXPECT_EQ(back.output, c.input);
}

// How the vectors read. 0xE0 + k is a run of 4(k+1) literals, and 0xFC + r stops after r literals.
// "1D 00 61" is a short copy: 0x1D = 4*(10-3) + 1, so one literal 61 is followed by 10 bytes from
// distance 1, giving 11 bytes. "8C 00 07" copies 16 bytes from distance 8. In zeros_4096, 0xCD
// carries one literal and length 1028. The two 0xCC copies add 2056, and the last copy, with
// length byte 0xEE, adds 1011, for 4096 in all.
INSTANTIATE_TEST_SUITE_P(
    Streams, EncoderVectors,
    ::testing::Values(
        StreamCase{"empty", {}, "10 FB 00 00 00 FC"},
        StreamCase{"one_byte", Hex("61"), "10 FB 00 00 01 FD 61"},
        StreamCase{"two_bytes", Hex("61 62"), "10 FB 00 00 02 FE 61 62"},
        StreamCase{"three_bytes", Hex("61 62 63"), "10 FB 00 00 03 FF 61 62 63"},
        StreamCase{"four_literals", Hex("61 62 63 64"), "10 FB 00 00 04 E0 61 62 63 64 FC"},
        StreamCase{"four_same", Hex("61 61 61 61"), "10 FB 00 00 04 01 00 61 FC"},
        StreamCase{"eleven_same", Bytes(11, 0x61), "10 FB 00 00 0B 1D 00 61 FC"},
        StreamCase{"abcd_twice", Hex("61 62 63 64 61 62 63 64"), "10 FB 00 00 08 E0 61 62 63 64 04 03 FC"},
        StreamCase{"abc_four_times", Repeat(Hex("61 62 63"), 4), "10 FB 00 00 0C 1B 02 61 62 63 FC"},
        StreamCase{"eight_bytes_three_times", Repeat(Hex("61 62 63 64 65 66 67 68"), 3),
                   "10 FB 00 00 18 E1 61 62 63 64 65 66 67 68 8C 00 07 FC"},
        StreamCase{"zeros_4096", Bytes(4096, 0),
                   "10 FB 00 10 00 CD 00 00 FF 00 CC 00 00 FF CC 00 00 FF CC 00 00 EE FC"}),
    [](const auto& test) { return std::string(test.param.name); });

struct DecodeCase {
  const char* name;
  const char* stream;
  LzStatus status;
  Bytes output;
};

class DecoderVectors : public ::testing::TestWithParam<DecodeCase> {};

// Decodes the vector with the header-reading Decode helper and compares both the status and every
// byte of the output buffer.
TEST_P(DecoderVectors, Expands) {
  const DecodeCase& c = GetParam();
  const Decoded got = Decode(Hex(c.stream));
  EXPECT_EQ(got.status, c.status);
  EXPECT_EQ(got.output, c.output);
}

// Damaged cases keep only the bytes of operations that finished. In copy_past_end, even the
// literal 0x61 is gone, because its 11-byte copy would overrun a 5-byte buffer. In
// runs_out_inside_literals, neither of the two available bytes is kept. A stop byte with literals,
// or the end of input, after the buffer is full still counts as complete.
INSTANTIATE_TEST_SUITE_P(
    Streams, DecoderVectors,
    ::testing::Values(
        DecodeCase{"short_copy_distance_1", "10 FB 00 00 0B 1D 00 61 FC", LzStatus::kComplete,
                   Bytes(11, 0x61)},
        DecodeCase{"literal_run_then_copy", "10 FB 00 00 08 E0 61 62 63 64 04 03 FC", LzStatus::kComplete,
                   Hex("61 62 63 64 61 62 63 64")},
        DecodeCase{"long_copies", "10 FB 00 10 00 CD 00 00 FF 00 CC 00 00 FF CC 00 00 FF CC 00 00 EE FC",
                   LzStatus::kComplete, Bytes(4096, 0)},
        DecodeCase{"stop_literal_ignored_when_full", "10 FB 00 00 04 E0 61 62 63 64 FD 65",
                   LzStatus::kComplete, Hex("61 62 63 64")},
        DecodeCase{"empty_image", "10 FB 00 00 00 FC", LzStatus::kComplete, {}},
        DecodeCase{"input_ends_instead_of_stop", "10 FB 00 00 04 E0 61 62 63 64", LzStatus::kComplete,
                   Hex("61 62 63 64")},
        // Damaged streams: the rest of the buffer is zero and the status says why.
        DecodeCase{"stops_early", "10 FB 00 00 06 E0 61 62 63 64 FC", LzStatus::kEndedEarly,
                   Hex("61 62 63 64 00 00")},
        DecodeCase{"runs_out_inside_literals", "10 FB 00 00 08 E1 61 62", LzStatus::kEndedEarly, Bytes(8, 0)},
        DecodeCase{"runs_out_inside_header", "10 FB 00 00 08 E0 61 62 63 64 80", LzStatus::kEndedEarly,
                   Hex("61 62 63 64 00 00 00 00")},
        DecodeCase{"copy_past_end", "10 FB 00 00 05 1D 00 61 FC", LzStatus::kOverrun, Hex("00 00 00 00 00")},
        DecodeCase{"literals_past_end", "10 FB 00 00 02 E0 61 62 63 64 FC", LzStatus::kOverrun, Hex("00 00")},
        DecodeCase{"copy_before_start", "10 FB 00 00 08 E0 61 62 63 64 00 04 FC", LzStatus::kBadDistance,
                   Hex("61 62 63 64 00 00 00 00")},
        DecodeCase{"copy_with_no_output", "10 FB 00 00 03 00 00 FC", LzStatus::kBadDistance,
                   Hex("00 00 00")}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Decoder, OpcodeRangesAndFields) {
  // 0xFB is a literal run of 112 bytes, 0xE0 one of 4.
  Bytes stream = Hex("10 FB 00 00 74 FB");
  // The header size 0x74 = 116 is these 112 bytes plus the four after 0xE0.
  const Bytes literals = RandomBytes(112, 1);
  stream.insert(stream.end(), literals.begin(), literals.end());
  stream.push_back(0xE0);
  stream.insert(stream.end(), {1, 2, 3, 4});
  stream.push_back(0xFC);
  Decoded got = Decode(stream);
  ASSERT_EQ(got.status, LzStatus::kComplete);
  EXPECT_TRUE(std::equal(literals.begin(), literals.end(), got.output.begin()));

  // A long copy with bit 4 set and B1 = B2 = 0 reaches 65537 bytes back:
  // 585 runs of 112 and one of 16 give 65536 bytes, the copy carries the last.
  const Bytes far = RandomBytes(65537, 2);
  // The header announces 0x010006 = 65542 bytes: 65536 literal bytes from runs, one carried
  // literal and a 5-byte copy.
  Bytes long_stream = Hex("10 FB 01 00 06");
  std::size_t at = 0;
  for (int run = 0; run < 585; ++run, at += 112) {
    long_stream.push_back(0xFB);
    long_stream.insert(long_stream.end(), far.begin() + static_cast<long>(at),
                       far.begin() + static_cast<long>(at + 112));
  }
  // 0xE3 is a run of 16, bringing the literals to 585*112 + 16 = 65536.
  long_stream.push_back(0xE3);
  long_stream.insert(long_stream.end(), far.begin() + static_cast<long>(at),
                     far.begin() + static_cast<long>(at + 16));
  // 0xD1 = 0xC0 + 16 + 1 sets the distance's top bit, uses length field 0 (length 5) and carries
  // one literal. With both distance bytes zero, d is 65536 and the distance is 65537, so the copy
  // repeats far's first five bytes.
  long_stream.insert(long_stream.end(), {0xD1, 0x00, 0x00, 0x00, far.back(), 0xFC});
  got = Decode(long_stream);
  ASSERT_EQ(got.status, LzStatus::kComplete);
  Bytes expected = far;
  expected.insert(expected.end(), far.begin(), far.begin() + 5);
  EXPECT_EQ(got.output, expected);
}

TEST(Decoder, NeverWritesOutsideItsBuffer) {
  // A stream announcing more than the caller's buffer holds is cut at the buffer.
  const Bytes stream = Encode(Bytes(1000, 7));
  // Sixteen 0xA5 guard bytes follow the 600 bytes the decoder may use.
  Bytes memory(600 + 16, 0xA5);
  const LzStatus status = DecodeLz(std::span(stream).subspan(kLzHeaderSize), std::span(memory).first(600));
  EXPECT_EQ(status, LzStatus::kOverrun);
  for (std::size_t i = 600; i < memory.size(); ++i) EXPECT_EQ(memory[i], 0xA5) << i;
}

TEST(Decoder, StreamSourceMatchesMemoryInput) {
  // Reading through a source in odd-sized pieces gives the same image.
  class TrickleSource final : public ByteSource {
   public:
    explicit TrickleSource(const Bytes& bytes) : bytes_(bytes) {}
    std::size_t Read(std::uint8_t* destination, std::size_t count) override {
      // Returns at most 37 bytes per Read and 0 once the body is used up, so operation headers and
      // literal runs are split across reads.
      const std::size_t n = std::min({count, bytes_.size() - at_, std::size_t{37}});
      std::copy_n(bytes_.begin() + static_cast<long>(at_), n, destination);
      at_ += n;
      return n;
    }

   private:
    // Holds only a reference, so the Bytes passed in must outlive the source, as `body` does here.
    const Bytes& bytes_;
    std::size_t at_ = 0;
  };
  // Short operations, and long literal runs that straddle the source's blocks.
  for (const Bytes& input : {RandomBytes(300000, 3, 4), RandomBytes(200000, 7)}) {
    // A four-value alphabet gives many short copies. Full-range bytes give mostly long literal
    // runs.
    const Bytes stream = Encode(input);
    const Bytes body(stream.begin() + kLzHeaderSize, stream.end());
    TrickleSource source(body);
    Bytes output(input.size());
    EXPECT_EQ(DecodeLz(source, output), LzStatus::kComplete);
    EXPECT_EQ(output, input);
  }
}

// Random well-formed operations of every form, with copies of every short
// period and of every length, each copy written in a randomly chosen form
// that can hold it, checked against a byte-at-a-time expansion. The decoder
// copies in wide blocks far from the ends and exactly near them; both must
// give the plain result and never touch bytes past the buffer.
TEST(Decoder, RandomOperationsMatchPlainExpansion) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    Bytes stream;
    Bytes expected;
    while (expected.size() < 20000) {
      const std::size_t literals = below(4);
      // One distance in four falls within 32. The rest reach up to 1100 or up to 20000.
      std::size_t distance = below(4) == 0 ? 1 + below(32) : 1 + below(below(2) == 0 ? 1100 : 20000);
      if (below(8) == 0) {  // a literal run
        // Run lengths are 4 to 112 in steps of 4, encoded as 0xE0 + run/4 - 1.
        const std::size_t run = 4 * (1 + below(28));
        stream.push_back(static_cast<std::uint8_t>(0xE0 + run / 4 - 1));
        for (std::size_t i = 0; i < run; ++i) {
          stream.push_back(static_cast<std::uint8_t>(rng()));
          expected.push_back(stream.back());
        }
        continue;
      }
      // Lengths range from 3 to 1028.
      const std::size_t length = 3 + below(below(4) == 0 ? 1026 : below(2) == 0 ? 14 : 65);
      // The carried literals are written before the copy runs, so they count toward how far back
      // the copy may reach.
      distance = std::min(distance, expected.size() + literals);
      // With no output and no literals the clamp gives 0. The distance becomes 1, the next line
      // skips the operation, and the loop draws again.
      if (distance == 0) distance = 1;
      if (expected.size() + literals < distance) continue;
      const std::size_t d = distance - 1;
      // Every form that can hold this copy is as good as another.
      std::vector<int> forms;
      // The short form packs length-3 into three bits, two high distance bits and two literal
      // bits. It therefore holds lengths 3 to 10 and distances up to 1024.
      if (length <= 10 && distance <= 1024) forms.push_back(0);
      if (length >= 4 && length <= 67 && distance <= 16384) forms.push_back(1);
      if (length >= 5) forms.push_back(2);
      // A 3-byte copy more than 1024 back fits no form and is skipped.
      if (forms.empty()) continue;
      const auto r = static_cast<std::uint8_t>(literals);
      switch (forms[below(forms.size())]) {
        case 0:
          // Example: length 5, distance 300, two literals. Then d is 299, the first byte is 32*1 +
          // 8 + 2 = 42 and the second is 299 & 0xFF = 43.
          stream.insert(stream.end(), {static_cast<std::uint8_t>(32 * (d >> 8) + 4 * (length - 3) + r),
                                       static_cast<std::uint8_t>(d)});
          break;
        case 1:
          stream.insert(stream.end(),
                        {static_cast<std::uint8_t>(0x80 + length - 4),
                         static_cast<std::uint8_t>(64 * r + (d >> 8)), static_cast<std::uint8_t>(d)});
          break;
        default: {
          const std::size_t l = length - 5;
          // Length-5 takes ten bits (two here, eight in the last byte), and d takes 17 bits. Hence
          // lengths run up to 1028 and distances up to 131072.
          stream.insert(stream.end(), {static_cast<std::uint8_t>(0xC0 + 16 * (d >> 16) + 4 * (l >> 8) + r),
                                       static_cast<std::uint8_t>(d >> 8), static_cast<std::uint8_t>(d),
                                       static_cast<std::uint8_t>(l)});
        }
      }
      for (std::size_t i = 0; i < literals; ++i) {
        stream.push_back(static_cast<std::uint8_t>(rng()));
        expected.push_back(stream.back());
      }
      // Byte at a time, so overlapping copies repeat their period exactly as the decoder must.
      for (std::size_t i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
    }
    stream.push_back(0xFC);
    // The decoder sees only expected.size() bytes. The 64 bytes after them must stay 0xA5.
    Bytes memory(expected.size() + 64, 0xA5);
    ASSERT_EQ(DecodeLz(stream, std::span(memory).first(expected.size())), LzStatus::kComplete) << seed;
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), memory.begin())) << seed;
    for (std::size_t i = expected.size(); i < memory.size(); ++i) ASSERT_EQ(memory[i], 0xA5) << seed;
  }
}

// ---- Encoder choices ----------------------------------------------------------

TEST(Encoder, PendingLiteralsSplitIntoRunsAndCarriedBytes) {
  // 7 distinct bytes then a repeat of the first five: a run of 4, then the
  // copy (5 bytes from 7 back) carries the other 3.
  Bytes seven = Hex("01 02 03 04 05 06 07 01 02 03 04 05");
  Bytes stream = Encode(seven);
  // Only four of the seven pending bytes fit a run. 0x0B = 4*(5-3) + 3 copies 5 bytes from
  // distance 7 and carries 05 06 07.
  EXPECT_EQ(stream, Hex("10 FB 00 00 0C E0 01 02 03 04 0B 06 05 06 07 FC"));

  // 118 distinct pending bytes: runs of 112 and 4, the copy carries 2.
  Bytes many(118);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<std::uint8_t>(i + 1);
  for (int i = 0; i < 5; ++i) many.push_back(static_cast<std::uint8_t>(i + 1));
  stream = Encode(many);
  ASSERT_GE(stream.size(), 5u + 1 + 112 + 1 + 4 + 3);
  // The 0xFB run takes 113 bytes, so the 0xE0 run starts at 5 + 113.
  EXPECT_EQ(stream[5], 0xFB);
  EXPECT_EQ(stream[5 + 113], 0xE0);
  const std::size_t copy = 5 + 113 + 5;
  // The copy's low two bits carry the 118 - 116 = 2 leftover literals.
  EXPECT_EQ(stream[copy] & 3, 2);  // two literals carried
}

TEST(Encoder, RefusesShortMatchesTooFarAway) {
  // A 3-byte repeat 1025 bytes back and a 4-byte repeat 16385 bytes back
  // start no copy.
  for (const auto& [distance, length] : {std::pair{1025u, 3u}, std::pair{16385u, 4u}}) {
    // Three bytes at 1025 exceed the short form's reach, and the medium form needs four bytes.
    // Four bytes at 16385 exceed the medium form, and the long form needs five.
    Bytes input = RandomBytes(distance, distance, 256);
    // Make sure the repeated bytes occur nowhere else nearer.
    const Bytes probe(input.begin(), input.begin() + length);
    input.insert(input.end(), probe.begin(), probe.end());
    const Bytes stream = Encode(input);
    EXPECT_EQ(stream, testing_support::ReferenceEncode(input));
    // The probe must show up as literal bytes somewhere in the stream's last 120 bytes.
    const auto tail = stream.end() - 120;
    EXPECT_NE(std::search(tail, stream.end(), probe.begin(), probe.end()), stream.end())
        << "the repeated bytes must stay literals at distance " << distance;
  }
}

TEST(Encoder, WindowEndsBelow131072) {
  const Bytes block = RandomBytes(64, 9);
  // The second copy of the block starts 64 + gap after the first, at distance 131071 and then
  // 131072.
  for (const std::size_t gap : {131072u - 64u - 1u, 131072u - 64u}) {
    Bytes input = block;
    const Bytes filler = RandomBytes(gap, 10);
    input.insert(input.end(), filler.begin(), filler.end());
    input.insert(input.end(), block.begin(), block.end());
    const Bytes stream = Encode(input);
    EXPECT_EQ(stream, testing_support::ReferenceEncode(input)) << gap;
    Decoded back = Decode(stream);
    EXPECT_EQ(back.output, input);
  }
  // Just inside the window the block is found (the stream is shorter); at
  // exactly 131072 it is not.
  Bytes near = block;
  Bytes far = block;
  const Bytes filler_near = RandomBytes(131072 - 64 - 1, 10);
  const Bytes filler_far = RandomBytes(131072 - 64, 10);
  near.insert(near.end(), filler_near.begin(), filler_near.end());
  near.insert(near.end(), block.begin(), block.end());
  far.insert(far.end(), filler_far.begin(), filler_far.end());
  far.insert(far.end(), block.begin(), block.end());
  // One copy of the 64-byte block costs a few bytes, where 64 literals cost more than 64. The near
  // stream is therefore shorter by well over 40 bytes.
  EXPECT_LT(Encode(near).size() + 40, Encode(far).size());
}

// ---- Round trips and agreement with the plain reference -----------------------

struct RoundTripCase {
  const char* name;
  Bytes input;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  for (std::size_t n = 0; n <= 5; ++n)
    cases.push_back({"tiny", RandomBytes(n, static_cast<std::uint32_t>(n))});
  cases.push_back({"long_run", Bytes(200000, 0x33)});
  cases.push_back({"two_runs", Concat({Bytes(5000, 1), Bytes(5000, 2)})});
  // Distances and lengths sit on both sides of each form's limits: 1024, 16384 and 131072 for
  // distance, and 10, 67 and 1028 for length.
  for (const std::size_t distance : {1023u, 1024u, 1025u, 16383u, 16384u, 16385u, 131071u, 131072u}) {
    for (const std::size_t length : {3u, 4u, 10u, 11u, 67u, 68u, 1028u, 1029u}) {
      cases.push_back({"repeat", RepeatAt(distance, length, static_cast<std::uint32_t>(distance + length))});
    }
  }
  cases.push_back({"small_alphabet", RandomBytes(100000, 4, 3)});
  cases.push_back({"text_like", Repeat(Bytes{'t', 'e', 'x', 't', 'u', 'r', 'e', '_', '0', '1', '\n'}, 3000)});
  cases.push_back({"random", RandomBytes(70000, 5)});
  Bytes mixed;
  for (int block = 0; block < 40; ++block) {
    // Every third block is full-range noise. The others come from five small-alphabet seeds, so
    // identical blocks recur and invite far copies.
    const Bytes piece = block % 3 == 0 ? RandomBytes(3000, static_cast<std::uint32_t>(block), 256)
                                       : RandomBytes(3000, static_cast<std::uint32_t>(block % 5), 8);
    mixed.insert(mixed.end(), piece.begin(), piece.end());
  }
  cases.push_back({"mixed", mixed});
  return cases;
}

TEST(EncoderRoundTrip, MatchesReferenceAndDecodesBack) {
  for (const RoundTripCase& c : RoundTripCases()) {
    SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.input.size()));
    const Bytes stream = Encode(c.input);
    ASSERT_EQ(stream, testing_support::ReferenceEncode(c.input));
    const Decoded back = Decode(stream);
    ASSERT_EQ(back.status, LzStatus::kComplete);
    ASSERT_EQ(back.output, c.input);
  }
}

TEST(Encoder, RefusesImagesTheHeaderCannotHold) {
  bytes::VectorSink sink;
  // One byte past kLzMaxImageSize. The throw must come before any byte reaches the sink.
  const Bytes big(kLzMaxImageSize + 1, 0);
  EXPECT_THROW(EncodeLz(big, sink), std::runtime_error);
  EXPECT_TRUE(sink.bytes.empty());
}

// How many bytes a stream wrote, so a reader can tell them from the zeros
// that fill the rest.
TEST(Decoder, ReportsHowManyBytesTheStreamProduced) {
  struct Case {
    const char* stream;
    LzStatus status;
    std::size_t produced;
  };
  // "10 FB 00 10 00 FC" stops at once with 4096 announced, so 0 bytes are produced. In the last
  // case 0xE1 needs eight literals but only one is left, so only the first four bytes count.
  for (const Case& c : {Case{"10 FB 00 00 0B 1D 00 61 FC", LzStatus::kComplete, 11},
                        Case{"10 FB 00 10 00 FC", LzStatus::kEndedEarly, 0},
                        Case{"10 FB 00 00 06 E0 61 62 63 64 FC", LzStatus::kEndedEarly, 4},
                        Case{"10 FB 00 00 09 E0 61 62 63 64 04 03", LzStatus::kEndedEarly, 8},
                        Case{"10 FB 00 00 08 E0 61 62 63 64 E1 65", LzStatus::kEndedEarly, 4}}) {
    const Bytes stream = Hex(c.stream);
    const std::size_t n = std::size_t{stream[2]} << 16 | std::size_t{stream[3]} << 8 | stream[4];
    Bytes output(n, 0xEE);
    // Starts at n + 1, so a decoder that leaves it unset fails the check.
    std::size_t produced = n + 1;
    EXPECT_EQ(DecodeLz(std::span(stream).subspan(kLzHeaderSize), output, produced), c.status) << c.stream;
    EXPECT_EQ(produced, c.produced) << c.stream;
    // Every byte past `produced` must be zero, not the 0xEE fill.
    EXPECT_TRUE(std::all_of(output.begin() + static_cast<long>(produced), output.end(), [](std::uint8_t b) {
      return b == 0;
    })) << c.stream;
  }
}

}  // namespace
}  // namespace packrat
