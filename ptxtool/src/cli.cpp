/*
 * Turns the command line into a call of one of the four commands and their outcome into an exit
 * status. RunPtxtool hands the words to Run, which takes the first word as the command and gives
 * the rest to SplitWords. Run checks the options against what the command accepts, then builds the
 * command's request. Errors travel as exceptions: a UsageError becomes kExitUsage with a pointer
 * to --help, while a Refusal or std::bad_alloc becomes one line on `err` and kExitRefused. Import
 * is the exception: it reports each picture's failure itself and goes on with the rest.
 */
#include "ptxtool/cli.h"

#include <cctype>
#include <new>
#include <optional>

#include "platform/platform.h"
#include "ptxtool/commands.h"
#include "ptxtool/errors.h"
#include "ptxtool/gallery.h"
#include "roadfire_version.h"

namespace ptxtool {

namespace {

// Printed only for a lone --help, -h or /?. ROADFIRE_VERSION_STRING is joined to the text at
// compile time, so it has to expand to a string literal.
constexpr const char* kUsage =
    "Usage: ptxtool info FILE.ptx\n"
    "       ptxtool export FILE.ptx [OUT.png] [--level N] [--sheet [--background B]]\n"
    "       ptxtool import PICTURE [OUT.ptx] [--levels N] [--resize[=WxH]]\n"
    "                      [--filter F]\n"
    "       ptxtool import PICTURE... [--levels N] [--resize[=WxH]] [--filter F]\n"
    "       ptxtool gallery PATH... [--out FOLDER]\n"
    "\n"
    "info    shows the texture's size, source depth and levels, and whether the\n"
    "        file is consistent (exit status 1 when it is not).\n"
    "export  writes level N (1, the largest, by default) as a PNG: RGBA for a\n"
    "        32-bit source, RGB for a 24-bit one. OUT defaults to FILE.png, or\n"
    "        FILE-N.png for another level. --sheet puts every level side by side\n"
    "        on one PNG (FILE-sheet.png), a gap between them, on a transparent\n"
    "        ground or with --background checker, black or white; a damaged\n"
    "        texture's whole levels are still shown (exit status 1).\n"
    "import  makes a PTX texture from a PNG, TGA, BMP, DDS (DXT1, DXT3, DXT5 or\n"
    "        uncompressed) or JPEG picture, with its mip levels (all of them, or\n"
    "        the first N, N from 1 to 9). 32-bit when the picture has alpha,\n"
    "        24-bit otherwise. Each side must be a power of two from 8 to 1024:\n"
    "        --resize takes each side to the nearest one, --resize=WxH to\n"
    "        exactly W x H (e.g. 256x64), filtered in linear light with colours\n"
    "        weighted by alpha. Several\n"
    "        pictures each give PICTURE.ptx beside them; with one, OUT may name\n"
    "        the texture. One line per texture written goes to standard output.\n"
    "        --filter box (the default) makes each mip level the plain mean of\n"
    "        2 x 2 pixels, exactly as mipmill does: choose it when the textures\n"
    "        must match mipmill's. --filter smooth mixes them in linear light,\n"
    "        weighted by alpha and rounded to nearest: choose it for cut-out\n"
    "        textures (fences, leaves, decals), whose edges then keep their\n"
    "        colour, and to keep far-away levels from getting darker.\n"
    "gallery makes a page that shows every texture at once: PATH is PTX files\n"
    "        or folders (their .ptx files). FOLDER (default: gallery in the\n"
    "        first folder given, or beside the first file) gets index.html and\n"
    "        its pictures, replacing an earlier gallery there; open index.html\n"
    "        in any browser. Exit status 1 when some texture is damaged.\n"
    "\n"
    "An existing output file is replaced only once the new one is complete.\n"
    "Exit status: 0 done; 1 an input refused or an output not written (one line\n"
    "on standard error, no output left); 2 a usage error.\n"
    "\n"
    "Roadfire tools " ROADFIRE_VERSION_STRING ", under the MIT licence (see LICENSE).\n";

// A plain struct, not a Refusal, so the Refusal handlers in RunImport never catch it. It reaches
// RunPtxtool and ends the run with kExitUsage.
struct UsageError {
  std::string message;
};

// A whole number from `low` to `high`, written in decimal digits only.
int ParseCount(const std::string& option, const std::string& text, int low, int high) {
  // At most four digits keeps `value` below 10000, so it cannot overflow before the range check.
  // Leading zeros are accepted ("012" gives 12), while a sign, a space or an empty text is
  // refused.
  int value = 0;
  bool valid = !text.empty() && text.size() <= 4;
  for (const char c : text) {
    if (c < '0' || c > '9') valid = false;
    // Once a bad character is seen, the digits after it no longer accumulate.
    if (valid) value = value * 10 + (c - '0');
  }
  // For example, --levels "10" with high 9 gives: --levels takes a number from 1 to 9, not "10".
  if (!valid || value < low || value > high) {
    throw UsageError{option + " takes a number from " + std::to_string(low) + " to " + std::to_string(high) +
                     ", not \"" + text + "\""};
  }
  return value;
}

// The words after the command: names, and options of the form --name,
// --name VALUE or --name=VALUE. Options may stand anywhere; names keep
// their order.
struct Words {
  std::vector<std::string> names;
  std::optional<std::string> level;
  std::optional<std::string> levels;
  bool sheet = false;
  std::optional<std::string> background;
  std::optional<std::string> filter;
  bool resize = false;
  std::optional<std::string> resize_to;
  std::optional<std::string> out;
};

// Index 0 is the command and is skipped. A word is split at its first '=': "--level=3" gives
// option "--level" with value "3". A name that holds '=' but does not start with "--" is kept
// whole, and a repeated option keeps its last value.
Words SplitWords(const std::vector<std::string>& arguments) {
  Words words;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    const size_t equals = word.find('=');
    const std::string option = word.substr(0, equals);
    std::optional<std::string> inline_value;
    if (equals != std::string::npos) inline_value = word.substr(equals + 1);
    // The option's value: after "=", or the next word.
    auto value = [&]() -> std::string {
      if (inline_value) return *inline_value;
      if (i + 1 >= arguments.size()) throw UsageError{option + " needs a value after it"};
      return arguments[++i];
    };
    if (option == "--level") {
      words.level = value();
    } else if (option == "--levels") {
      words.levels = value();
    } else if (option == "--background") {
      words.background = value();
    } else if (option == "--filter") {
      words.filter = value();
    } else if (option == "--out") {
      words.out = value();
    } else if (word == "--sheet") {
      words.sheet = true;
    } else if (word == "--resize") {
      words.resize = true;
    } else if (option == "--resize") {
      words.resize_to = *inline_value;
    } else if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
      throw UsageError{"unknown option " + word};
    } else {
      words.names.push_back(word);
    }
  }
  return words;
}

// Options that belong to other commands than `command`.
void RequireOnly(const std::string& command, const Words& words, bool level, bool levels, bool sheet,
                 bool out) {
  // --background is allowed only with --sheet, and --filter and --resize only with --levels, so
  // each belongs to the same command as the option it follows. For example, export with --filter
  // gives: export takes no --filter.
  auto refuse = [&](bool given, bool allowed, const char* option) {
    if (given && !allowed) throw UsageError{command + " takes no " + option};
  };
  refuse(words.level.has_value(), level, "--level");
  refuse(words.levels.has_value(), levels, "--levels");
  refuse(words.sheet, sheet, "--sheet");
  refuse(words.background.has_value(), sheet, "--background");
  refuse(words.filter.has_value(), levels, "--filter");
  refuse(words.resize || words.resize_to.has_value(), levels, "--resize");
  refuse(words.out.has_value(), out, "--out");
}

// Case does not matter: "CAR.PTX" counts. Import uses this to tell an output name from a picture.
bool EndsWithPtx(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".ptx";
}

// There is no word for transparent; it is the default when --background is absent.
SheetBackground ParseBackground(const std::string& text) {
  if (text == "checker") return SheetBackground::kChecker;
  if (text == "black") return SheetBackground::kBlack;
  if (text == "white") return SheetBackground::kWhite;
  throw UsageError{"--background takes checker, black or white, not \"" + text + "\""};
}

MipFilter ParseFilter(const std::string& text) {
  if (text == "box") return MipFilter::kBox;
  if (text == "smooth") return MipFilter::kSmooth;
  throw UsageError{"--filter takes box or smooth, not \"" + text + "\""};
}

// One texture per picture; a picture that fails is reported and the rest
// are still made.
int RunImport(const Words& words, std::ostream& out, std::ostream& err) {
  // An empty first argument ("") counts as no picture.
  if (words.names.empty() || words.names.front().empty()) throw UsageError{"import needs a picture"};
  if (words.resize && words.resize_to) throw UsageError{"give --resize or --resize=WxH, not both"};
  ImportRequest common;
  if (words.levels) common.level_request = ParseCount("--levels", *words.levels, 1, 9);
  if (words.filter) common.filter = ParseFilter(*words.filter);
  common.resize = words.resize;
  if (words.resize_to) {
    common.resize_to = ParseTextureSize(*words.resize_to);
    if (!common.resize_to) {
      throw UsageError{
          "--resize=WxH takes two sides, each 8, 16, 32, 64, 128, 256, 512 or 1024 (e.g. 256x64), not \"" +
          *words.resize_to + "\""};
    }
  }
  std::vector<ImportRequest> requests;
  // Only two names whose second ends in .ptx name the output. "a.png b.ptx" gives one request
  // writing b.ptx, and "a.png b.png" gives two. "a.png b.ptx c.png" is refused at b.ptx, and so is
  // "a.ptx b.png". A single name ending in .ptx is taken as the picture.
  const bool named_output = words.names.size() == 2 && EndsWithPtx(words.names[1]);
  // Every request is built before any import runs, so a usage error leaves nothing written.
  for (size_t i = 0; i < (named_output ? 1 : words.names.size()); ++i) {
    if (words.names.size() > 1 && EndsWithPtx(words.names[i])) {
      throw UsageError{"an OUT.ptx name may follow only a single picture: " + words.names[i]};
    }
    ImportRequest request = common;
    request.picture = words.names[i];
    if (named_output) request.ptx = words.names[1];
    requests.push_back(std::move(request));
  }

  // One failed picture makes the whole run return 1, while the pictures after it are still made.
  int status = kExitOk;
  std::vector<std::string> written;
  for (const ImportRequest& request : requests) {
    try {
      // Two pictures of one name (car.png, car.tga) would make one texture:
      // the second must not silently replace the first.
      const std::string ptx = request.ptx.empty() ? DefaultImportName(request.picture) : request.ptx;
      // Only textures actually written are recorded, so a picture that failed does not block a
      // later one with the same output name.
      for (const std::string& earlier : written) {
        if (platform::SameFileName(earlier, ptx)) {
          throw Refusal(request.picture + ": " + ptx + " was already made from another picture in this run");
        }
      }
      const ImportResult result = ImportPicture(request);
      written.push_back(result.ptx);
      out << DescribeImport(result) << '\n';
    } catch (const Refusal& refusal) {
      err << "ptxtool: " << refusal.what() << '\n';
      status = kExitRefused;
    } catch (const std::bad_alloc&) {
      err << "ptxtool: " << request.picture << ": Memory couldn't be allocated\n";
      status = kExitRefused;
    }
  }
  return status;
}

// `most` is the number of names allowed. For example, "export a.ptx b.png c" gives: too many names
// for export: c.
void RequireNames(const std::string& command, const Words& words, size_t most) {
  if (words.names.empty() || words.names.front().empty()) throw UsageError{command + " needs a file name"};
  if (words.names.size() > most)
    throw UsageError{"too many names for " + command + ": " + words.names.back()};
}

// RunPtxtool has already refused an empty list, so front() always exists. An option placed before
// the command is taken as the command and refused as unknown.
int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  const std::string& command = arguments.front();
  const Words words = SplitWords(arguments);
  if (command == "info") {
    // Info checks every option itself, so any option at all gives the one message "info takes no
    // options".
    if (words.level || words.levels || words.sheet || words.background || words.filter || words.resize ||
        words.resize_to || words.out) {
      throw UsageError{"info takes no options"};
    }
    RequireNames(command, words, 1);
    // On an inconsistent texture the description is still on `out`; the status and the line on
    // `err` say it failed.
    if (DescribePtx(words.names[0], out)) return kExitOk;
    err << "ptxtool: " << words.names[0] << ": not consistent\n";
    return kExitRefused;
  }
  if (command == "export") {
    // This specific message for the near-miss option is checked before RequireOnly, so it is shown
    // instead of the generic "takes no".
    if (words.levels) throw UsageError{"export takes --level, not --levels"};
    RequireOnly(command, words, true, false, true, false);
    if (words.sheet && words.level) throw UsageError{"--sheet shows every level: give no --level with it"};
    if (words.background && !words.sheet) throw UsageError{"--background goes with --sheet"};
    RequireNames(command, words, 2);
    ExportRequest request;
    request.ptx = words.names[0];
    if (words.names.size() > 1) request.png = words.names[1];
    // Accepted up to 255; a level that the texture lacks is refused later, by the export itself.
    if (words.level) request.level = ParseCount("--level", *words.level, 1, 255);
    request.sheet = words.sheet;
    if (words.background) request.background = ParseBackground(*words.background);
    // A non-empty text means a sheet of a damaged texture was still written. The run then returns
    // 1 with that text on `err`.
    const std::string missing = ExportPtx(request);
    if (missing.empty()) return kExitOk;
    err << "ptxtool: " << missing << '\n';
    return kExitRefused;
  }
  if (command == "import") {
    // As with export, the near-miss options get their own messages before the generic check.
    if (words.level) throw UsageError{"import takes --levels, not --level"};
    if (words.sheet) throw UsageError{"--sheet belongs to export"};
    RequireOnly(command, words, false, true, false, false);
    return RunImport(words, out, err);
  }
  if (command == "gallery") {
    RequireOnly(command, words, false, false, false, true);
    // Any number of paths is accepted, each a file or a folder.
    if (words.names.empty()) throw UsageError{"gallery needs a PTX file or a folder"};
    GalleryRequest request;
    request.paths = words.names;
    if (words.out) request.folder = *words.out;
    return MakeGallery(request, out, err) ? kExitOk : kExitRefused;
  }
  throw UsageError{"unknown command \"" + command + "\""};
}

}  // namespace

int RunPtxtool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  // Help counts only as the sole argument. "ptxtool --help x" reaches Run and is refused as an
  // unknown command.
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "/?")) {
    out << kUsage;
    return kExitOk;
  }
  try {
    if (arguments.empty()) throw UsageError{"no command given"};
    return Run(arguments, out, err);
  } catch (const UsageError& usage) {
    err << "ptxtool: " << usage.message << " (ptxtool --help shows the usage)\n";
    return kExitUsage;
  } catch (const Refusal& refusal) {
    err << "ptxtool: " << refusal.what() << '\n';
  } catch (const std::bad_alloc&) {
    err << "ptxtool: Memory couldn't be allocated\n";
  }
  // Reached only after a Refusal or std::bad_alloc, since every other path returns earlier.
  return kExitRefused;
}

}  // namespace ptxtool
