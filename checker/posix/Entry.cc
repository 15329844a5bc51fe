// phus-logcheck on a POSIX system: the arguments are the bytes the shell
// gave, file names included.
#include <cstdio>
#include <string>
#include <vector>

#include "checker/CommandLine.h"

namespace logcheck {

std::FILE* openForReading(const std::string& name) {
  return std::fopen(name.c_str(), "rb");  // NOLINT(cppcoreguidelines-owning-memory)
}

}  // namespace logcheck

int main(int argc, char** argv) {
  return logcheck::runCommandLine(std::vector<std::string>(argv + 1, argv + argc));
}
