// packrat-cli's command handling run in the test's own process, its two
// streams caught as text.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "packrat/ui/cli.h"

namespace packrat {

struct CliResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

inline CliResult Cli(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = RunPackratCli(arguments, out, err);
  return {code, out.str(), err.str()};
}

}  // namespace packrat
