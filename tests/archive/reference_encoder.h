// A deliberately plain transcription of the stream encoder's rules: one
// position at a time, byte-by-byte comparison, no shortcuts. The real encoder
// takes shortcuts for speed; comparing the two on many inputs shows that the
// shortcuts never change a byte of the output.
#pragma once

#include <cstdint>
#include <vector>

namespace testing_support {

inline std::vector<std::uint8_t> ReferenceEncode(const std::vector<std::uint8_t>& in) {
  const long size = static_cast<long>(in.size());
  // The header is the two bytes 0x10 0xFB followed by the input size as three big-endian bytes, of
  // which only the low 24 bits are kept.
  std::vector<std::uint8_t> out = {0x10, 0xFB, static_cast<std::uint8_t>(size >> 16),
                                   static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
  // head keeps the newest position of each two-byte key (bytes a, b give a*256+b); chain links
  // each position, modulo 131072, to the previous one with the same key, so candidates are walked
  // newest first.
  std::vector<long> head(65536, -1);
  std::vector<long> chain(131072, -1);
  long emitted = 0;
  // Emits pending literals in blocks that are a multiple of four, at most 112 bytes, leaving 0 to
  // 3 for the next command to carry; with 10 pending it writes one 8-byte block (0xE1) and leaves
  // 2.
  auto flush_runs = [&](long upto) {
    while (upto - emitted >= 4) {
      long n = (upto - emitted) / 4 * 4;
      if (n > 112) n = 112;
      out.push_back(static_cast<std::uint8_t>(0xE0 + n / 4 - 1));
      for (long k = 0; k < n; ++k) out.push_back(in[static_cast<size_t>(emitted + k)]);
      emitted += n;
    }
  };
  for (long pos = 0; pos < size; ++pos) {
    long first = -1;
    if (pos <= size - 2) {
      const long key = in[static_cast<size_t>(pos)] * 256 + in[static_cast<size_t>(pos + 1)];
      first = head[static_cast<size_t>(key)];
      chain[static_cast<size_t>(pos % 131072)] = first;
      head[static_cast<size_t>(key)] = pos;
    }
    // Positions covered by an earlier copy are still hashed above but are not searched.
    if (pos < emitted || size - pos < 3) continue;
    const long cap = size - pos < 1028 ? size - pos : 1028;
    long best = 0;
    long best_distance = 0;
    long candidate = first;
    int examined = 0;
    while (candidate != -1 && pos - candidate < 131072 && examined < 50) {
      long length = 0;
      while (length < cap &&
             in[static_cast<size_t>(candidate + length)] == in[static_cast<size_t>(pos + length)]) {
        ++length;
      }
      if (length > best) {
        best = length;
        best_distance = pos - candidate;
      }
      ++examined;
      candidate = chain[static_cast<size_t>(candidate % 131072)];
    }
    const bool accepted =
        best >= 5 || (best == 4 && best_distance <= 16384) || (best == 3 && best_distance <= 1024);
    if (!accepted) continue;
    flush_runs(pos);
    const long r = pos - emitted;
    const long d = best_distance - 1;
    const long l = best;
    // The shortest form comes first: lengths 3 to 10 within 1024 take two bytes, lengths up to 67
    // within 16384 take three, and the rest take four; length 5 at distance 100 with 2 literals
    // gives 4*2+2 = 10, then 99.
    if (l <= 10 && best_distance <= 1024) {
      out.push_back(static_cast<std::uint8_t>(32 * (d >> 8) + 4 * (l - 3) + r));
      out.push_back(static_cast<std::uint8_t>(d & 0xFF));
    } else if (l <= 67 && best_distance <= 16384) {
      out.push_back(static_cast<std::uint8_t>(0x80 + (l - 4)));
      out.push_back(static_cast<std::uint8_t>(64 * r + (d >> 8)));
      out.push_back(static_cast<std::uint8_t>(d & 0xFF));
    } else {
      out.push_back(static_cast<std::uint8_t>(0xC0 + 16 * (d >> 16) + 4 * ((l - 5) >> 8) + r));
      out.push_back(static_cast<std::uint8_t>((d >> 8) & 0xFF));
      out.push_back(static_cast<std::uint8_t>(d & 0xFF));
      out.push_back(static_cast<std::uint8_t>((l - 5) & 0xFF));
    }
    for (long k = 0; k < r; ++k) out.push_back(in[static_cast<size_t>(emitted + k)]);
    emitted = pos + best;
  }
  flush_runs(size);
  const long r = size - emitted;
  // The closing command carries the last 0 to 3 literals in its low bits.
  out.push_back(static_cast<std::uint8_t>(0xFC + r));
  for (long k = 0; k < r; ++k) out.push_back(in[static_cast<size_t>(emitted + k)]);
  return out;
}

}  // namespace testing_support
