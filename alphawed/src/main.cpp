// alphawed colour.bmp alpha.bmp output.tga
// alphawed colour.bmp "No alpha image" output.tga
#include <optional>
#include <string>

#include "alphawed/alphawed.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::PrepareProcess();
  // Names are taken relative to its own folder, so that must pass too.
  if (const std::optional<std::string> refusal = platform::NameOutsideCodePage(platform::kOwnFolder)) {
    platform::ShowMessage(
        {std::string(alphawed::kErrorTitle), *refusal, platform::MessageIcon::kNone, nullptr, true});
    return 0;
  }
  alphawed::Run(platform::RawCommandLine(argc, argv), platform::ExecutableFolder());
  return 0;  // whatever happened: callers do not look at the status
}
