// The explorer on what a user's disk may really hold: hand-made manifests
// with every kind of mistake, names that lead to devices and pipes, runs
// stopped part way, and the comparison of two archives.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_in_process.h"
#include "common/archive_builder.h"
#include "packrat/archive/codec.h"
#include "packrat/ui/cli.h"
#include "packrat/ui/disk_files.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "common/run_program.h"
#endif

namespace packrat {
namespace {

using Json = nlohmann::json;
using testing_support::Bytes;
using testing_support::FolderListing;
using testing_support::MakeArchive;
using testing_support::MakeArticle;
using testing_support::MakeChunk;
using testing_support::ReadFileBytes;
using testing_support::ReadWholeFile;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using testing_support::WriteWholeFile;

// Byte i is (i * 7 + seed) cut to its low eight bits, so seed 1 gives 1, 8, 15 and so on, and at i
// = 37 the value 260 wraps to 4. Another seed shifts every byte, so chunks of equal length still
// differ.
Bytes Pattern(std::size_t length, int seed) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(seed));
  return bytes;
}

// Header word 2. Article 0 has param 3 and holds part 0x10 (tag 1, 40 bytes) and part 0x11 (tag 2,
// 9 bytes, param 5). Article 1 has param 4 and holds part 0x20 (tag 3, 100 bytes). The one entry
// is 0x30 (tag 4, 17 bytes). Every expected diff line below and the 50-byte limit further down
// rest on these values.
Archive TwoArticles() {
  return MakeArchive(
      2,
      {MakeArticle({MakeChunk(0x10, 1, Pattern(40, 1)), MakeChunk(0x11, 2, Pattern(9, 2), 5)}, 3),
       MakeArticle({MakeChunk(0x20, 3, Pattern(100, 3))}, 4)},
      {MakeChunk(0x30, 4, Pattern(17, 4))});
}

void WriteCrp(const Archive& archive, const std::string& file) {
  ArchiveCodec(DiskFiles()).WriteCrp(archive, file);
}

// ---- Comparing -------------------------------------------------------------

struct DiffCase {
  const char* name;
  std::function<void(Archive&)> change;  // applied to the second archive
  std::string expected;                  // every line diff prints
};

// For each change a row gives the exact output, one line per difference. Numbers other than tags
// and lengths are printed as eight hexadecimal digits, and each part is named by its index and by
// the first archive's id.
const DiffCase kDiffCases[] = {
    {"the same", [](Archive&) {}, ""},
    {"header word", [](Archive& a) { a.header_word = 0xABC; }, "header word: 0x00000002 -> 0x00000abc\n"},
    {"article param", [](Archive& a) { (*a.articles)[1].param = 9; },
     "article 1: param 0x00000004 -> 0x00000009\n"},
    {"article added",
     [](Archive& a) {
       // Each row that adds or removes changes the list and its count together, so the written
       // archive says three articles.
       a.articles->push_back(MakeArticle({MakeChunk(1, 1, {})}, 6));
       a.article_count = 3;
     },
     "article 2: added (param 0x00000006, 1 part)\n"},
    {"article removed",
     [](Archive& a) {
       a.articles->pop_back();
       a.article_count = 1;
     },
     "article 1: removed (param 0x00000004, 1 part)\n"},
    {"part length", [](Archive& a) { (*(*a.articles)[0].parts)[1] = MakeChunk(0x11, 2, Pattern(10, 2), 5); },
     "article 0 part 1 (id 0x00000011): length 9 -> 10\n"},
    {"part bytes", [](Archive& a) { (*(*(*a.articles)[0].parts)[0].data)[33] ^= 1; },
     "article 0 part 0 (id 0x00000010): bytes differ from offset 33\n"},
    {"part descriptors",
     [](Archive& a) {
       // Three fields changed at once still give a single line. It names the part by its old id
       // and lists id, tag and param in that order.
       Chunk& part = (*(*a.articles)[1].parts)[0];
       part.id = 0x21;
       part.tag = 7;
       part.param = 1;
     },
     "article 1 part 0 (id 0x00000020): id 0x00000020 -> 0x00000021, tag 3 -> 7, param 0x00000000 -> "
     "0x00000001\n"},
    {"part added",
     [](Archive& a) {
       (*a.articles)[1].parts->push_back(MakeChunk(0x22, 0, Pattern(3, 9)));
       (*a.articles)[1].part_count = 2;
     },
     "article 1 part 1: added (id 0x00000022, param 0x00000000, tag 0, length 3)\n"},
    {"entry removed and header word",
     [](Archive& a) {
       // This row has two differences, and the header word line comes before the entry line.
       a.entries->clear();
       a.entry_count = 0;
       a.header_word = 3;
     },
     "header word: 0x00000002 -> 0x00000003\nentry 0: removed (id 0x00000030, param 0x00000000, tag 4, "
     "length 17)\n"},
};

TEST(ArchiveDiff, OneLinePerDifferenceBetweenArchivesAndFolders) {
  // Every row is compared against three forms of the same changed archive.
  for (const DiffCase& row : kDiffCases) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    // Both sides start from their own TwoArticles, so only row.change sets them apart.
    Archive changed = TwoArticles();
    row.change(changed);
    WriteCrp(TwoArticles(), dir.file("a.crp"));
    WriteCrp(changed, dir.file("b.crp"));
    // The same changed model is written as a bare image, to be compared against the compressed
    // first side.
    ArchiveCodec(DiskFiles()).WriteDrp(changed, dir.file("b.drp"));
    // The folder side comes from extracting b.crp, so all three second sides hold the same
    // archive.
    ASSERT_EQ(Cli({"extract", dir.file("b.crp"), dir.file("b")}).exit_code, 0);
    // Every kind of side: compressed, bare image, extracted folder.
    for (const char* second : {"b.crp", "b.drp", "b"}) {
      SCOPED_TRACE(second);
      const CliResult result = Cli({"diff", dir.file("a.crp"), dir.file(second)});
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.out, row.expected);
      // Status 1 means the archives differ and 0 means they match; status 2 is kept for failures,
      // as the next test shows.
      EXPECT_EQ(result.exit_code, row.expected.empty() ? 0 : 1);
    }
  }
}

TEST(ArchiveDiff, SeesAnEditedChunkFileAndFailsWithStatusTwo) {
  TempDir dir;
  WriteCrp(TwoArticles(), dir.file("a.crp"));
  ASSERT_EQ(Cli({"extract", dir.file("a.crp"), dir.file("a")}).exit_code, 0);
  // This is the extracted file of entry 0; its name carries index 00 and id 0x30.
  Bytes bytes = ReadFileBytes(dir.file("a/entries/00-00000030.bin"));
  // Flipping the top bit of the first byte changes the content but not the length, so diff must
  // report offset 0 rather than a length change.
  bytes[0] ^= 0x80;
  WriteFileBytes(dir.file("a/entries/00-00000030.bin"), bytes);
  const CliResult edited = Cli({"diff", dir.file("a"), dir.file("a.crp")});
  EXPECT_EQ(edited.out, "entry 0 (id 0x00000030): bytes differ from offset 0\n");
  EXPECT_EQ(edited.exit_code, 1);

  // A side that can't be opened is a failure, not a difference: status 2, with nothing on standard
  // output.
  const CliResult missing = Cli({"diff", dir.file("a.crp"), dir.file("none.crp")});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "File " + dir.file("none.crp") + " couldn't be opened: no such file or folder\n");
}

#ifdef _WIN32
// Windows names devices in every folder (NUL, CON, COM1): such a name is
// refused as what it is, never read, whether given or named by a manifest.
// (Pipes, FIFOs and links to devices are the POSIX side's cases below.)
TEST(ExplorerHostileInput, WindowsDeviceNamesAreNotFiles) {
  TempDir dir;
  // NUL given as the archive is refused before anything is read from it.
  const CliResult listed = Cli({"list", "NUL"});
  EXPECT_EQ(listed.exit_code, 1);
  EXPECT_EQ(listed.err,
            "File NUL couldn't be opened: it is not a regular file but a device, a pipe or a socket\n");

  WriteCrp(TwoArticles(), dir.file("a.crp"));
  ASSERT_EQ(Cli({"extract", dir.file("a.crp"), dir.file("a")}).exit_code, 0);
  Json manifest = Json::parse(ReadWholeFile(dir.file("a/archive.json")));
  // The manifest points an entry at the device, so build must refuse it with the key's path in the
  // message and leave no b.crp behind.
  manifest["entries"][0]["file"] = "NUL";
  WriteWholeFile(dir.file("a/archive.json"), manifest.dump());
  const CliResult built = Cli({"build", dir.file("a"), dir.file("b.crp")});
  EXPECT_EQ(built.exit_code, 1);
  EXPECT_NE(built.err.find("entries[0].file: NUL is not a regular file but a device, a pipe or a socket\n"),
            std::string::npos)
      << built.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("b.crp")));
}
#endif

#ifndef _WIN32
// The rows below run the program as its own process, since they need signals, size limits, a time
// limit and a user without privileges.
const std::string kCli = std::string(ROADFIRE_BIN_DIR) + "/packrat-cli";

// ---- Hostile manifests and special files -----------------------------------

// One article of one part, in a file "a.bin", written on one line so that
// columns are easy to count.
const std::string kManifest =
    R"({"format":"crp-folder","version":1,"header_word":"0x0","articles":[{"param":0,"parts":[{"id":1,"tag":2,"param":3,"file":"a.bin"}]}],"entries":[]})";

// Replaces the first occurrence of from in the one-line manifest. Every from used below occurs in
// it, since std::string::replace at npos would throw std::out_of_range.
std::string Edited(const std::string& from, const std::string& to) {
  std::string text = kManifest;
  text.replace(text.find(from), from.size(), to);
  return text;
}

struct Hostile {
  const char* name;
  std::vector<std::string> command;  // FOLDER stands for the folder, OUT for the output
  std::function<void(const std::string& folder)> make;
  std::string expected;  // the line on standard error, FOLDER standing for the folder
};

// Writes the text without parsing it, so malformed JSON reaches the program exactly as written.
std::function<void(const std::string&)> Text(const std::string& text) {
  return [text](const std::string& folder) { WriteWholeFile(folder + "/archive.json", text); };
}

// Starts from the valid manifest, then puts a FIFO at name. The old file is removed first because
// mkfifo fails on a name that already exists. Opening a FIFO for reading can wait for a writer
// indefinitely, which is why these runs get a time limit.
std::function<void(const std::string&)> Fifo(const std::string& name) {
  return [name](const std::string& folder) {
    WriteWholeFile(folder + "/archive.json", kManifest);
    std::filesystem::remove(folder + "/" + name);
    ASSERT_EQ(mkfifo((folder + "/" + name).c_str(), 0600), 0);
  };
}

// Starts from the valid manifest, then makes name a link to /dev/zero, which never reaches an end
// when read.
std::function<void(const std::string&)> LinkToZero(const std::string& name) {
  return [name](const std::string& folder) {
    WriteWholeFile(folder + "/archive.json", kManifest);
    std::filesystem::remove(folder + "/" + name);
    std::filesystem::create_symlink("/dev/zero", folder + "/" + name);
  };
}

const std::string kNotAFile = "it is not a regular file but a device, a pipe or a socket";

// Columns count from 1 along the single manifest line. 120 characters precede the opening quote of
// "a.bin", so refusals of that value point at column 121. The header word's value starts at column
// 50, and the second "tag" in the duplicate row starts at column 104.
std::vector<Hostile> HostileCases() {
  const std::vector<std::string> build = {"build", "FOLDER", "OUT"};
  // An encoding error points at its byte rather than at its string: in the code page row the first
  // bad byte follows the quote, hence column 122. A cut text is reported where it ends, at its
  // 60th character, or at the 67th for the text cut just after the first [.
  return {
      {"chunk file is a FIFO", build, Fifo("a.bin"),
       "archive.json: line 1, column 121: articles[0].parts[0].file: a.bin is not a regular file but a "
       "device, a "
       "pipe or a socket"},
      {"manifest is a FIFO", build, Fifo("archive.json"),
       "File FOLDER/archive.json couldn't be opened: " + kNotAFile},
      {"manifest linked to /dev/zero", build, LinkToZero("archive.json"),
       "File FOLDER/archive.json couldn't be opened: " + kNotAFile},
      {"chunk file linked to /dev/zero", build, LinkToZero("a.bin"),
       "archive.json: line 1, column 121: articles[0].parts[0].file: a.bin is a link, which could lead out "
       "of the "
       "folder"},
      {"archive to list is /dev/zero",
       {"list", "/dev/zero"},
       Text(kManifest),
       "File /dev/zero couldn't be opened: " + kNotAFile},
      {"archive to extract is a FIFO",
       {"extract", "FOLDER/a.bin", "FOLDER/x"},
       Fifo("a.bin"),
       "File FOLDER/a.bin couldn't be opened: " + kNotAFile},
      {"archive to compare is a FIFO",
       {"diff", "FOLDER/a.bin", "FOLDER"},
       Fifo("a.bin"),
       "File FOLDER/a.bin couldn't be opened: " + kNotAFile},
      {"archive to unpack is a FIFO",
       {"unpack", "FOLDER/a.crp"},
       Fifo("a.crp"),
       "File FOLDER/a.crp couldn't be opened: " + kNotAFile},
      {"huge manifest", build,
       [](const std::string& folder) {
         WriteWholeFile(folder + "/archive.json", kManifest);
         // This makes the manifest one byte past 64 MiB, the size the message names.
         std::filesystem::resize_file(folder + "/archive.json", (std::uintmax_t{64} << 20) + 1);
       },
       "File FOLDER/archive.json is larger than 64 MiB, far more than any manifest"},
      {"second articles key", build, Text(Edited(R"("entries":[])", R"("entries":[],"articles":[])")),
       "archive.json: line 1, column 146: the key \"articles\" appears twice in one object"},
      {"duplicate key in a chunk", build, Text(Edited(R"("tag":2,)", R"("tag":2,"tag":3,)")),
       "archive.json: line 1, column 104: articles[0].parts[0]: the key \"tag\" appears twice in one object"},
      {"number beyond a double", build, Text(Edited(R"("0x0")", "1e999")),
       "archive.json: line 1, column 50: 1e999 is far too large a number"},
      {"integer of 401 digits", build, Text(Edited(R"("0x0")", std::string(401, '9'))),
       "archive.json: line 1, column 50: 9999999999999999999999999999999999999999... (401 characters) is far "
       "too "
       "large a number"},
      {"integer past 64 bits", build, Text(Edited(R"("id":1)", R"("id":184467440737095516160)")),
       "archive.json: line 1, column 94: articles[0].parts[0].id: 184467440737095516160 is not "
       "0..4294967295"},
      {"fraction", build, Text(Edited(R"("param":3)", R"("param":253.5)")),
       "archive.json: line 1, column 112: articles[0].parts[0].param: 253.5 is not a whole number"},
      {"NUL in a file name", build, Text(Edited(R"("a.bin")", R"("a.bin\u0000.txt")")),
       "archive.json: line 1, column 121: articles[0].parts[0].file: a.bin\\x00.txt holds a control "
       "character, "
       "which no file name may hold"},
      {"line break in a key", build, Text(Edited(R"("entries")", R"("ent\nries")")),
       "archive.json: line 1, column 133: ent\\nries: unknown key"},
      {"comment", build, Text(Edited(R"("version":1,)", "\n  // the version\n  \"version\":1,")),
       "archive.json: line 2, column 3: comments are not allowed in archive.json"},
      {"comma before a bracket", build, Text(Edited(R"(}]}],)", R"(},]}],)")),
       "archive.json: line 1, column 130: a comma before ] is not allowed; remove it"},
      {"saved as UTF-16", build,
       [](const std::string& folder) {
         // The text starts with a little-endian byte order mark, and then each character is
         // followed by a zero byte.
         std::string wide = "\xFF\xFE";
         for (const char c : kManifest) wide += std::string{c, '\0'};
         WriteWholeFile(folder + "/archive.json", wide);
       },
       "archive.json: line 1, column 1: the text is UTF-16 or binary; save archive.json as UTF-8"},
      {"saved in another code page", build, Text(Edited(R"("a.bin")", "\"\xE9t\xE9.bin\"")),
       "archive.json: line 1, column 122: the text is not UTF-8; save archive.json as UTF-8"},
      {"single quotes", build, Text(Edited(R"("a.bin")", "'a.bin'")),
       "archive.json: line 1, column 121: strings are written in double quotes, not single ones"},
      {"document cut short in a string", build, Text(kManifest.substr(0, 60)),
       "archive.json: line 1, column 60: a string has no closing quote"},
      {"document cut short", build, Text(kManifest.substr(0, kManifest.find('[') + 1)),
       "archive.json: line 1, column 67: the file ends before the document does; a } or ] may be missing"},
  };
}

// Replaces every FOLDER and then every OUT. Each search resumes after the inserted text, so the
// inserted text is not searched again for the same placeholder.
std::string Substituted(std::string text, const std::string& folder, const std::string& out) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"FOLDER", folder}, {"OUT", out}}) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return text;
}

TEST(ExplorerHostileInput, RefusedAtOnceWithOneLineAndNothingWritten) {
  for (const Hostile& row : HostileCases()) {
    SCOPED_TRACE(row.name);
    // Each row gets its own temporary folder, with a 20-byte a.bin that serves as the chunk file
    // for rows that don't replace it.
    TempDir dir;
    const std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    WriteFileBytes(folder + "/a.bin", Pattern(20, 1));
    row.make(folder);
    // The listing is taken after make, so anything the run adds, such as out.crp, fails the last
    // check.
    const auto listing = FolderListing(dir.path());
    std::vector<std::string> arguments;
    for (const std::string& argument : row.command)
      arguments.push_back(Substituted(argument, folder, dir.file("out.crp")));
    // A hang fails here instead of stopping the suite.
    testing_support::ProgramRun run{kCli, arguments, ""};
    // A run still going after 20 seconds comes back with exit code -1, which the next line
    // catches.
    run.seconds = 20;
    const testing_support::ProgramResult result = testing_support::RunProgram(run);
    ASSERT_NE(result.exit_code, -1) << "still running after 20 s";
    // diff fails with status 2, as in the comparison tests above; every other command fails with
    // 1.
    EXPECT_EQ(result.exit_code, row.command[0] == "diff" ? 2 : 1);
    // Only unpack reports its progress.
    EXPECT_EQ(result.out, row.command[0] == "unpack" ? "Decompressing CRP...\n" : "");
    // OUT becomes nothing in the expected line, since no expected message names the output.
    EXPECT_EQ(result.err, Substituted(row.expected, folder, "") + "\n");
    EXPECT_EQ(FolderListing(dir.path()), listing);
  }
}

// ---- The system's reasons -----------------------------------------------------

// Refusals the system causes carry its reason. Each row runs the program as
// a user without privileges (even when the tests run as root), some with a
// limit on the size of any file it writes, standing in for a full disk.
TEST(ExplorerSystemReasons, RefusalsSayWhyTheSystemRefused) {
  namespace fs = std::filesystem;
  // A row's limit on the size of any written file, in bytes; RLIM_INFINITY means no limit.
  struct Row {
    const char* name;
    std::function<void(const std::string& dir)> make;
    std::vector<std::string> command;  // FOLDER stands for the folder
    rlim_t file_size_limit;
    std::string expected;
  };
  // Readable by everyone, with no write and no execute.
  const auto readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  // Every permission for the owner; read and enter for group and others.
  const auto open_folder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
  // In the two disk-full rows the limit is 50 bytes. During extraction the 40- and 9-byte parts of
  // article 0 fit under it, and the 100-byte part of article 1 is the first that doesn't, so it is
  // the file the message names.
  const Row rows[] = {
      {"chunk file unreadable",
       [](const std::string& dir) {
         // With no permission bits left, the unprivileged run can't open this chunk file, and the
         // refusal names its place in the manifest the program wrote.
         fs::permissions(dir + "/game/entries/00-00000030.bin", fs::perms::none);
       },
       {"build", "FOLDER/game", "FOLDER/out/new.crp"},
       RLIM_INFINITY,
       "archive.json: line 15, column 60: entries[0].file: entries/00-00000030.bin couldn't be read: "
       "permission denied"},
      {"manifest unreadable",
       [](const std::string& dir) { fs::permissions(dir + "/game/archive.json", fs::perms::none); },
       {"build", "FOLDER/game", "FOLDER/out/new.crp"},
       RLIM_INFINITY,
       "File FOLDER/game/archive.json couldn't be opened: permission denied"},
      {"archive unreadable",
       [](const std::string& dir) { fs::permissions(dir + "/game.crp", fs::perms::none); },
       {"list", "FOLDER/game.crp"},
       RLIM_INFINITY,
       "File FOLDER/game.crp couldn't be opened: permission denied"},
      {"output folder read-only",
       [&](const std::string& dir) {
         // The out folder can be read and entered by all but written by none, so new.crp can't be
         // created there.
         fs::permissions(dir + "/out", readable | fs::perms::owner_exec | fs::perms::others_exec);
       },
       {"build", "FOLDER/game", "FOLDER/out/new.crp"},
       RLIM_INFINITY,
       "File FOLDER/out/new.crp couldn't be written: permission denied"},
      {"disk full while building",
       [](const std::string&) {},
       {"build", "FOLDER/game", "FOLDER/out/new.crp"},
       50,
       "File FOLDER/out/new.crp couldn't be written: file too large for this system"},
      {"disk full while extracting",
       [](const std::string&) {},
       {"extract", "FOLDER/game.crp", "FOLDER/out/game"},
       50,
       "File FOLDER/out/game/articles/001/00-00000020.bin couldn't be written: file too large for this "
       "system"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    // The temporary folder is opened to every user so the unprivileged run can reach what lies
    // inside.
    fs::permissions(dir.path(), open_folder);
    WriteCrp(TwoArticles(), dir.file("game.crp"));
    // The test process extracts the archive itself, before any permission is narrowed.
    ASSERT_EQ(Cli({"extract", dir.file("game.crp"), dir.file("game")}).exit_code, 0);
    fs::create_directory(dir.file("out"));
    // Everything readable and the output folder writable by the user who runs it.
    fs::permissions(dir.file("out"), fs::perms::all);
    // Every extracted file is made readable and every folder enterable, so each row takes away
    // only the one permission it tests.
    for (const auto& entry : fs::recursive_directory_iterator(dir.file("game")))
      fs::permissions(entry.path(), entry.is_directory() ? open_folder : readable);
    fs::permissions(dir.file("game"), open_folder);
    fs::permissions(dir.file("game.crp"), readable);
    // This runs after the defaults are set, so its narrower permission wins.
    row.make(dir.path().string());
    std::vector<std::string> arguments;
    for (const std::string& argument : row.command)
      arguments.push_back(Substituted(argument, dir.path().string(), ""));
    testing_support::ProgramRun run;
    run.program = kCli;
    run.arguments = arguments;
    // Only a finite limit is passed on; the other rows run without one.
    if (row.file_size_limit != RLIM_INFINITY) run.file_size_limit = row.file_size_limit;
    run.unprivileged = true;
    const auto result = testing_support::RunProgram(run);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, Substituted(row.expected, dir.path().string(), "") + "\n");
    // Whatever the failure, nothing is left in out: no partial output and no temporary file.
    EXPECT_EQ(FolderListing(dir.path() / "out"), std::vector<std::string>{});
  }
}

// ---- Interrupted runs --------------------------------------------------------

// Enough chunks that extracting and building take a moment.
Archive ManyChunks() {
  // 400 articles of 10 parts, each 2000 to 2009 bytes: 400 × (10 × 2000 + 45) = 8,018,000 data
  // bytes. A part's id is the article number shifted up a byte, with the part index in the low
  // byte, so article 3 part 2 has id 0x302.
  std::vector<Article> articles;
  for (std::uint32_t a = 0; a < 400; ++a) {
    std::vector<Chunk> parts;
    for (std::uint32_t p = 0; p < 10; ++p)
      parts.push_back(MakeChunk(a << 8 | p, 1, Pattern(2000 + p, static_cast<int>(a))));
    articles.push_back(MakeArticle(std::move(parts)));
  }
  return MakeArchive(1, std::move(articles), {});
}

// True when any name FolderListing gives for folder contains piece.
bool HasEntryContaining(const std::filesystem::path& folder, const std::string& piece) {
  for (const std::string& name : FolderListing(folder)) {
    if (name.find(piece) != std::string::npos) return true;
  }
  return false;
}

// When the signal goes: each run asks a fresh predicate.
struct Moment {
  const char* name;
  // make is called once per run, so any state the predicate holds, such as a start time, belongs
  // to that run alone.
  std::function<std::function<bool()>(const std::filesystem::path& folder)> make;
  bool surely_running;  // the run cannot have finished by then
};

// "At once" holds from the start. "Once it writes" holds as soon as a name containing
// ".extracting-" or ".~" appears in the output's folder. "A little later" holds 30 ms after the
// predicate was made, when the run may already be over.
const Moment kMoments[] = {
    {"at once", [](const std::filesystem::path&) { return [] { return true; }; }, true},
    {"once it writes",
     [](const std::filesystem::path& folder) {
       return [folder] {
         return HasEntryContaining(folder, ".extracting-") || HasEntryContaining(folder, ".~");
       };
     },
     true},
    {"a little later",
     [](const std::filesystem::path&) {
       const auto start = std::chrono::steady_clock::now();
       return [start] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(30); };
     },
     false},
};

// packrat-cli, sent `signal_number` when `moment` says so, with a minute to end.
testing_support::ProgramResult RunInterrupted(std::vector<std::string> arguments, int signal_number,
                                              std::function<bool()> moment) {
  testing_support::ProgramRun run{kCli, std::move(arguments), ""};
  // A minute is generous for about 8 MB, so a run that ignores the signal shows up as exit code -1
  // rather than as a hang.
  run.seconds = 60;
  run.signal_number = signal_number;
  run.signal_moment = std::move(moment);
  return testing_support::RunProgram(run);
}

TEST(ExplorerInterrupted, ExtractLeavesEitherTheWholeFolderOrNothing) {
  TempDir source;
  WriteCrp(ManyChunks(), source.file("game.crp"));
  // These are the reference bytes: extracting and then building must reproduce them exactly.
  const Bytes original = ReadFileBytes(source.file("game.crp"));
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (const Moment& moment : kMoments) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) + ", " + moment.name);
      TempDir dir;
      const std::string target = dir.file("game");
      const testing_support::ProgramResult result = RunInterrupted(
          {"extract", source.file("game.crp"), target}, signal_number, moment.make(dir.path()));
      // An exit code of -1 means the run didn't end within its minute.
      ASSERT_NE(result.exit_code, -1);
      // No staging entry is left behind, however the run ended.
      EXPECT_FALSE(HasEntryContaining(dir.path(), ".extracting-"));
      // Success is allowed only where the signal may have come after the end. For the other
      // moments an exit code of 0 fails the signal check below.
      if (result.exit_code == 0 && !moment.surely_running) {
        // Done before the signal came: then it is all there.
        ASSERT_EQ(Cli({"build", target, dir.file("again.crp")}).exit_code, 0);
        // A rebuild equal to the original shows that the extracted folder is complete.
        EXPECT_EQ(ReadFileBytes(dir.file("again.crp")), original);
      } else {
        EXPECT_EQ(result.signal, signal_number) << result.err;
        // A run killed part way leaves dir as empty as it found it, with no game folder at all.
        EXPECT_EQ(FolderListing(dir.path()), std::vector<std::string>{});
      }
    }
  }
}

TEST(ExplorerInterrupted, BuildLeavesTheOldOutputAndNoTemporary) {
  TempDir source;
  WriteCrp(ManyChunks(), source.file("game.crp"));
  ASSERT_EQ(Cli({"extract", source.file("game.crp"), source.file("game")}).exit_code, 0);
  // These are the source archive's bytes, which a complete build of the extracted folder gives
  // back.
  const Bytes built = ReadFileBytes(source.file("game.crp"));
  for (const int signal_number : {SIGINT, SIGTERM}) {
    for (const Moment& moment : kMoments) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) + ", " + moment.name);
      TempDir dir;
      // An output already exists, so the test can check that an interrupted build leaves it
      // untouched.
      WriteWholeFile(dir.file("out.crp"), "old");
      const testing_support::ProgramResult result = RunInterrupted(
          {"build", source.file("game"), dir.file("out.crp")}, signal_number, moment.make(dir.path()));
      ASSERT_NE(result.exit_code, -1);
      // In every outcome out.crp is the only name left, so no temporary file remains.
      EXPECT_EQ(FolderListing(dir.path()), std::vector<std::string>{"out.crp"});
      if (result.exit_code == 0 && !moment.surely_running) {
        EXPECT_EQ(ReadFileBytes(dir.file("out.crp")), built);
      } else {
        EXPECT_EQ(result.signal, signal_number) << result.err;
        EXPECT_EQ(ReadWholeFile(dir.file("out.crp")), "old");
      }
    }
  }
}
#endif

}  // namespace
}  // namespace packrat
