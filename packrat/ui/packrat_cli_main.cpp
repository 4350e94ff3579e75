#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "packrat/ui/cli.h"
#include "platform/interrupt.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::PrepareProcess();
  if (const std::optional<std::string> refusal = platform::NameOutsideCodePage()) {
    platform::WriteErrorUtf8(*refusal);
    return 1;
  }
  // An interrupt stops the command at its next step, which removes its
  // temporaries; the program then ends as the interrupt would have ended it.
  platform::CatchInterrupts();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const int status = packrat::RunPackratCli(arguments, std::cout, std::cerr);
  // A command that completed before it noticed the interrupt stands.
  if (status != 0 && platform::Interrupted()) platform::EndInterrupted();
  return status;
}
