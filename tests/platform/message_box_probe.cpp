// Test helper for the one test that lets a real message box appear: shows a
// box through the platform layer and, once it is dismissed, exits with 7 so
// the test knows the call returned. Its title names things no Western code
// page holds, given in UTF-8: the box must show them as they are, not as the
// question marks an 8-bit box would make of them.
#include "platform/platform.h"

int main() {
  platform::ShowMessage({"Probe Box \u0141\u00f3d\u017a \uff43\uff41\uff52 \u8eca", "Press OK",
                         platform::MessageIcon::kError, nullptr, true});
  return 7;
}
