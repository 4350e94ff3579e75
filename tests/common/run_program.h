// Runs a built program as a child process (POSIX) and collects what it
// printed: plainly, on a "full disk" where no file it writes may grow past a
// byte limit (RLIMIT_FSIZE), with little memory, or as an unprivileged user.
//
// The signal a write past the file size limit raises is left as the system
// sets it: the programs ignore it themselves, so the write fails with EFBIG
// as on a full volume. Standard output and error come back through pipes,
// which the limits do not touch.
//
// An unprivileged run meets permission checks as a user meets them: when the
// test runs as root it drops to the user nobody (65534) through setpriv, so
// root's power to write past a read-only bit cannot hide a fault; a developer
// who is not root already is such a user, and the program runs as them.
#pragma once

#ifndef _WIN32
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ROADFIRE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROADFIRE_TEST_ASAN 1
#endif
#endif

namespace testing_support {

struct ProgramResult {
  int exit_code = -1;  // 128 + signal when killed; -1 when it could not start or ran out of time
  int signal = 0;      // the signal that ended it, if one did
  std::string out;
  std::string err;
};

inline constexpr std::uint64_t kNoFileSizeLimit = ~std::uint64_t{0};

struct ProgramRun {
  std::string program;
  std::vector<std::string> arguments;
  std::string folder;                                // working folder; empty: this one
  bool unprivileged = false;                         // see above
  std::uint64_t file_size_limit = kNoFileSizeLimit;  // bytes any file written may reach
  unsigned memory_limit_mb = 0;                      // 0: no limit
  int seconds = 120;                                 // then the run is killed and fails with exit_code -1
  // Once the program runs, `signal_moment` is asked every millisecond (no
  // moment: at once); when it says yes, `signal_number` is sent, once.
  int signal_number = 0;
  std::function<bool()> signal_moment = {};
};

// Standard input is /dev/null.
ProgramResult RunProgram(const ProgramRun& run);

inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                                const std::string& folder = "") {
  return RunProgram(ProgramRun{program, arguments, folder});
}

inline ProgramResult RunUnprivileged(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::string& folder = "") {
  return RunProgram(ProgramRun{program, arguments, folder, true});
}

// `limit` in bytes.
inline ProgramResult RunWithFileSizeLimit(const std::string& program,
                                          const std::vector<std::string>& arguments, std::uint64_t limit,
                                          const std::string& folder = "") {
  ProgramRun run{program, arguments, folder};
  run.file_size_limit = limit;
  return RunProgram(run);
}

inline ProgramResult RunWithMemoryLimit(const std::string& program, const std::vector<std::string>& arguments,
                                        unsigned megabytes, const std::string& folder = "") {
  ProgramRun run{program, arguments, folder};
  run.memory_limit_mb = megabytes;
  return RunProgram(run);
}

// The user an unprivileged run runs as: nobody when the test is root, the
// test's own user otherwise.
uid_t UnprivilegedUser();

// Hands a file or folder (a link itself, not what it leads to) to that
// user, so the run owns it as a user owns their files; nothing to do when
// the test is not root. False when the hand-over failed.
bool GiveToUnprivilegedUser(const std::string& path);

// For runs through a shell: the words that start a command as that user
// ("setpriv ... " when root, nothing otherwise).
std::string UnprivilegedCommandPrefix();

// Everything readable from `fd` until its end; closes it.
std::string DrainPipe(int fd);

}  // namespace testing_support
#endif
