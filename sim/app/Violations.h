// How phus-sim words a violation: in the summary, after --log and --play,
// and as the first violation a sweep's worker sends back.
#pragma once

#include <string>

#include "checker/LogChecker.h"

namespace sim {

// "line 7 (byte 123), ind1: what": a violation as the summary and --log
// show it.
std::string describeViolation(const logcheck::Violation& v, const logcheck::CheckStats& stats);

// The story of `v`, one line each ("line 5: ud takes ...") after `indent`; empty
// when it has none.
std::string describeStory(const logcheck::Violation& v, const std::string& indent);

// Each violation of `report` on standard error, as --log and --play end.
void reportViolations(const logcheck::CheckReport& report);

}  // namespace sim
