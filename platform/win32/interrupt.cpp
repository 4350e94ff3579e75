// Interrupts on Windows: the console runs the handler on a thread of its
// own, which only records the event; the program's thread notices it,
// removes its temporaries and exits.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include "platform/interrupt.h"

#include <windows.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<bool> g_interrupted{false};

BOOL WINAPI RecordEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      g_interrupted = true;
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends when this returns: wait, within the few seconds the
      // system allows, for the program to clean up and exit on its own.
      g_interrupted = true;
      ::Sleep(4000);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void CatchInterrupts() { ::SetConsoleCtrlHandler(RecordEvent, TRUE); }

bool Interrupted() { return g_interrupted.load(); }

void EndInterrupted() { ::ExitProcess(130); }

}  // namespace platform
