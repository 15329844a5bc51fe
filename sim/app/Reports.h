// The files of a class's table: --report NAME.csv and NAME.json, and the
// index page of --html DIR.
#pragma once

#include <string>
#include <vector>

#include "sim/app/HouseRow.h"

namespace sim {

// Writes each of `files` (NAME.csv or NAME.json) with `rows`: kExitClean,
// or kExitOutputFailed after a line on standard error for each that failed.
int writeReports(const std::vector<std::string>& files, const std::vector<HouseRow>& rows);

// The index page of --html DIR: the table, each broken house linked to its
// page in DIR. `title` heads it.
std::string indexPageOf(const std::vector<HouseRow>& rows, const std::string& title);

}  // namespace sim
