// Interrupts on POSIX systems: the handler only records the signal; the
// program's own code does the removing, outside the handler, where it may.
#include "platform/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace platform {

namespace {

std::atomic<int> g_signal{0};

extern "C" void RecordSignal(int signal_number) {
  int expected = 0;
  g_signal.compare_exchange_strong(expected, signal_number);
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = RecordSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a call that waits returns early, so the program notices.
  action.sa_flags = 0;
  for (const int signal_number : kSignals) {
    struct sigaction old {};
    // A signal ignored by whoever started the program (nohup) stays ignored.
    if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

bool Interrupted() { return g_signal.load() != 0; }

void EndInterrupted() {
  const int signal_number = g_signal.load() != 0 ? g_signal.load() : SIGINT;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

}  // namespace platform
