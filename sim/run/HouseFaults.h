// A fault of the house (sim/kernel/Fault.h) in words: the violation that a
// run which ended at one gets, naming the threads as the driver does, with
// the lines that tell its story.
#pragma once

#include <cstddef>
#include <string>

#include "checker/LogChecker.h"
#include "sim/kernel/Fault.h"

namespace sim {

// The violation of `fault`, at the end of a log of `bytes` bytes; `stats`
// give the threads' names and kinds, `exitCode` the status of an exit().
logcheck::Violation faultViolation(const HouseFault& fault, const logcheck::CheckStats& stats,
                                   int exitCode, size_t bytes);

// A virtual time as a clock shows it, "1:10:23.456".
std::string clockText(uint64_t ms);

// A span of virtual time in words: "250 ms", "2 s", "30 min", "2 h 5 min".
std::string spanText(uint64_t ms);

// The violation of a house that printed `own` past the program's console,
// first as `note` says: the real program would have written it into its log.
logcheck::Violation ownOutputViolation(const OwnOutputNote& note, const std::string& own,
                                       const logcheck::CheckStats& stats, size_t bytes);

// What the house printed itself, in a line: "the house printed 20 lines of
// its own: DEBUG 9 ..."; empty when it printed nothing.
std::string ownOutputLine(const std::string& own);

}  // namespace sim
