/*
 * Converts line ends between program and terminal form by copying character by character, and
 * collects directory entries into a sorted set.
 */
#include "tests/support/Text.h"

#include <dirent.h>

namespace testsupport {

std::string onTerminal(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // A carriage return already there is not checked for: "\r\n" becomes "\r\r\n", which
    // fromTerminal() turns back into "\r\n".
    if (c == '\n') {
      out += '\r';
    }
    out += c;
  }
  return out;
}

std::string fromTerminal(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The bounds test comes before the look ahead, so a final carriage return is kept.
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      out += text[i];
    }
  }
  return out;
}

std::set<std::string> listDirectory(const std::string& path) {
  std::set<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        names.insert(name);
      }
    }
    closedir(dir);
  }
  return names;
}

}  // namespace testsupport
