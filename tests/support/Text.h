// Small helpers for what tests read back: terminal text and directories.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace testsupport {

// How `text` shows on a terminal that turns each line feed into CR LF.
std::string onTerminal(std::string_view text);

// The reverse: every CR LF of a terminal's output back to a line feed.
std::string fromTerminal(std::string_view text);

// The names in a directory, without "." and ".."; empty when it cannot be read.
std::set<std::string> listDirectory(const std::string& path);

}  // namespace testsupport
