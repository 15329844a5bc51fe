// The front end for the bytes of standard output: lexes the lines in the
// order they were completed, with the lines that came between the pieces of a
// car thread's line under the mutex taken out first, and numbers every
// position as it goes.
#include <string_view>
#include <vector>

#include "checker/LogChecker.h"
#include "checker/internal/Checker.h"
#include "checker/internal/Grammar.h"
#include "checker/internal/LineCounter.h"

namespace logcheck {

using grammar::kNpos;
using grammar::ParseResult;
using grammar::Status;
using grammar::Token;

CheckReport checkLog(std::string_view log, const CheckOptions& options) {
  CheckReport report;
  Checker checker(options, &report, /*writersKnown=*/false);
  LineCounter lines(log);
  std::vector<Token> intruders;
  size_t pos = 0;
  while (pos < log.size()) {
    intruders.clear();
    ParseResult r = grammar::parseLine(log, pos, &intruders);
    for (const Token& t : intruders) {
      checker.intruder(t, r.token, lines.at(t.begin));
      checker.line(checker.lineOf(t, lines.at(t.begin), -1, kNpos));
    }
    if (r.status == Status::kComplete) {
      checker.line(checker.lineOf(r.token, lines.at(pos), -1, kNpos));
      pos = r.token.end;
    } else if (r.status == Status::kIncomplete) {
      if (options.complete) {
        checker.violation(lines.at(pos),
                          "the log ends inside the line " + grammar::quote(log.substr(pos)));
      }
      break;
    } else {
      checker.violation(lines.at(r.at), r.why);
      const size_t nl = log.find('\n', r.at);
      pos = nl == std::string_view::npos ? log.size() : nl + 1;
    }
  }
  checker.finish(lines.at(log.size()));
  return report;
}

}  // namespace logcheck
