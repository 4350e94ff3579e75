/*
 * Builds the paths and quoted parameter strings for two helper programs in a sub-folder of the
 * program folder, and runs them through Converter. MergeAlpha hands one bitmap, alpha and TGA path
 * to the first tool. EncodePtx then passes the TGA name to the second tool and reports the PTX
 * name on screen. Each run starts in the tool's own folder, and its messages are shown afterwards.
 */
#include "skinferry/conversion.h"

#include "platform/platform.h"

namespace skinferry {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The tool's folder with a separator at its end: the folder it runs in.
std::string FolderOf(const std::string& program_path) {
  // With no separator the position is npos, and npos + 1 wraps to 0, so the result is an empty
  // folder.
  return program_path.substr(0, platform::LastPathSeparator(program_path) + 1);
}

}  // namespace

// The two literals spell the sub-folder differently; names are matched
// ignoring letter case on every system, so both find the same folder.
std::string AlphawedPath(const std::string& program_folder) {
  return platform::JoinPath(platform::JoinPath(program_folder, "needed_Exes"), "alphawed.exe");
}

std::string MipmillPath(const std::string& program_folder) {
  return platform::JoinPath(platform::JoinPath(program_folder, "needed_exes"), "MIPMILL.exe");
}

std::string MergeAlphaParameters(const std::string& bmp_path, const std::string& alpha_path,
                                 const std::string& tga_path) {
  return Quoted(bmp_path) + " " + Quoted(alpha_path) + " " + Quoted(tga_path);
}

std::string EncodePtxParameters(const std::string& tga_name, const std::string& output_folder) {
  const std::string quoted_tga = Quoted(platform::JoinPath(output_folder, tga_name));
  // "name-N.tga" asks mipmill for option -N; any non-digit N counts as 0.
  const size_t length = tga_name.size();
  // Example: "skin-3.tga" (length 10) has '-' at index 4 and '3' at index 5, giving -3
  // "folder/skin-3.tga"; "skin-x.tga" gives -0. The last four characters are not checked.
  if (length >= 6 && tga_name[length - 6] == '-') {
    const char level = tga_name[length - 5];
    const int value = (level >= '0' && level <= '9') ? level - '0' : 0;
    return "-" + std::to_string(value) + " " + quoted_tga;
  }
  return quoted_tga;
}

std::string PtxNameFor(const std::string& tga_name) {
  // Drops the last four characters whatever they are, so "car.tga" becomes "car.ptx"; a shorter
  // name gives ".ptx".
  return tga_name.substr(0, tga_name.size() >= 4 ? tga_name.size() - 4 : 0) + ".ptx";
}

std::string AlphaArgument(const std::string& work_folder, const std::string& alpha_name) {
  // The no-alpha entry passes alphawed's marker instead of a path in the work folder.
  if (alpha_name == kNoAlphaImage) return std::string(kAlphawedNoAlphaMarker);
  return platform::JoinPath(work_folder, alpha_name);
}

bool Converter::MergeAlpha(const std::string& bmp_path, const std::string& alpha_path,
                           const std::string& tga_path) {
  const std::string program = AlphawedPath(program_folder_);
  std::string messages;
  const bool started = host_.StartAndWait(program, MergeAlphaParameters(bmp_path, alpha_path, tga_path),
                                          FolderOf(program), messages);
  screen_.ShowToolMessages(messages);
  // StartAndWait's result is returned, and the messages are shown in either case.
  return started;
}

std::string Converter::EncodePtx(const std::string& tga_name, const std::string& output_folder) {
  const std::string program = MipmillPath(program_folder_);
  std::string messages;
  // The PTX name comes from the TGA name alone, so it is shown and returned whatever StartAndWait
  // reports.
  host_.StartAndWait(program, EncodePtxParameters(tga_name, output_folder), FolderOf(program), messages);
  screen_.ShowToolMessages(messages);
  std::string ptx_name = PtxNameFor(tga_name);
  screen_.ShowField(Field::kPtx, ptx_name);
  return ptx_name;
}

}  // namespace skinferry
