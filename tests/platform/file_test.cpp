// The file layer, on both systems: what reading a file gives for every kind
// of entry a user may name, the reader's 64-bit positions, the plain
// overwrite, the reasons shown to users, and the path pieces.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/run_program.h"
#endif

namespace {

using platform::FileProblem;
using testing_support::FolderListing;
using testing_support::ReadWholeFile;
using testing_support::TempDir;
using testing_support::WriteWholeFile;

std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

#ifdef _WIN32
constexpr int kNoSuchFile = ERROR_FILE_NOT_FOUND;
constexpr int kNoSuchFolder = ERROR_PATH_NOT_FOUND;
constexpr int kFolderCode = ERROR_ACCESS_DENIED;  // what opening a folder for reading meets
const char* const kDevice = "NUL";
#else
constexpr int kNoSuchFile = ENOENT;
constexpr int kNoSuchFolder = ENOENT;
constexpr int kFolderCode = EISDIR;  // what reading a folder meets
const char* const kDevice = "/dev/zero";
#endif

struct ReadCase {
  const char* name;
  // Makes the entry in the folder and gives the path to read.
  std::function<std::string(const TempDir&)> make;
  std::uint64_t limit;
  FileProblem problem;
  int code;           // the system code expected with the problem
  std::string bytes;  // what a successful read gives
};

const ReadCase kReadCases[] = {
    {"regular file",
     [](const TempDir& dir) {
       WriteWholeFile(dir.file("car.tga"), std::string("tga\r\n\0!", 7));
       return dir.file("car.tga");
     },
     100, FileProblem::kNone, 0, std::string("tga\r\n\0!", 7)},
    {"empty file",
     [](const TempDir& dir) {
       WriteWholeFile(dir.file("empty"), "");
       return dir.file("empty");
     },
     100, FileProblem::kNone, 0, ""},
    {"exactly the limit",
     [](const TempDir& dir) {
       WriteWholeFile(dir.file("five"), "12345");
       return dir.file("five");
     },
     5, FileProblem::kNone, 0, "12345"},
    {"one byte over the limit",
     [](const TempDir& dir) {
       WriteWholeFile(dir.file("six"), "123456");
       return dir.file("six");
     },
     5, FileProblem::kTooLarge, 0, ""},
    {"name in other capitals",
     [](const TempDir& dir) {
       platform::CreateFolder(dir.file("Cars"));
       WriteWholeFile(platform::JoinPath(dir.file("Cars"), "Red.TGA"), "red");
       return platform::JoinPath(dir.file("cARS"), "red.tga");
     },
     100, FileProblem::kNone, 0, "red"},
    {"missing", [](const TempDir& dir) { return dir.file("none.tga"); }, 100, FileProblem::kMissing,
     kNoSuchFile, ""},
    {"missing folder on the way",
     [](const TempDir& dir) { return platform::JoinPath(dir.file("nowhere"), "none.tga"); }, 100,
     FileProblem::kMissing, kNoSuchFolder, ""},
    {"folder",
     [](const TempDir& dir) {
       platform::CreateFolder(dir.file("car.tga"));
       return dir.file("car.tga");
     },
     100, FileProblem::kFolder, kFolderCode, ""},
    // Endless, or nothing at all: either way no file to read.
    {"device", [](const TempDir&) { return std::string(kDevice); }, 100, FileProblem::kNotRegular, -1, ""},
#ifdef _WIN32
    {"name with a wildcard", [](const TempDir& dir) { return dir.file("*.tga"); }, 100, FileProblem::kMissing,
     ERROR_INVALID_NAME, ""},
#endif
};

TEST(ReadWholeFile, GivesTheBytesOrTellsWhyNot) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = c.make(dir);
    const platform::FileContents read = platform::ReadWholeFile(path, c.limit);
    EXPECT_EQ(read.error.problem, c.problem);
    if (c.code >= 0) {
      EXPECT_EQ(read.error.system_code, c.code);
    }
    EXPECT_EQ(Text(read.bytes), c.bytes);

    // Opening for parts of the file meets the same problems, except the
    // limit, which only the whole read has.
    const platform::OpenedFile opened = platform::OpenForReading(path);
    if (c.problem == FileProblem::kNone || c.problem == FileProblem::kTooLarge) {
      ASSERT_NE(opened.file, nullptr);
      EXPECT_FALSE(opened.error);
    } else {
      EXPECT_EQ(opened.file, nullptr);
      EXPECT_EQ(opened.error.problem, c.problem);
    }
  }
}

TEST(InputFile, ReadsPartsWhereverAsked) {
  TempDir dir;
  WriteWholeFile(dir.file("parts"), "0123456789");
  const platform::OpenedFile opened = platform::OpenForReading(dir.file("parts"));
  ASSERT_NE(opened.file, nullptr);
  platform::InputFile& file = *opened.file;
  EXPECT_EQ(file.Size(), 10u);
  char part[4] = {};
  EXPECT_TRUE(file.ReadAt(6, part, 4));
  EXPECT_EQ(std::string(part, 4), "6789");
  EXPECT_TRUE(file.ReadAt(0, part, 2));
  EXPECT_EQ(std::string(part, 2), "01");
  EXPECT_EQ(file.Read(part, 4), 4u);  // on from where the last read ended
  EXPECT_EQ(std::string(part, 4), "2345");
  EXPECT_FALSE(file.ReadAt(8, part, 4));  // only two bytes are left there
  EXPECT_EQ(file.SystemError(), 0);       // the end of a file is no failure
}

// Replaced by the plain overwrite: created, or emptied first, and found as
// the file system compares names.
TEST(OpenForOverwriting, CreatesOrEmptiesTheNamedFile) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* existing;  // the file there before, under this name, or none
    const char* written_as;
  } const cases[] = {
      {"new file", nullptr, "new.ptx"},
      {"longer file emptied first", "old.ptx", "old.ptx"},
      {"existing file in other capitals", "Car.PTX", "car.ptx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    if (c.existing != nullptr) WriteWholeFile(folder.file(c.existing), std::string(100, 'o'));
    platform::OverwrittenFile created = platform::OpenForOverwriting(folder.file(c.written_as));
    ASSERT_NE(created.file, nullptr) << created.error.Reason();
    EXPECT_TRUE(created.file->Write("new", 3));
    EXPECT_TRUE(created.file->Close());
    EXPECT_EQ(created.file->SystemError(), 0);
    const std::string stored = c.existing != nullptr ? c.existing : c.written_as;
    EXPECT_EQ(FolderListing(folder.path()), std::vector<std::string>{stored});
    EXPECT_EQ(ReadWholeFile(folder.file(stored)), "new");
  }

  const platform::OverwrittenFile nowhere =
      platform::OpenForOverwriting(platform::JoinPath(dir.file("nowhere"), "x.ptx"));
  EXPECT_EQ(nowhere.file, nullptr);
  EXPECT_EQ(nowhere.error.problem, FileProblem::kMissing);
  const platform::OverwrittenFile folder = platform::OpenForOverwriting(dir.path().string());
  EXPECT_EQ(folder.file, nullptr);
  EXPECT_NE(folder.error.problem, FileProblem::kNone);
}

TEST(SystemErrorText, SaysTheCommonFailuresInTheSameWordsOnBothSystems) {
#ifdef _WIN32
  const std::pair<int, const char*> cases[] = {{ERROR_FILE_NOT_FOUND, "no such file or folder"},
                                               {ERROR_PATH_NOT_FOUND, "no such file or folder"},
                                               {ERROR_ACCESS_DENIED, "permission denied"},
                                               {ERROR_DISK_FULL, "disk full"},
                                               {ERROR_HANDLE_DISK_FULL, "disk full"}};
  const int rare = ERROR_NOT_SAME_DEVICE;
#else
  const std::pair<int, const char*> cases[] = {
      {ENOENT, "no such file or folder"}, {EACCES, "permission denied"}, {ENOSPC, "disk full"}};
  const int rare = EXDEV;
#endif
  for (const auto& [code, text] : cases) EXPECT_EQ(platform::SystemErrorText(code), text) << code;
  // Anything else in the system's own words, as one lower-case phrase.
  const std::string other = platform::SystemErrorText(rare);
  ASSERT_FALSE(other.empty());
  EXPECT_FALSE(std::isupper(static_cast<unsigned char>(other.front()))) << other;
  EXPECT_EQ(other.find_first_of("\r\n"), std::string::npos) << other;
  EXPECT_NE(other.back(), '.') << other;

  EXPECT_EQ((platform::FileError{FileProblem::kFolder, kFolderCode}.Reason()), "a folder");
  EXPECT_EQ((platform::FileError{FileProblem::kTooLarge, 0}.Reason()), "too large");
  EXPECT_EQ((platform::FileError{FileProblem::kMissing, kNoSuchFile}.Reason()), "no such file");
}

struct PathCase {
  const char* path;
  const char* base;
  const char* parent;
  const char* extension;
};

TEST(PathPieces, SplitAsThisSystemSeparatesNames) {
  const PathCase cases[] = {
      {"car.tga", "car.tga", "", ".tga"},
      {"a/b/car.tga", "car.tga", "a/b", ".tga"},
      {"a/b/", "", "a/b", ""},
      {"/car", "car", "", ""},
      {"a/.profile", ".profile", "a", ""},
      {"a.d/car", "car", "a.d", ""},
      {"car.tar.gz", "car.tar.gz", "", ".gz"},
      {"", "", "", ""},
#ifdef _WIN32
      {"C:\\cars\\red.crp", "red.crp", "C:\\cars", ".crp"},
      {"a\\b/c.d\\car", "car", "a\\b/c.d", ""},
#else
      // A backslash is part of a name here.
      {"a\\b.tga", "a\\b.tga", "", ".tga"},
      {"x/a.d\\car", "a.d\\car", "x", ".d\\car"},
#endif
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::BaseName(c.path), c.base);
    EXPECT_EQ(platform::ParentPath(c.path), c.parent);
    EXPECT_EQ(platform::Extension(c.path), c.extension);
    EXPECT_EQ(std::string(platform::WithoutExtension(c.path)) + c.extension, c.path);
  }
  EXPECT_EQ(platform::SplitPath("/tmp//x/"), (std::vector<std::string_view>{"", "tmp", "", "x", ""}));
  EXPECT_EQ(platform::SplitPath("car"), (std::vector<std::string_view>{"car"}));
  const std::string separator(1, platform::kPathSeparator);
  EXPECT_EQ(platform::JoinPath("a", "b"), "a" + separator + "b");
  EXPECT_EQ(platform::JoinPath("a/", "b"), "a/b");
  EXPECT_EQ(platform::JoinPath("", "b"), "b");
}

#ifndef _WIN32

// A pipe with no writer would block an ordinary open for ever, and the
// layer's own would still hang in its first read: both fail this test by
// running out of time rather than hanging the suite. Permission is met as a
// user meets it: as the user nobody when the test runs as root.
struct ProbeCase {
  const char* name;
  std::function<std::string(const TempDir&)> make;
  bool unprivileged;
  FileProblem problem;
  int code;
};

TEST(ReadWholeFile, RefusesAtOnceWhatCouldBlockAndWhatThisUserMayNotRead) {
  const ProbeCase cases[] = {
      {"pipe without a writer",
       [](const TempDir& dir) {
         EXPECT_EQ(mkfifo(dir.file("pipe.tga").c_str(), 0666), 0);
         return dir.file("pipe.tga");
       },
       false, FileProblem::kNotRegular, EINVAL},
      {"file this user may not read",
       [](const TempDir& dir) {
         WriteWholeFile(dir.file("secret.tga"), "secret");
         EXPECT_EQ(chmod(dir.file("secret.tga").c_str(), 0), 0);
         return dir.file("secret.tga");
       },
       true, FileProblem::kNoPermission, EACCES},
  };
  const std::string probe = platform::JoinPath(platform::ExecutableFolder(), "file_probe");
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = c.make(dir);
    testing_support::ProgramRun run;
    run.program = probe;
    run.arguments = {path, "100"};
    run.unprivileged = c.unprivileged;
    run.seconds = 10;
    const testing_support::ProgramResult result = testing_support::RunProgram(run);
    ASSERT_EQ(result.exit_code, 0) << "-1: the read hung";
    EXPECT_EQ(result.out,
              std::to_string(static_cast<int>(c.problem)) + " " + std::to_string(c.code) + " 0\n");
  }
}

// A write that fails tells why, in the words users get to see.
TEST(FailedWrites, CarryTheSystemsReason) {
  const std::unique_ptr<platform::ReplacingFile> replacing = platform::BeginReplacing("/dev/full");
  ASSERT_NE(replacing, nullptr);
  EXPECT_EQ(replacing->SystemError(), 0);
  EXPECT_FALSE(replacing->Write("x", 1));
  EXPECT_EQ(replacing->SystemError(), ENOSPC);
  EXPECT_EQ(platform::SystemErrorText(replacing->SystemError()), "disk full");

  const platform::OverwrittenFile overwriting = platform::OpenForOverwriting("/dev/full");
  ASSERT_NE(overwriting.file, nullptr);
  EXPECT_FALSE(overwriting.file->Write("x", 1));
  EXPECT_FALSE(overwriting.file->Close());
  EXPECT_EQ(overwriting.file->SystemError(), ENOSPC);
}

// The reader's positions are 64-bit: alphawed reads only the corner rows of
// an alpha bitmap of many gigabytes.
TEST(InputFile, ReadsBeyondFourGigabytes) {
  TempDir dir;
  const std::string path = dir.file("huge.bmp");
  const std::uint64_t size = (std::uint64_t{5} << 30) + 7;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);  // sparse: no disk space taken
  const off_t far = static_cast<off_t>((std::uint64_t{9} << 29) + 3);
  ASSERT_EQ(::pwrite(fd, "far!", 4, far), 4);
  ::close(fd);

  const platform::OpenedFile opened = platform::OpenForReading(path);
  ASSERT_NE(opened.file, nullptr);
  EXPECT_EQ(opened.file->Size(), size);
  char read[4] = {};
  ASSERT_TRUE(opened.file->ReadAt(static_cast<std::uint64_t>(far), read, 4));
  EXPECT_EQ(std::string(read, 4), "far!");
  EXPECT_FALSE(opened.file->ReadAt(size - 2, read, 4));
  // The whole read refuses it from its size, without reading it.
  EXPECT_EQ(platform::ReadWholeFile(path, std::uint64_t{1} << 20).error.problem, FileProblem::kTooLarge);
}

#endif

}  // namespace
