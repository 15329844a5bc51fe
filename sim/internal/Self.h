// Internal to sim/. Where this executable lies, and how a person names
// phus-sim in a command that runs as it stands from where they are.
#pragma once

#include <string>

namespace sim {

// The directory of the running executable; the executables of the broken
// houses lie beside it.
std::string executableDirectory();

// The environment variable in which phus-sim names its own directory for the
// runner of a --house it hands over to, which lies elsewhere.
inline constexpr const char* kHandedOverFrom = "PHUS_SIM_HANDED_OVER_FROM";

// "phus-sim" when phus-sim's directory is on PATH (an installed phus-sim),
// else the full path of phus-sim, quoted for the shell where it needs
// quoting. In a broken house's runner that is the phus-sim that handed over
// to it, wherever the runners are installed.
// One file of each host system implements these.
std::string commandName();

// `text` as one word of a command of the system's shell: as it is when it
// holds only characters that need no quoting, else quoted (single quotes for
// a POSIX shell, double quotes for the Windows command prompt).
std::string shellWord(const std::string& text);

}  // namespace sim
