// phus-logcheck's command line, and the little that differs between systems
// beneath it: how the arguments arrive and how a file is opened by its name.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace logcheck {

// Runs phus-logcheck on `arguments` (UTF-8, the program's name left out) and
// returns its exit status.
int runCommandLine(const std::vector<std::string>& arguments);

// Opens the file named `name` (UTF-8) for reading its bytes; null, with errno
// set, when it cannot be opened. The caller owns the stream.
std::FILE* openForReading(const std::string& name);

}  // namespace logcheck
