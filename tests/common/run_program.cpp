#include "common/run_program.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace testing_support {

namespace {

constexpr uid_t kNobody = 65534;

bool RunsAsRoot() { return geteuid() == 0; }

std::vector<std::string> UnprivilegedWords() {
  if (!RunsAsRoot()) return {};
  const std::string id = std::to_string(kNobody);
  return {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
}

// Memory the program may use: its address space (RLIMIT_AS), so that
// allocating past it fails at once instead of pushing the machine into swap
// or the OOM killer. AddressSanitizer reserves terabytes of address space at
// start, so a sanitized program gets the same bound on its resident memory
// through the sanitizer's own option instead. Runs in the child.
void LimitMemory(unsigned megabytes) {
#ifdef ROADFIRE_TEST_ASAN
  const char* inherited = getenv("ASAN_OPTIONS");
  std::string options = inherited != nullptr ? inherited : "";
  options += (options.empty() ? "" : ":") + std::string("hard_rss_limit_mb=") + std::to_string(megabytes);
  setenv("ASAN_OPTIONS", options.c_str(), 1);
#else
  const rlim_t bytes = rlim_t{megabytes} << 20;
  const rlimit rl{bytes, bytes};
  setrlimit(RLIMIT_AS, &rl);
#endif
}

}  // namespace

std::string DrainPipe(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(got));
  close(fd);
  return text;
}

uid_t UnprivilegedUser() { return RunsAsRoot() ? kNobody : geteuid(); }

bool GiveToUnprivilegedUser(const std::string& path) {
  return !RunsAsRoot() || lchown(path.c_str(), kNobody, kNobody) == 0;
}

std::string UnprivilegedCommandPrefix() {
  std::string prefix;
  for (const std::string& word : UnprivilegedWords()) prefix += word + " ";
  return prefix;
}

ProgramResult RunProgram(const ProgramRun& run) {
  ProgramResult result;
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  std::vector<std::string> args = run.arguments;
  args.insert(args.begin(), run.program);
  if (run.unprivileged) {
    const std::vector<std::string> words = UnprivilegedWords();
    args.insert(args.begin(), words.begin(), words.end());
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    // Close-on-exec: the program gets it as its input and no second copy.
    const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    dup2(null_in, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (!run.folder.empty() && chdir(run.folder.c_str()) != 0) _exit(125);
    signal(SIGXFSZ, SIG_DFL);
    if (run.file_size_limit != kNoFileSizeLimit) {
      const rlimit rl{run.file_size_limit, run.file_size_limit};
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    if (run.memory_limit_mb != 0) LimitMemory(run.memory_limit_mb);
    execvp(argv[0], argv.data());
    _exit(126);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }

  // Both pipes are read while the program runs, so one that prints more than
  // a pipe holds never blocks; one that outlives its time is killed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.seconds);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* texts[2] = {&result.out, &result.err};
  bool timed_out = false;
  bool signal_pending = run.signal_number != 0;
  for (int open_pipes = 2; open_pipes > 0;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (signal_pending && (!run.signal_moment || run.signal_moment())) {
      kill(pid, run.signal_number);
      signal_pending = false;
    }
    const int wait_ms = signal_pending ? 1 : static_cast<int>(left.count());
    if (poll(fds, 2, wait_ms) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        texts[i]->append(buffer, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (timed_out) {
    result.exit_code = -1;
    result.err += "\n[killed after " + std::to_string(run.seconds) + " s]";
  } else {
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace testing_support
#endif
