// A page that shows a whole set of textures at once: plain HTML and CSS that
// any browser opens from disk, one tile per texture, each opening the sheet
// of all its levels.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ptxtool {

inline constexpr const char* kGalleryPage = "index.html";
// The page's first comment: an earlier gallery is known by it, and only a
// folder that holds one (or nothing) is ever emptied by the next run.
inline constexpr const char* kGalleryMarker = "<!-- ptxtool gallery: made and replaced by ptxtool -->";

struct GalleryRequest {
  std::vector<std::string> paths;  // PTX files and folders (their .ptx files)
  std::string folder;              // empty: "gallery" in the first folder given, or beside the first file
};

// Writes the page and its pictures into the folder, replacing an earlier
// gallery there, and says on `out` where to open it. True when every
// texture is consistent. Refuses (Refusal) a path that is not there, a
// folder that holds anything but an earlier gallery, and a write that fails.
bool MakeGallery(const GalleryRequest& request, std::ostream& out, std::ostream& err);

// Text for HTML: & < > " ' as character references, bytes that are not
// UTF-8 as U+FFFD.
std::string EscapeHtml(std::string_view text);

// A file name as a relative link: every byte outside letters, digits and
// - . _ ~ as %XX.
std::string PercentEncode(std::string_view name);

}  // namespace ptxtool
