// mipmill: converts a TGA picture to a PTX texture with its mip chain.
#include <optional>
#include <string>

#include "mipmill/encoder.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::PrepareProcess();
  // A name this system would turn into a look-alike is refused before any
  // file is touched: the same box as a failed file operation, status 1.
  if (const std::optional<std::string> refusal = platform::NameOutsideCodePage()) {
    platform::ShowMessage({"Error", *refusal, platform::MessageIcon::kNone, nullptr, true});
    return 1;
  }
  return mipmill::RunEncoderProgram(platform::RawCommandLine(argc, argv));
}
