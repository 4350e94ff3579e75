// Names as they appear in a message of one line: a name may hold any byte
// but a line break or an escape sequence of the terminal must not reach the
// screen as itself.
#pragma once

#include <string>
#include <string_view>

namespace packrat {

// `text` with every control character written as an escape: \n, \r, \t, or
// \xNN. Everything else, other scripts included, stays as it is.
inline std::string Printable(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      shown += "\\x";
      shown += kDigits[byte >> 4];
      shown += kDigits[byte & 15];
    }
  }
  return shown;
}

}  // namespace packrat
