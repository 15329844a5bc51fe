// Internal to sim/. Where this executable lies, and how a person names
// phus-sim in a command that runs as it stands from where they are.
#pragma once

#include <string>

namespace sim {

// The directory of the running executable (/proc/self/exe resolved); the
// executables of the broken houses lie beside it.
std::string executableDirectory();

// "phus-sim" when that directory is on PATH (an installed phus-sim), else the
// full path of phus-sim in it, quoted for the shell where it needs quoting.
std::string commandName();

// `text` as one word of a POSIX shell command: as it is when it holds only
// characters that need no quoting, else in single quotes.
std::string shellWord(const std::string& text);

}  // namespace sim
