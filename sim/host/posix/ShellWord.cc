// shellWord() for the hosts whose command lines are typed into a POSIX shell:
// Linux, and the browser, whose page shows command lines to be typed on
// Linux (see sim/host/Host.h).
#include <string>

#include "sim/host/Host.h"

namespace sim {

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
