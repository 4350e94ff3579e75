// make_picture_matrix <folder>: writes a picture of every kind the readers
// take (the TGA kinds written here, the kinds ImageMagick writes) into
// <folder> and lists their names, one a line. The valgrind run imports each
// of them, and the Windows build is compared with the Linux build on them.
#include <cstdio>
#include <exception>
#include <string>

#include "common/temp_dir.h"
#include "picture_matrix.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_picture_matrix <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  try {
    for (const picture_matrix::TgaSpec& spec : picture_matrix::TgaSpecs()) {
      testing_support::WriteFileBytes(folder + "/" + spec.name + ".tga", picture_matrix::EncodeTga(spec));
      std::printf("%s.tga\n", spec.name.c_str());
    }
    const std::string flat = folder + "/source-flat.png";
    const std::string flat_alpha = folder + "/source-flat-alpha.png";
    const std::string smooth = folder + "/source-smooth.png";
    testing_support::WriteFileBytes(flat, picture_matrix::SourcePng(false));
    testing_support::WriteFileBytes(flat_alpha, picture_matrix::SourcePng(true));
    testing_support::WriteFileBytes(smooth, picture_matrix::SmoothPng(32, 16));
    for (const picture_matrix::MagickSpec& spec : picture_matrix::MagickSpecs()) {
      const std::string& source = spec.source == picture_matrix::MagickSpec::kSmooth      ? smooth
                                  : spec.source == picture_matrix::MagickSpec::kFlatAlpha ? flat_alpha
                                                                                          : flat;
      const std::string options = spec.options;
      const bool prefixed = !options.empty() && options.back() == ':';
      picture_matrix::RunImageMagick("'" + source + "' " + (prefixed ? "" : options + " ") + "'" +
                                     (prefixed ? options : "") + folder + "/" + spec.name + "'");
      std::printf("%s\n", spec.name);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_picture_matrix: %s\n", e.what());
    return 1;
  }
  return 0;
}
