#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "packrat/ui/cli.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::PrepareProcess();
  if (const std::optional<std::string> refusal = platform::NameOutsideCodePage()) {
    platform::WriteErrorUtf8(*refusal);
    return 1;
  }
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return packrat::RunPackratCli(arguments, std::cout, std::cerr);
}
