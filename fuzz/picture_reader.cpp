// One of ptxtool's picture readers (chosen when the target is built) on any
// file content: a picture or a refusal with a message, never a bad access
// and never memory beyond the sides the check allowed. The sides reach the
// check once, before any pixel; a picture has the bytes its sides call for,
// and one without alpha is opaque everywhere.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.h"
#include "ptxtool/errors.h"
#include "ptxtool/picture.h"

#ifndef FUZZ_PICTURE_READER
#error "build with FUZZ_PICTURE_READER set to the reader under test"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Textures are at most 1024 a side; a little more leaves the limit itself
  // to be found.
  constexpr std::uint32_t kLimit = 1100;
  int checks = 0;
  const auto check = [&](std::uint32_t width, std::uint32_t height) {
    ++checks;
    if (width > kLimit || height > kLimit) throw ptxtool::Refusal("too large");
  };
  try {
    const ptxtool::Picture picture =
        ptxtool::FUZZ_PICTURE_READER(std::span<const std::uint8_t>(data, size), check);
    FUZZ_CHECK(checks == 1);
    FUZZ_CHECK(picture.width > 0 && picture.height > 0 && picture.width <= kLimit &&
               picture.height <= kLimit);
    FUZZ_CHECK(picture.rgba.size() == std::size_t{picture.width} * picture.height * 4);
    if (!picture.has_alpha) {
      for (std::size_t i = 3; i < picture.rgba.size(); i += 4) FUZZ_CHECK(picture.rgba[i] == 255);
    }
  } catch (const ptxtool::Refusal& refusal) {
    FUZZ_CHECK(refusal.what()[0] != '\0');
    FUZZ_CHECK(checks <= 1);
  }
  return 0;
}
