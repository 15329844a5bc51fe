// This executable's place and the name a replay line gives it, in the browser
// (see sim/host/Host.h): the page runs phus-sim itself, so a replay line
// names phus-sim as a person types it where it is installed.
#include <string>

#include "sim/host/Host.h"

namespace sim {

std::string executableDirectory() { return "/"; }

std::string commandName() { return "phus-sim"; }

// As a POSIX shell takes it: the command lines the page shows are to be typed
// on Linux as well.
std::string shellWord(const std::string& text) {
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789/._-+,:@%=") == std::string::npos;
  if (plain) {
    return text;
  }
  std::string quoted = "'";
  for (char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

}  // namespace sim
