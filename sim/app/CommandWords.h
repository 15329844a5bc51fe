// A command given in one variable, as CXX names the compiler: split into its
// words as make does when it hands $(CXX) to the shell, so that
// CXX='ccache g++' or CXX="g++ -O0" run as they do in a makefile.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim {

// The words of `text` by the shell's quoting: blanks (spaces, tabs, line
// ends) between words; inside single quotes everything is itself; inside
// double quotes a backslash quotes only $ ` " \ and a line end; elsewhere a
// backslash quotes the next character. Nothing is expanded: $, ` and globs
// are taken as they stand. nullopt when a quote is not closed.
std::optional<std::vector<std::string>> commandWords(const std::string& text);

}  // namespace sim
