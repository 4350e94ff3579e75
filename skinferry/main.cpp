// Skinferry: converts an FSH texture pack into PTX textures.
#include <optional>
#include <string>

#include "platform/platform.h"
#include "skinferry/driver.h"
#include "skinferry/host.h"

int main(int argc, char** argv) {
  platform::PrepareProcess();
  // The run reports on its screen and in index.txt; its exit code is always 0,
  // even if something unforeseen (such as running out of memory) ends it early.
  try {
    // The run builds every path from its own folder and the temporary
    // folder; a name this system would turn into a look-alike is refused
    // before anything is deleted or started.
    if (const std::optional<std::string> refusal =
            platform::NameOutsideCodePage(platform::kOwnFolder | platform::kTempFolder)) {
      platform::WriteErrorUtf8(*refusal);
      (void)platform::OpenConsole()->ReadLine();
      return 0;
    }
    const std::string fsh_argument = argc > 1 ? argv[1] : "";
    const std::unique_ptr<skinferry::Host> host = skinferry::MakePlatformHost();
    return skinferry::RunSkinferry(*host, fsh_argument);
  } catch (...) {
    return 0;
  }
}
