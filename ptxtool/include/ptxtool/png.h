// PNG files: the signature that tells them, and the writer of export. The
// reader is DecodePng (ptxtool/picture.h).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace ptxtool {

inline constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool HasPngSignature(std::span<const uint8_t> bytes);

// Appends one chunk to `file`: its length, `type` (four letters), `data` and
// the CRC over type and data.
void AppendPngChunk(std::vector<uint8_t>& file, std::string_view type, std::span<const uint8_t> data);

// `channels` 1 (grey), 2 (grey, alpha), 3 (red, green, blue) or 4 (with
// alpha) bytes a pixel, rows top first. The same pixels always give the same
// bytes, on every system. Running out of memory raises std::bad_alloc.
std::vector<uint8_t> EncodePng(int width, int height, int channels, std::span<const uint8_t> pixels);

}  // namespace ptxtool
