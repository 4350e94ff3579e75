// Little- and big-endian fields and byte sinks, for every file format the
// tools read or write. Loads and stores go byte by byte (compilers turn them
// into single moves), so no buffer is ever cast to a wider type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace bytes {

inline std::uint16_t LoadLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t LoadLe24(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16;
}
inline std::uint32_t LoadLe32(const std::uint8_t* p) {
  return LoadLe24(p) | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint64_t LoadLe64(const std::uint8_t* p) {
  return LoadLe32(p) | static_cast<std::uint64_t>(LoadLe32(p + 4)) << 32;
}
inline std::uint16_t LoadBe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
inline std::uint32_t LoadBe24(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}
inline std::uint32_t LoadBe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | LoadBe24(p + 1);
}

// Offset forms for spans whose bounds the caller has already checked.
inline std::uint16_t LoadLe16(std::span<const std::uint8_t> b, std::size_t at) {
  return LoadLe16(b.data() + at);
}
inline std::uint32_t LoadLe24(std::span<const std::uint8_t> b, std::size_t at) {
  return LoadLe24(b.data() + at);
}
inline std::uint32_t LoadLe32(std::span<const std::uint8_t> b, std::size_t at) {
  return LoadLe32(b.data() + at);
}

inline void StoreLe16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void StoreLe24(std::uint8_t* p, std::uint32_t v) {
  StoreLe16(p, v);
  p[2] = static_cast<std::uint8_t>(v >> 16);
}
inline void StoreLe32(std::uint8_t* p, std::uint32_t v) {
  StoreLe16(p, v);
  StoreLe16(p + 2, v >> 16);
}
inline void StoreBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Appending forms, for writers that build a file in a vector.
inline void AppendLe16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void AppendLe24(std::vector<std::uint8_t>& out, std::uint32_t v) {
  AppendLe16(out, v);
  out.push_back(static_cast<std::uint8_t>(v >> 16));
}
inline void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  AppendLe16(out, v);
  AppendLe16(out, v >> 16);
}
inline void AppendBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Where an encoder or writer puts its output, a piece at a time.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Append(const std::uint8_t* data, std::size_t count) = 0;
};

// The sink that keeps everything in memory.
class VectorSink final : public ByteSink {
 public:
  void Append(const std::uint8_t* data, std::size_t count) override {
    bytes.insert(bytes.end(), data, data + count);
  }
  std::vector<std::uint8_t> bytes;
};

}  // namespace bytes
