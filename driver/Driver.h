// The console driver: builds the house and its car threads, runs the three
// prompts and shuts everything down in order.
#pragma once

#include <cstdint>
#include <string>

// The places of the house the program builds; the simulator and its checks
// take the size from here.
inline constexpr int32_t kPladser = 10;

// Writes `text` and the request to type a character as one insertion, then
// reads one character with formatted extraction: standard output is flushed
// first, leading white space is skipped and the rest of the line stays for the
// next prompt. At the end of input, or on a read error, nothing is taken and 0
// is returned; the error is cleared so that the next prompt reads afresh (on a
// terminal, Ctrl-D ends only the answer it was typed for).
//
// Inherited, and fixed: the prompts' texts and that each one takes exactly
// one non-blank character, whoever types it.
char prompt(const std::string& text);

// The whole program; returns its exit status: 0, or 1 when standard output
// failed on the way and the log is lost. Call from the main thread.
int phusMain();
