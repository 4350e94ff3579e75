// PNG files are told by their signature. Reading them is our own
// (png_decoder.cpp), and so is writing them (png_writer.cpp).
#include "ptxtool/png.h"

#include <algorithm>

namespace ptxtool {

bool HasPngSignature(std::span<const uint8_t> bytes) {
  return bytes.size() >= sizeof kPngSignature &&
         std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin());
}

}  // namespace ptxtool
