// The readers of phus-sim's option values, for the table of options
// (CliOptions.cc) alone. Each takes the text as given and throws UsageError,
// naming the option, when it is not a value of that option.
#pragma once

#include <cstdint>
#include <string>

#include "sim/kernel/Choices.h"

namespace sim {

// A whole number in decimal digits, from `least` to `most`.
uint64_t parseCount(const std::string& flag, const std::string& text, uint64_t least,
                    uint64_t most = UINT64_MAX);
// --hours: above 0 and at most 10000, digits and a point.
double parseHours(const std::string& text);
// --speed: from kLeastSpeed to kMostSpeed.
double parseSpeed(const std::string& text);
// --choices: a run's word, or the name of a file that holds one.
ChoiceRun parseChoiceRun(const std::string& text);
// A moment of virtual time as a clock shows it, in milliseconds.
uint64_t parseClock(const std::string& flag, const std::string& text);

}  // namespace sim
