#include "ptxtool/mip_filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace ptxtool {

namespace {

using mipmill::LevelSize;

// sRGB codes to linear light and back. Encoding rounds to the nearest code
// in encoded terms: a linear value takes code k when it lies between the
// linear values of k - 0.5 and k + 0.5. The tables are built once with
// double arithmetic and then only read, so both builds give the same bytes.
class SrgbTables {
 public:
  SrgbTables() {
    for (int k = 0; k < 256; ++k) to_linear_[static_cast<size_t>(k)] = static_cast<float>(Decode(k / 255.0));
    for (int k = 0; k < 255; ++k)
      upper_[static_cast<size_t>(k)] = static_cast<float>(Decode((k + 0.5) / 255.0));
    // A coarse index over [0, 1] gives a starting code no greater than the
    // answer; one or two steps up finish it.
    for (size_t i = 0; i < kBins; ++i) {
      const float low = static_cast<float>(i) / static_cast<float>(kBins);
      start_[i] = static_cast<uint8_t>(std::upper_bound(upper_.begin(), upper_.end(), low) - upper_.begin());
    }
  }

  float ToLinear(uint8_t code) const { return to_linear_[code]; }

  uint8_t ToCode(float linear) const {
    if (!(linear > 0.0f)) return 0;
    if (linear >= 1.0f) return 255;
    unsigned code = start_[static_cast<size_t>(linear * static_cast<float>(kBins))];
    while (code < 255 && linear >= upper_[code]) ++code;
    return static_cast<uint8_t>(code);
  }

 private:
  static constexpr size_t kBins = 4096;

  static double Decode(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
  }

  std::array<float, 256> to_linear_{};
  std::array<float, 255> upper_{};
  std::array<uint8_t, kBins> start_{};
};

const SrgbTables& Srgb() {
  static const SrgbTables tables;
  return tables;
}

// The mean of `count` pixels (2 or 4), blue, green, red, alpha each.
// Colours are mixed in linear light, each pixel weighted by its alpha, so a
// transparent neighbour lends no colour to an edge; where every pixel is
// transparent the colours are mixed equally, so they stay sensible should
// the alpha later be ignored.
template <size_t kCount>
void MixPixels(const SrgbTables& srgb, const uint8_t* const (&pixels)[kCount], uint8_t* out, bool opaque) {
  unsigned alpha_sum = 0;
  for (const uint8_t* p : pixels) alpha_sum += p[3];
  const bool weighted = !opaque && alpha_sum != 0;
  const float total = weighted ? static_cast<float>(alpha_sum) : static_cast<float>(kCount);
  for (int c = 0; c < 3; ++c) {
    float sum = 0.0f;
    for (const uint8_t* p : pixels) {
      const float weight = weighted ? static_cast<float>(p[3]) : 1.0f;
      sum += weight * srgb.ToLinear(p[c]);
    }
    out[c] = srgb.ToCode(sum / total);
  }
  out[3] = static_cast<uint8_t>((alpha_sum + kCount / 2) / kCount);
}

}  // namespace

void HalveSmooth(const uint8_t* in, LevelSize previous, uint8_t* out, LevelSize size, bool opaque) {
  const SrgbTables& srgb = Srgb();
  const size_t in_row = static_cast<size_t>(previous.width) * 4;
  for (int32_t y = 0; y < size.height; ++y) {
    uint8_t* row = out + static_cast<size_t>(y) * static_cast<size_t>(size.width) * 4;
    const uint8_t* top = in + static_cast<size_t>(2 * y) * in_row;
    for (int32_t x = 0; x < size.width; ++x, row += 4) {
      const uint8_t* left = top + static_cast<size_t>(2 * x) * 4;
      if (previous.width >= 2 && previous.height >= 2) {
        const uint8_t* const block[4] = {left, left + 4, left + in_row, left + in_row + 4};
        MixPixels<4>(srgb, block, row, opaque);
      } else if (previous.width >= 2) {  // a single row: pairs along it
        const uint8_t* const pair[2] = {left, left + 4};
        MixPixels<2>(srgb, pair, row, opaque);
      } else if (previous.height >= 2) {  // a single column: pairs down it
        const uint8_t* const pair[2] = {top, top + in_row};
        MixPixels<2>(srgb, pair, row, opaque);
      } else {
        std::memcpy(row, in, 4);
      }
    }
  }
}

std::vector<uint8_t> EncodeTexture(const mipmill::TexturePixels& pixels, int level_request,
                                   MipFilter filter) {
  if (filter == MipFilter::kBox) return mipmill::EncodePtxPixels(pixels, level_request);

  const int levels =
      mipmill::LevelsToWrite(mipmill::CountMipLevels(pixels.width, pixels.height), level_request);
  // The whole file is at most a third larger than level 1: reserve it once.
  const size_t level1_bytes = static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height) * 4;
  std::vector<uint8_t> file;
  file.reserve(mipmill::PtxHeader::kSize + level1_bytes + level1_bytes / 2 +
               static_cast<size_t>(levels) * mipmill::PtxLevelHeader::kSize);
  file.resize(mipmill::PtxHeader::kSize);
  mipmill::PtxHeader{pixels.depth, static_cast<uint32_t>(pixels.width), static_cast<uint32_t>(pixels.height),
                     levels}
      .Write(std::span<uint8_t, mipmill::PtxHeader::kSize>(file.data(), mipmill::PtxHeader::kSize));

  // Each level is written straight into the file, and the next one is made
  // from it there.
  size_t previous_at = 0;
  LevelSize previous{};
  LevelSize size{pixels.width, pixels.height};
  for (int level = 1; level <= levels; ++level) {
    const size_t byte_count = static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 4;
    const size_t block_at = file.size();
    file.resize(block_at + mipmill::PtxLevelHeader::kSize + byte_count);
    mipmill::PtxLevelHeader{static_cast<uint32_t>(byte_count)}.Write(
        std::span<uint8_t, mipmill::PtxLevelHeader::kSize>(file.data() + block_at,
                                                           mipmill::PtxLevelHeader::kSize));
    const size_t at = block_at + mipmill::PtxLevelHeader::kSize;
    if (level == 1) {
      std::memcpy(file.data() + at, pixels.bgra.data(), byte_count);
    } else {
      HalveSmooth(file.data() + previous_at, previous, file.data() + at, size, pixels.depth != 32);
    }
    previous_at = at;
    previous = size;
    size = mipmill::NextLevelSize(size);
  }
  return file;
}

}  // namespace ptxtool
