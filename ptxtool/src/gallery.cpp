/*
 * Builds an HTML gallery folder for ptx textures. CollectTextures turns the given files and
 * folders into an ordered list without duplicates. PrepareFolder makes the output folder, or
 * accepts one that holds only an earlier gallery. For each texture, MakeTile writes a level-1 PNG
 * and a sheet of all levels, under names handed out by one shared NameBook, and gathers the
 * texture's problems. PageHtml then writes the page, leftover files of the earlier gallery are
 * deleted, and the result is true only when no tile has problems. EscapeHtml and PercentEncode
 * make names fit for the page's text and links.
 */
#include "ptxtool/gallery.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <optional>
#include <set>

#include "platform/platform.h"
#include "ptxtool/errors.h"
#include "ptxtool/files.h"
#include "ptxtool/png.h"
#include "ptxtool/ptx_reader.h"
#include "ptxtool/sheet.h"

namespace ptxtool {

namespace {

// The largest a tile shows a texture: a smaller one is scaled up by whole
// steps (pixels kept sharp), a larger one scaled down to fit.
constexpr int kTileSide = 256;
// Tiles on the first screen load at once; the rest only as they come into
// view, so a page of a thousand textures opens quickly.
constexpr size_t kEagerTiles = 12;

// Trailing separators are skipped, but never the first character. For example, "textures/wall.ptx"
// gives "wall.ptx" and "a/b/" gives "b".
std::string LastComponent(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && platform::IsPathSeparator(path[end - 1])) --end;
  size_t start = end;
  while (start > 0 && !platform::IsPathSeparator(path[start - 1])) --start;
  return path.substr(start, end - start);
}

// "textures/wall.ptx" gives "textures", "wall.ptx" gives "" and "/wall.ptx" gives "/", because the
// loop never strips the first character.
std::string FolderOf(const std::string& path) {
  const std::string name = LastComponent(path);
  size_t end = path.rfind(name);
  while (end > 0 && platform::IsPathSeparator(path[end - 1]) && end > 1) --end;
  return path.substr(0, end);
}

std::string WithoutPtxExtension(const std::string& name) {
  // The name must be longer than four characters, so a file named only ".ptx" is not stripped to
  // nothing. The ending is compared with platform::SameFileName.
  if (name.size() > 4 && platform::SameFileName(std::string_view(name).substr(name.size() - 4), ".ptx")) {
    return name.substr(0, name.size() - 4);
  }
  return name;
}

bool IsPtxName(const std::string& name) { return name.size() > 4 && WithoutPtxExtension(name) != name; }

// Sorted as a person reads a listing: letter case aside, then byte by byte
// so that the order is the same on every system.
bool ListingOrder(const std::string& a, const std::string& b) {
  // Two names that are equal once case is folded make both compares false, and then byte order
  // decides. So "apple" sorts before "Banana", and "Brick" sorts before "brick".
  const auto lower = [](unsigned char c) { return std::tolower(c); };
  const bool a_first =
      std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
        return lower(static_cast<unsigned char>(x)) < lower(static_cast<unsigned char>(y));
      });
  const bool b_first =
      std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), [&](char x, char y) {
        return lower(static_cast<unsigned char>(x)) < lower(static_cast<unsigned char>(y));
      });
  if (a_first != b_first) return a_first;
  return a < b;
}

// Every texture the paths name, in the order given, a folder's in listing order.
std::vector<std::string> CollectTextures(const std::vector<std::string>& paths) {
  std::vector<std::string> textures;
  for (const std::string& path : paths) {
    // A missing path stops the whole run. A named file is taken whatever its name. A folder adds
    // only its own .ptx files, without looking into subfolders.
    switch (platform::FindEntry(path)) {
      case platform::EntryKind::kMissing:
        throw Refusal(path + ": no such file or folder");
      case platform::EntryKind::kFile:
        textures.push_back(path);
        break;
      case platform::EntryKind::kFolder: {
        std::vector<std::string> names;
        for (const platform::FolderEntry& entry : platform::ListFolder(path)) {
          if (!entry.is_folder && IsPtxName(entry.name)) names.push_back(entry.name);
        }
        std::sort(names.begin(), names.end(), ListingOrder);
        for (const std::string& name : names) textures.push_back(platform::JoinPath(path, name));
        break;
      }
    }
  }
  // The same file named twice is shown once.
  std::vector<std::string> unique;
  // Duplicates are found by comparing the path text, and the first occurrence keeps its place in
  // the order.
  for (const std::string& texture : textures) {
    if (std::find(unique.begin(), unique.end(), texture) == unique.end()) unique.push_back(texture);
  }
  return unique;
}

bool IsGalleryFile(const std::string& name) {
  if (platform::SameFileName(name, kGalleryPage)) return true;
  return name.size() > 4 && platform::SameFileName(std::string_view(name).substr(name.size() - 4), ".png");
}

// Makes the folder, or checks that it holds nothing but an earlier gallery.
// Returns the names of that gallery's files.
std::vector<std::string> PrepareFolder(const std::string& folder) {
  // A missing folder is created, and a file in its place is refused.
  switch (platform::FindEntry(folder)) {
    case platform::EntryKind::kMissing:
      if (!platform::CreateFolder(folder)) throw Refusal(folder + ": the folder couldn't be made");
      return {};
    case platform::EntryKind::kFile:
      throw Refusal(folder + ": a file, not a folder for the gallery");
    case platform::EntryKind::kFolder:
      break;
  }
  const std::vector<platform::FolderEntry> entries = platform::ListFolder(folder);
  std::vector<std::string> names;
  bool has_page = false;
  for (const platform::FolderEntry& entry : entries) {
    // Any subfolder or non-gallery file refuses the folder, so that no file other than an earlier
    // gallery's page and PNGs is overwritten or deleted later.
    if (entry.is_folder || !IsGalleryFile(entry.name)) {
      throw Refusal(folder + ": holds " + entry.name +
                    ", so it is not a gallery to replace; give another --out");
    }
    if (platform::SameFileName(entry.name, kGalleryPage)) {
      // Only the first 512 bytes are read. PageHtml puts the marker right after the doctype line,
      // well inside that prefix.
      const std::vector<uint8_t> start = ReadInputPrefix(platform::JoinPath(folder, entry.name), 512);
      const std::string_view text(reinterpret_cast<const char*>(start.data()), start.size());
      has_page = text.find(kGalleryMarker) != std::string_view::npos;
    }
    names.push_back(entry.name);
  }
  // An empty folder is accepted. PNGs without a page that carries the marker are refused.
  if (!names.empty() && !has_page) {
    throw Refusal(
        folder +
        ": holds pictures but no gallery page, so it is not a gallery to replace; give another --out");
  }
  return names;
}

// Picture names inside the gallery: the texture's own name where it is
// free, numbered where two textures share one (letter case aside).
class NameBook {
 public:
  // The page's own name is taken first, so no picture can be given it.
  NameBook() { Take(kGalleryPage); }

  // Names are taken case-folded. For textures "Wall.ptx" and "wall.ptx", the first claims
  // "Wall.png" and the second gets "wall~2.png". Since sheets share the book, a stem "wall.levels"
  // asking for ".png" after wall's sheet is named gets "wall.levels~2.png".
  std::string Claim(const std::string& stem, const std::string& ending) {
    for (int n = 1;; ++n) {
      const std::string name = stem + (n == 1 ? "" : "~" + std::to_string(n)) + ending;
      if (Take(name)) return name;
    }
  }

 private:
  bool Take(const std::string& name) {
    std::string folded = name;
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // insert reports false when the folded name is already present, which makes Claim try the next
    // number.
    return taken_.insert(folded).second;
  }
  std::set<std::string> taken_;
};

struct Tile {
  std::string name;  // the texture's file name
  // The header fields stay 0 when the file couldn't be read; TileHtml then leaves out the facts
  // line.
  int64_t width = 0;
  int64_t height = 0;
  int depth = 0;
  int levels = 0;
  std::string picture;  // level 1, empty when it cannot be shown
  std::string sheet;    // every whole level, empty when there is none
  std::vector<std::string> problems;
};

void WritePicture(const std::string& folder, const std::string& name, const LevelPicture& picture) {
  WriteOutput(platform::JoinPath(folder, name),
              EncodePng(picture.width, picture.height, picture.channels, picture.pixels));
}

Tile MakeTile(const std::string& path, const std::string& folder, NameBook& names) {
  Tile tile;
  tile.name = LastComponent(path);
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadInputFile(path);
  } catch (const Refusal& refusal) {
    // The reader's refusal names the path first; the tile names it already.
    tile.problems.push_back(std::string(refusal.what()).substr(path.size() + 2));
    return tile;
  }
  const PtxContents contents = InspectPtx(bytes);
  // The inspection's problems are kept even when both pictures are written, so a tile can show
  // pictures and still be marked bad.
  tile.problems = contents.problems;
  tile.width = contents.header.width;
  tile.height = contents.header.height;
  tile.depth = contents.header.depth;
  tile.levels = contents.header.level_count;
  const std::string stem = WithoutPtxExtension(tile.name);
  // A texture without a whole first level has nothing to show; what is
  // wrong with it is already among its problems, unless this is news. A
  // picture that can't be written is not the texture's fault: that refusal
  // stops the gallery.
  const auto note = [&tile](const Refusal& refusal) {
    if (tile.problems.empty()) tile.problems.push_back(refusal.what());
  };
  std::optional<LevelPicture> level1;
  try {
    level1 = ExtractLevel(bytes, contents, 1);
  } catch (const Refusal& refusal) {
    note(refusal);
    return tile;
  }
  // A name is claimed only once level 1 has been extracted, so textures with nothing to show use
  // up no names.
  tile.picture = names.Claim(stem, ".png");
  WritePicture(folder, tile.picture, *level1);
  std::optional<Sheet> sheet;
  try {
    // The level-1 picture is already written. If the sheet fails, the tile still shows it, with an
    // empty sheet name.
    sheet = ComposeSheet(bytes, contents, SheetBackground::kChecker);
  } catch (const Refusal& refusal) {
    note(refusal);
    return tile;
  }
  tile.sheet = names.Claim(stem, ".levels.png");
  WritePicture(folder, tile.sheet, sheet->picture);
  return tile;
}

// The size a tile shows a texture at: scaled up by the largest power of two
// that fits the tile, or down to fit it.
struct Shown {
  int64_t width;
  int64_t height;
  bool scaled_up;
};

// For example, 300 x 150 is longer than 256 and becomes 256 x 128, not scaled up. For 40 x 20 the
// factor doubles to 4, since 40 * 8 = 320 > 256, giving 160 x 80, scaled up. Taking at least 1 for
// the longer side keeps 0 x 0 from looping.
Shown ShownSize(int64_t width, int64_t height) {
  const int64_t longer = std::max<int64_t>({width, height, 1});
  if (longer > kTileSide) {
    return {std::max<int64_t>(1, width * kTileSide / longer),
            std::max<int64_t>(1, height * kTileSide / longer), false};
  }
  int64_t factor = 1;
  while (longer * factor * 2 <= kTileSide) factor *= 2;
  return {width * factor, height * factor, factor > 1};
}

constexpr const char* kStyle =
    R"(body { font: 14px/1.4 system-ui, sans-serif; margin: 16px; background: #f2f2f2; color: #222; }
h1 { font-size: 20px; margin: 0 0 4px; }
.summary { margin: 0 0 16px; }
.tiles { display: flex; flex-wrap: wrap; gap: 12px; padding: 0; margin: 0; list-style: none; }
.tile { width: 276px; box-sizing: border-box; padding: 9px; background: #fff; border: 1px solid #bbb; border-radius: 4px; }
.tile.bad { border: 3px solid #c00; padding: 7px; }
.view { display: flex; width: 256px; height: 256px; align-items: center; justify-content: center; }
.view img { display: block; background: repeating-conic-gradient(#ccc 0 25%, #999 0 50%) 0 0 / 16px 16px; }
.view img.sharp { image-rendering: crisp-edges; image-rendering: pixelated; }
.none { color: #777; }
.name { margin: 6px 0 0; font-weight: bold; overflow-wrap: anywhere; }
.facts { margin: 2px 0 0; color: #555; }
.mark { display: inline-block; margin: 6px 0 0; padding: 1px 6px; border-radius: 3px; background: #c00; color: #fff; font-weight: bold; }
.problems { margin: 4px 0 0; padding-left: 18px; color: #900; overflow-wrap: anywhere; }
)";

std::string Plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string TileHtml(const Tile& tile, size_t index) {
  // The "bad" class gives a tile with any problem the thick red border.
  std::string html = tile.problems.empty() ? "<li class=\"tile\">\n" : "<li class=\"tile bad\">\n";
  if (!tile.picture.empty()) {
    const Shown shown = ShownSize(tile.width, tile.height);
    std::string img = "<img src=\"" + PercentEncode(tile.picture) + "\" width=\"" +
                      std::to_string(shown.width) + "\" height=\"" + std::to_string(shown.height) + "\"";
    if (shown.scaled_up) img += " class=\"sharp\"";
    // Tiles from index kEagerTiles onward get lazy loading.
    if (index >= kEagerTiles) img += " loading=\"lazy\"";
    img += " alt=\"" + EscapeHtml(tile.name) + "\">";
    html += "<a class=\"view\" href=\"" + PercentEncode(tile.sheet) + "\" title=\"Every level of " +
            EscapeHtml(tile.name) + "\">" + img + "</a>\n";
  } else {
    html += "<div class=\"view none\">nothing to show</div>\n";
  }
  html += "<p class=\"name\">" + EscapeHtml(tile.name) + "</p>\n";
  // Both depth and width are zero only when no header was read, as for a file that couldn't be
  // opened.
  if (tile.depth != 0 || tile.width != 0) {
    html += "<p class=\"facts\">" + std::to_string(tile.width) + " &times; " + std::to_string(tile.height) +
            ", " + std::to_string(tile.depth) + "-bit, " + Plural(tile.levels, "level", "levels") + "</p>\n";
  }
  if (!tile.problems.empty()) {
    html += "<p class=\"mark\">Not consistent</p>\n<ul class=\"problems\">\n";
    for (const std::string& problem : tile.problems) html += "<li>" + EscapeHtml(problem) + "</li>\n";
    html += "</ul>\n";
  }
  html += "</li>\n";
  return html;
}

std::string PageHtml(const std::vector<Tile>& tiles, const std::vector<std::string>& paths) {
  const auto bad =
      std::count_if(tiles.begin(), tiles.end(), [](const Tile& t) { return !t.problems.empty(); });
  std::string from;
  for (const std::string& path : paths) from += (from.empty() ? "" : ", ") + EscapeHtml(path);
  // The marker comes right after the doctype so that PrepareFolder finds it in the first 512 bytes
  // on the next run.
  std::string html = std::string("<!DOCTYPE html>\n") + kGalleryMarker +
                     "\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                     "<title>Textures of " +
                     from + "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body>\n" +
                     "<h1>Textures of " + from + "</h1>\n<p class=\"summary\">" +
                     Plural(static_cast<int64_t>(tiles.size()), "texture", "textures") + ", " +
                     std::to_string(bad) + " with problems, from " + from +
                     ". A texture opens the sheet of all its levels.</p>\n<ul class=\"tiles\">\n";
  for (size_t i = 0; i < tiles.size(); ++i) html += TileHtml(tiles[i], i);
  html += "</ul>\n</body>\n</html>\n";
  return html;
}

}  // namespace

// Five ASCII characters are replaced with entities, so text is safe both in element content and
// inside quoted attributes. Bytes of 0x80 and above are checked as UTF-8.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&#39;";
          break;
        default:
          out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // A whole UTF-8 sequence (shortest form, no surrogates) is copied; any
    // other byte becomes U+FFFD.
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    bool whole = length != 0 && c < 0xF5 && i + length <= text.size();
    // The lead byte's payload bits are kept: 0x1F for 2 bytes, 0x0F for 3 and 0x07 for 4.
    uint32_t code = whole ? c & (0x7Fu >> length) : 0;
    for (size_t k = 1; whole && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      whole = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3Fu);
    }
    if (whole) {
      // Two-byte sequences need no range check, since a lead of at least C2 rules out overlong
      // forms. For example, E0 80 80 decodes to 0, below 0x800, and is rejected.
      whole = (length == 3 && code >= 0x800 && (code < 0xD800 || code > 0xDFFF)) ||
              (length == 4 && code >= 0x10000 && code <= 0x10FFFF) || length == 2;
    }
    if (whole) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is consumed, so each following byte is judged afresh. In E0 80 80, each 80
      // becomes its own U+FFFD as well.
      ++i;
    }
  }
  return out;
}

// Each byte other than ASCII letters, digits and "-._~" becomes %XX in upper-case hex. For
// example, "my wall.png" becomes "my%20wall.png", and each UTF-8 byte is encoded separately.
std::string PercentEncode(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    // The c < 0x80 test keeps locale-dependent isalnum from letting high bytes through.
    if (std::isalnum(c) && c < 0x80) {
      out += ch;
    } else if (c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool MakeGallery(const GalleryRequest& request, std::ostream& out, std::ostream& err) {
  const std::vector<std::string> textures = CollectTextures(request.paths);
  std::string folder = request.folder;
  // With no folder given, request.paths must not be empty, since front() is taken. A folder as the
  // first path gives "<folder>/gallery", "textures/wall.ptx" gives "textures/gallery", and
  // "wall.ptx" alone gives "gallery".
  if (folder.empty()) {
    const std::string& first = request.paths.front();
    const std::string beside =
        platform::FindEntry(first) == platform::EntryKind::kFolder ? first : FolderOf(first);
    folder = beside.empty() ? std::string("gallery") : platform::JoinPath(beside, "gallery");
  }
  // The folder is checked before any picture is written, so a refusal here leaves nothing changed.
  const std::vector<std::string> earlier = PrepareFolder(folder);

  NameBook names;
  std::vector<Tile> tiles;
  tiles.reserve(textures.size());
  for (const std::string& texture : textures) {
    try {
      tiles.push_back(MakeTile(texture, folder, names));
    } catch (const std::bad_alloc&) {
      Tile tile;
      tile.name = LastComponent(texture);
      tile.problems.push_back("Memory couldn't be allocated");
      tiles.push_back(tile);
    }
  }
  const std::string page = PageHtml(tiles, request.paths);
  WriteOutput(platform::JoinPath(folder, kGalleryPage),
              std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(page.data()), page.size()));

  // What the earlier gallery had and this one has not.
  std::set<std::string> kept = {kGalleryPage};
  // Files the new gallery reused have already been overwritten. Only those it didn't reuse are
  // deleted, and only after the new page exists.
  for (const Tile& tile : tiles) kept.insert({tile.picture, tile.sheet});
  for (const std::string& name : earlier) {
    if (!kept.count(name)) platform::DeleteFileForced(platform::JoinPath(folder, name));
  }

  size_t bad = 0;
  for (const Tile& tile : tiles) {
    if (tile.problems.empty()) continue;
    ++bad;
    // Each bad tile is named on the error stream, and the result is true only when none is bad.
    err << "ptxtool: " << tile.name << ": not consistent\n";
  }
  out << "Gallery of " << Plural(static_cast<int64_t>(tiles.size()), "texture", "textures") << " (" << bad
      << " with problems): open " << platform::JoinPath(folder, kGalleryPage) << '\n';
  return bad == 0;
}

}  // namespace ptxtool
