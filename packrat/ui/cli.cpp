/*
 * Runs the command-line front end: the argument vector picks one command, whose result becomes the
 * exit status. list, extract, build and diff each run inside RunExplorer, which turns an
 * ArchiveError or allocation failure into one line on the error stream and a refusal status.
 * unpack and pack go through each named file in turn, reporting progress and errors through a
 * ConsoleReporter over the same two streams. Status 0 means success, 1 a failure or difference,
 * and 2 a usage error or a diff whose inputs could not be read.
 */
#include "packrat/ui/cli.h"

#include <new>
#include <ostream>

#include "packrat/archive/error.h"
#include "packrat/ui/commands.h"
#include "packrat/ui/explorer.h"
#include "platform/interrupt.h"
#include "printable.h"
#include "roadfire_version.h"

namespace packrat {

namespace {

// Printed to the output stream with status 0 when help is asked for, and to the error stream with
// status 2 for any argument list no command accepts.
constexpr const char* kUsage =
    "Usage: packrat-cli unpack FILE.crp...      expand each archive into FILE.drp beside it\n"
    "       packrat-cli pack FILE.drp...        compress each image into FILE.crp beside it\n"
    "       packrat-cli list [--json] FILE      show what an archive holds\n"
    "       packrat-cli extract FILE [FOLDER]   take an archive apart into a folder\n"
    "       packrat-cli build FOLDER OUTPUT     put an extracted folder back together\n"
    "       packrat-cli diff A B                show what differs between two archives\n"
    "       packrat-cli --help                  show this text\n"
    "unpack and pack: the output name replaces the third character from the end of\n"
    "the input name (d for unpack, c for pack); an existing output file is replaced.\n"
    "list: FILE is a .crp (compressed or stored) or a .drp. Prints every article\n"
    "with its parts and every entry (id and param in hexadecimal, tag, length,\n"
    "CRC-32), then a summary line; with --json, one JSON document shaped like\n"
    "archive.json.\n"
    "extract: writes FOLDER/archive.json, the manifest, and one file per chunk with\n"
    "its bytes. FOLDER defaults to FILE without its extension and must not exist or\n"
    "be empty. The files go into FOLDER.extracting-XXXXXX beside it first, which\n"
    "takes FOLDER's name at the end; such a folder left by a killed run can go.\n"
    "build: reads FOLDER/archive.json and the chunk files it names (edit them\n"
    "freely: reorder, add or remove chunks, change their lengths) and writes OUTPUT,\n"
    "compressed when it ends in .crp, a bare image when it ends in .drp. Anything\n"
    "wrong is refused with one line saying what and where, and nothing is written.\n"
    "diff: A and B are each an archive (.crp or .drp) or an extracted folder. One\n"
    "line per difference; exit status 0 when they hold the same, 1 when they\n"
    "differ, 2 when either couldn't be read.\n"
    "\n"
    "Roadfire tools " ROADFIRE_VERSION_STRING ", under the MIT licence (see LICENSE).\n";

class ConsoleReporter final : public CommandReporter {
 public:
  ConsoleReporter(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  // Each line is flushed at once, so progress shows while a long batch is still running.
  void ShowStatus(const std::string& text) override { out_ << text << '\n' << std::flush; }
  void ShowError(const std::string& text) override { err_ << text << '\n' << std::flush; }

 private:
  std::ostream& out_;
  std::ostream& err_;
};

// One explorer command: its status, or `refused` and one line on standard
// error when it is refused or interrupted.
template <typename Command>
int RunExplorer(std::ostream& err, Command command, int refused = 1) {
  try {
    // Only ArchiveError and std::bad_alloc are caught; any other exception leaves this function.
    return command();
  } catch (const ArchiveError& error) {
    // When an interrupt has been signalled, the interrupted text replaces the error's own message.
    err << (platform::Interrupted() ? kInterruptedText : error.what()) << '\n' << std::flush;
  } catch (const std::bad_alloc&) {
    err << texts::kNoMemory << '\n' << std::flush;
  }
  // Reached only after one of the catches above has written its line.
  return refused;
}

}  // namespace

int RunPackratCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  // Help only when it is the sole argument; --help followed by anything else falls through to the
  // usage error.
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    out << kUsage;
    return 0;
  }
  const std::size_t count = arguments.size();
  // An empty argument list gives an empty command, which matches nothing and ends in the usage
  // error.
  const std::string command = count == 0 ? "" : arguments[0];
  // Accepts list FILE and list --json FILE; a lone list --json is refused rather than read as a
  // file named --json. The file is the last argument in both forms, and three arguments mean JSON
  // output.
  if (command == "list" &&
      ((count == 2 && arguments[1] != "--json") || (count == 3 && arguments[1] == "--json"))) {
    return RunExplorer(err, [&] {
      ListArchive(arguments.back(), count == 3, out);
      return 0;
    });
  }
  if (command == "extract" && (count == 2 || count == 3)) {
    return RunExplorer(err, [&] {
      const std::string folder = count == 3 ? arguments[2] : DefaultExtractFolder(arguments[1]);
      const std::size_t chunks = ExtractArchive(arguments[1], folder);
      // A count of 1 is reported as chunk, any other count, zero included, as chunks.
      out << "Extracted " << chunks << (chunks == 1 ? " chunk" : " chunks") << " into " << Printable(folder)
          << '\n';
      return 0;
    });
  }
  if (command == "build" && count == 3) {
    return RunExplorer(err, [&] {
      const std::size_t chunks = BuildArchive(arguments[1], arguments[2]);
      out << "Built " << Printable(arguments[2]) << " from " << chunks << (chunks == 1 ? " chunk" : " chunks")
          << '\n';
      return 0;
    });
  }
  if (command == "diff" && count == 3) {
    // diff's own status passes through; a refusal gives 2 so an unreadable input is told apart
    // from a difference, which is 1.
    return RunExplorer(
        err, [&] { return DiffArchives(arguments[1], arguments[2], out); }, 2);
  }
  // Also reached by a known command with the wrong argument count, such as build with one
  // argument, and by unpack or pack with no files.
  if (count < 2 || (command != "unpack" && command != "pack")) {
    err << kUsage;
    return 2;
  }
  const bool unpack = command == "unpack";
  ConsoleReporter reporter(out, err);
  bool all_ok = true;
  for (size_t i = 1; i < arguments.size(); ++i) {
    // An interrupt leaves the files not yet begun alone.
    if (platform::Interrupted()) return 1;
    // ok is computed before it is combined with all_ok, so a failed file never stops later files
    // from being processed.
    const bool ok = unpack ? UnpackArchive(arguments[i], reporter) : PackArchive(arguments[i], reporter);
    all_ok = all_ok && ok;
  }
  // One failed file is enough for status 1, even when every other file succeeded.
  return all_ok ? 0 : 1;
}

}  // namespace packrat
