// Stopping cleanly when the user interrupts a program (Ctrl-C, a kill, a
// closed terminal or console window): the program notices at its next step,
// unwinds, and so removes its temporaries on the way out.
#pragma once

namespace platform {

// From here on an interrupt only marks the process as interrupted instead of
// ending it at once. POSIX: SIGINT, SIGTERM and SIGHUP. Windows: Ctrl-C,
// Ctrl-Break and the console window closing (the system then allows a few
// seconds before it ends the process, enough to clean up).
void CatchInterrupts();

// Whether an interrupt has arrived since CatchInterrupts.
bool Interrupted();

// Ends the process as the interrupt would have ended it: POSIX re-raises the
// signal with its default action, so a shell sees the program killed by it;
// Windows exits with status 130. Call once the temporaries are gone.
[[noreturn]] void EndInterrupted();

}  // namespace platform
