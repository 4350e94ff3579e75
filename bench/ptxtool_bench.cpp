// ptxtool's page of textures: a gallery of 200 textures of 256 x 256 (the
// size of a large real pack), written afresh each iteration. The inputs are
// made in code, texture-like: gradients with a little noise and a
// transparent cut-out, so the PNG encoder meets what real textures give it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "mipmill/texture_pixels.h"
#include "platform/platform.h"
#include "ptxtool/gallery.h"
#include "ptxtool/mip_filter.h"

namespace {

constexpr int kTextures = 200;
constexpr int kSide = 256;

class Pack {
 public:
  Pack()
      : folder_(std::filesystem::temp_directory_path() /
                ("ptxtool-bench-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(folder_ / "textures");
    std::mt19937 noise(7);
    for (int t = 0; t < kTextures; ++t) {
      mipmill::TexturePixels pixels;
      pixels.width = pixels.height = kSide;
      pixels.depth = t % 3 == 0 ? 24 : 32;
      pixels.bgra.resize(kSide * kSide * 4);
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
          uint8_t* p = pixels.bgra.data() + (y * kSide + x) * 4;
          const int n = static_cast<int>(noise() % 9);
          p[0] = static_cast<uint8_t>((x + t * 7 + n) & 255);
          p[1] = static_cast<uint8_t>((y * 2 + n) & 255);
          p[2] = static_cast<uint8_t>(((x ^ y) + t) & 255);
          const int dx = x - 128, dy = y - 128;
          p[3] = pixels.depth == 24 ? 0 : (dx * dx + dy * dy < 100 * 100 ? 255 : 0);
        }
      }
      const auto bytes = ptxtool::EncodeTexture(pixels, 0, ptxtool::MipFilter::kBox);
      const std::string name = (folder_ / "textures" / ("tex" + std::to_string(t) + ".ptx")).string();
      // A texture that failed to be written would quietly shrink the pack.
      if (!platform::ReplaceFileContents(name, bytes)) {
        std::fprintf(stderr, "ptxtool_bench: %s couldn't be written\n", name.c_str());
        std::exit(1);
      }
    }
  }
  ~Pack() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string Textures() const { return (folder_ / "textures").string(); }
  std::string Out() const { return (folder_ / "gallery").string(); }

 private:
  std::filesystem::path folder_;
};

void BM_Gallery200(benchmark::State& state) {
  const Pack pack;
  for (auto _ : state) {
    std::ostringstream out, err;
    const bool consistent = ptxtool::MakeGallery({{pack.Textures()}, pack.Out()}, out, err);
    if (!consistent) state.SkipWithError("a texture was not consistent");
  }
  state.SetItemsProcessed(state.iterations() * kTextures);
}
BENCHMARK(BM_Gallery200)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
