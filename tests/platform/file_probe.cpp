// Reads one file through the platform layer and prints what came back, so a
// test can watch a read that might block (under a time limit) or run it as
// another user: "<problem> <system code> <size>", a line end, the bytes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const platform::FileContents read = platform::ReadWholeFile(argv[1], std::strtoull(argv[2], nullptr, 10));
  const std::string head = std::to_string(static_cast<int>(read.error.problem)) + " " +
                           std::to_string(read.error.system_code) + " " + std::to_string(read.bytes.size()) +
                           "\n";
  std::fwrite(head.data(), 1, head.size(), stdout);
  if (!read.bytes.empty()) std::fwrite(read.bytes.data(), 1, read.bytes.size(), stdout);
  return 0;
}
