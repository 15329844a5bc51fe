// The checker's table of contents. Each part lives in a file of its own:
//   internal/Grammar      the lines' grammar and the parser of one line
//   internal/StateTable   the house's state table
//   internal/Protocol     each car thread's protocol (writers known or not)
//   internal/Phases       the phases of a run and the mutex's name
//   internal/Position.h   a place in the log (offset and line)
//   internal/LineCounter.h the lines of a text held whole, numbered
//   internal/Line.h       a line as the rules see it
//   internal/ThreadNames  the threads' names, from their kinds
//   internal/Sink.h       the one violation sink and the stories it keeps
//   internal/Checker      the rules together, line by line
//   CheckLog.cc           checkLog(): the bytes of standard output
//   CheckPieces.cc        checkPieces() and PieceStream: insertions with writers
// and here what the public header promises besides: the names of the kinds of
// lines and the report's text.
#include "checker/LogChecker.h"

#include <string>

#include "checker/internal/ThreadNames.h"

namespace logcheck {

const char* lineKindName(LineKind kind) {
  switch (kind) {
    case LineKind::kTest:
      return "\"test\" line";
    case LineKind::kCreateMutex:
      return "CreateMutex line";
    case LineKind::kRemark:
      return "remark line";
    case LineKind::kPromptStart:
      return "Start prompt";
    case LineKind::kPromptStop:
      return "Signal stop prompt";
    case LineKind::kVentPaaExit:
      return "\"Vent paa exit\" line";
    case LineKind::kMutexClosed:
      return "mutex's closing line";
    case LineKind::kPromptAfsluttet:
      return "Afsluttet prompt";
    case LineKind::kOpenIn:
      return "drive-in opening line";
    case LineKind::kCritical:
      return "critical-section line";
    case LineKind::kFullWait:
      return "drive-in waiting line";
    case LineKind::kCountIn:
      return "drive-in count line";
    case LineKind::kFull:
      return "\"P-hus fuld\" line";
    case LineKind::kCloseIn:
      return "drive-in closing line";
    case LineKind::kOpenOut:
      return "drive-out opening line";
    case LineKind::kEmptyWait:
      return "drive-out waiting line";
    case LineKind::kCountOut:
      return "drive-out count line";
    case LineKind::kEmpty:
      return "\"P-hus tomt\" line";
    case LineKind::kCloseOut:
      return "drive-out closing line";
  }
  return "line";
}

std::string threadName(const CheckStats& stats, int writer) {
  return rankedName(stats.perWriter, writer, [](const WriterStats& ws) { return ws.kind; });
}

std::string CheckReport::describe() const {
  std::string out;
  for (const Violation& v : violations) {
    out += "offset " + std::to_string(v.offset) + " (line " + std::to_string(v.line);
    if (!v.thread.empty()) {
      out += ", " + v.thread;
    }
    out += "): " + v.what + "\n";
    for (const StoryLine& s : v.story) {
      out += "    line " + std::to_string(s.line) + ": " + s.what + "\n";
    }
  }
  if (totalViolations > violations.size()) {
    out += "... and " + std::to_string(totalViolations - violations.size()) + " more violations\n";
  }
  const CheckStats& s = stats;
  out += std::to_string(totalViolations) + " violation(s); " + std::to_string(s.lines) +
         " lines, " + std::to_string(s.driveIns) + " drive-ins, " + std::to_string(s.driveOuts) +
         " drive-outs, full " + std::to_string(s.timesFull) + " times, empty " +
         std::to_string(s.timesEmpty) + " times, " + std::to_string(s.fullWaitLines) +
         " drive-in waiting lines, " + std::to_string(s.emptyWaitLines) +
         " drive-out waiting lines, at most " + std::to_string(s.maxBiler) + " cars, " +
         std::to_string(s.finalBiler) + " at the end\n";
  return out;
}

}  // namespace logcheck
