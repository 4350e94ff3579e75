// Runs a built program as a child process under a time limit, so that a
// program that hangs (on a FIFO, a device) fails its test instead of
// stopping the suite; and can send it a signal at a chosen moment.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/run_program.h"

namespace timed_run {

struct TimedResult {
  bool finished = false;  // false: it was still running at the time limit, and was killed
  int exit_code = -1;     // when it exited
  int signal = 0;         // when a signal ended it
  std::string out;
  std::string err;
};

// Starts `program` with standard input from /dev/null. Once it runs,
// `moment` is asked every millisecond; when it says yes, `signal_number` is
// sent (once). The program gets `seconds` in all.
inline TimedResult RunTimed(const std::string& program, const std::vector<std::string>& arguments,
                            double seconds, int signal_number = 0, std::function<bool()> moment = {}) {
  TimedResult result;
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0) return result;
  if (pipe(err_pipe) != 0) return result;
  std::vector<std::string> args = arguments;
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    execv(argv[0], argv.data());
    _exit(126);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Read the pipes as the program runs, so a talkative program never blocks.
  std::thread out_reader([&] { result.out = testing_support::DrainPipe(out_pipe[0]); });
  std::thread err_reader([&] { result.err = testing_support::DrainPipe(err_pipe[0]); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  bool signalled = signal_number == 0;
  int status = 0;
  while (true) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      result.finished = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    if (!signalled && (!moment || moment())) {
      kill(pid, signal_number);
      signalled = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  out_reader.join();
  err_reader.join();
  if (result.finished) {
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace timed_run
#endif
