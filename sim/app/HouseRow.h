// One house's line of a class's table: what its check came to, as the table,
// the CSV file for a gradebook and the JSON file give it. A runner with
// --report writes its own row; phus-sim --class reads the rows back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/app/Request.h"
#include "sim/app/Summary.h"

namespace sim {

// What a house came to, as the table words it.
inline constexpr const char* kVerdictClean = "clean";
inline constexpr const char* kVerdictViolation = "violation";
inline constexpr const char* kVerdictRunFailed = "run failed";
inline constexpr const char* kVerdictNotBuilt = "did not build";
inline constexpr const char* kVerdictLimit = "stopped by a limit";
inline constexpr const char* kVerdictBox = "stopped by the box";
inline constexpr const char* kVerdictNotChecked = "not checked";

struct HouseRow {
  std::string house;    // the student's folder, or the file
  std::string verdict;  // one of the kVerdict words
  uint64_t brokenRuns = 0;
  uint64_t checkedRuns = 0;
  // The first run with a violation (or that failed), when there is one.
  std::string firstSeed;
  std::string firstViolation;  // "line 4172 (byte ...), ind1: what", or why it was stopped
  std::string replay;          // the command that shows it
  std::string page;            // --html DIR: the page's file name in DIR

  bool clean() const { return verdict == kVerdictClean; }
};

// The row of one house's sweep: `totals` of `request`.
HouseRow rowOf(Totals& totals, const RunRequest& request);

// The CSV file: a header line, then one line per row (RFC 4180: fields with
// a comma, a quote or a line end quoted, quotes doubled).
std::string csvOf(const std::vector<HouseRow>& rows);
// The rows of a CSV file that csvOf() wrote; false when it does not read.
bool readCsv(std::string_view text, std::vector<HouseRow>* rows);

// The JSON file: {"houses": [ {...}, ... ], "clean": N, "houses_checked": M}.
std::string jsonOf(const std::vector<HouseRow>& rows);

// The table as the terminal shows it: one line per house, the columns
// lined up, then the replay lines of the houses that broke.
std::string tableOf(const std::vector<HouseRow>& rows);

}  // namespace sim
