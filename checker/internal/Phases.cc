// The phases of a whole run and the frame of a house driven by a test (see
// Phases.h).
#include "checker/internal/Phases.h"

namespace logcheck {
namespace {

// Follows the log line by line through the phases of a run and reports lines that come in the
// wrong one. line() sends a line either to housePhase() or, for a whole run, through checkWriter()
// and wholeRunStep(), which leaves the opening to afterCreate() and the middle of the run to
// running(). They share phase_, which only moves forward, and createdName_, which checkName() sets
// at the CreateMutex line and compares with later names. finish() must come after the last line,
// since it judges the log by the phase reached.
constexpr std::string_view kHouseMutex = "_QelMutexMonitor_PHUS_1";

}  // namespace

using grammar::isCarLine;
using grammar::isDriverPhaseLine;
using grammar::quote;

// The options, the sink and the statistics are kept by reference, so they must outlive this
// object.
Phases::Phases(const CheckOptions& options, bool writersKnown, ViolationSink& sink,
               CheckStats& stats)
    : opt_(options), writersKnown_(writersKnown), sink_(sink), stats_(stats) {
  // A name given in the options wins over the whole run's default. A house without one leaves
  // expectedName_ empty, and checkName() then accepts whatever name the CreateMutex line carries.
  if (!options.mutexName.empty()) {
    expectedName_ = options.mutexName;
  } else if (options.wholeRun) {
    expectedName_ = kHouseMutex;
  }
}

void Phases::line(const Line& l) {
  const bool car = isCarLine(l.kind);
  if (!opt_.wholeRun) {
    housePhase(l, car);
    return;
  }
  checkWriter(l, car);
  // A missing opening line moves the phase on without using up the line, which is then judged
  // again. A log that begins with "Vent paa exit" goes round four times: it is reported for the
  // missing test, CreateMutex and Start lines, and then for coming before the Signal stop prompt.
  while (!wholeRunStep(l, car)) {
  }
}

void Phases::checkWriter(const Line& l, bool car) {
  // An unknown writer is -1, which the second test below would take for a car thread.
  if (!writersKnown_) {
    return;
  }
  if (car && l.writer == 0) {
    sink_.outOfPlace(l, "written by the main thread; only car threads drive");
  } else if (!car && l.writer != 0) {
    sink_.outOfPlace(l, "written by a car thread; only the main thread writes it");
  }
}

bool Phases::wholeRunStep(const Line& l, bool car) {
  switch (phase_) {
    case Phase::kBegin:
      phase_ = Phase::kAfterTest;
      if (l.kind == LineKind::kTest) {
        return true;
      }
      sink_.add(l.at, "the log must begin with \"test\"", l.writer);
      return false;
    case Phase::kAfterTest:
      phase_ = Phase::kAfterCreate;
      if (l.kind == LineKind::kCreateMutex) {
        checkName(l);
        return true;
      }
      sink_.add(l.at, "\"test\" must be followed by the CreateMutex line", l.writer);
      return false;
    case Phase::kAfterCreate:
      return afterCreate(l, car);
    case Phase::kRunning:
    case Phase::kStopShown:
    case Phase::kVentShown:
      running(l, car);
      return true;
    case Phase::kClosed:
      if (l.kind == LineKind::kPromptAfsluttet) {
        phase_ = Phase::kDone;
      } else {
        sink_.outOfPlace(l, car ? "after the mutex was closed"
                                : "between the mutex's closing line and the Afsluttet prompt");
      }
      return true;
    case Phase::kDone:
      sink_.outOfPlace(l, "after the Afsluttet prompt, which ends the log");
      return true;
  }
  return true;
}

bool Phases::afterCreate(const Line& l, bool car) {
  // The remark is optional and accepted once; a second one falls through and is reported as
  // standing where the Start prompt belongs.
  if (l.kind == LineKind::kRemark && !stats_.remark) {
    stats_.remark = true;
    checkName(l);
    return true;
  }
  phase_ = Phase::kRunning;
  if (l.kind == LineKind::kPromptStart) {
    return true;
  }
  if (car) {
    sink_.outOfPlace(l, "before the Start prompt");
    return true;
  }
  sink_.add(l.at, "the Start prompt must follow the CreateMutex line", l.writer);
  // A driver phase line must still take its own step in running(), so it is judged again; other
  // lines are done with here and get no second report.
  return !isDriverPhaseLine(l.kind);
}

void Phases::running(const Line& l, bool car) {
  if (car) {
    // Only opening lines are held against the stop: an operation begun earlier may still write its
    // remaining lines.
    if (opt_.strictStop && phase_ == Phase::kVentShown &&
        (l.kind == LineKind::kOpenIn || l.kind == LineKind::kOpenOut)) {
      sink_.outOfPlace(l, "after \"Vent paa exit\": the car threads were stopped a second before");
    }
    return;
  }
  switch (l.kind) {
    case LineKind::kPromptStop:
      if (phase_ == Phase::kRunning) {
        phase_ = Phase::kStopShown;
      } else {
        sink_.outOfPlace(l, "shown a second time");
      }
      return;
    case LineKind::kVentPaaExit:
      if (phase_ == Phase::kStopShown) {
        phase_ = Phase::kVentShown;
      } else {
        sink_.outOfPlace(l, phase_ == Phase::kRunning ? "before the Signal stop prompt"
                                                      : "written a second time");
      }
      return;
    case LineKind::kMutexClosed:
      if (phase_ == Phase::kVentShown) {
        phase_ = Phase::kClosed;
        checkName(l);
      } else {
        // The phase stays as it is, so a closing line in its right place later is still accepted.
        sink_.outOfPlace(l, "before \"Vent paa exit\"");
      }
      return;
    default:
      sink_.outOfPlace(l, "out of place while the car threads run");
      return;
  }
}

void Phases::housePhase(const Line& l, bool car) {
  switch (phase_) {
    case Phase::kBegin:
      phase_ = Phase::kAfterCreate;
      if (l.kind == LineKind::kCreateMutex) {
        checkName(l);
        return;
      }
      // The line is still judged below: a car line passes without a second report, and a closing
      // line still ends the house.
      sink_.add(l.at, "a house's log must begin with its CreateMutex line", l.writer);
      break;
    case Phase::kAfterCreate:
      if (l.kind == LineKind::kRemark && !stats_.remark) {
        stats_.remark = true;
        checkName(l);
        return;
      }
      phase_ = Phase::kRunning;
      break;
    case Phase::kClosed:
      sink_.outOfPlace(l, "after the mutex was closed");
      return;
    default:
      break;
  }
  if (car) {
    return;
  }
  if (l.kind == LineKind::kMutexClosed) {
    phase_ = Phase::kClosed;
    checkName(l);
    return;
  }
  sink_.outOfPlace(l, l.kind == LineKind::kCreateMutex || l.kind == LineKind::kRemark
                          ? "out of place"
                          : "in the log of a house driven without the driver");
}

void Phases::checkName(const Line& l) {
  if (l.kind == LineKind::kCreateMutex) {
    if (!expectedName_.empty() && l.name != expectedName_) {
      sink_.add(l.at, "mutex " + quote(l.name) + " created, expected " + quote(expectedName_),
                l.writer);
    }
    // The name is kept even when it is not the expected one, so that later lines are measured
    // against the mutex the log created and do not repeat the report.
    createdName_ = l.name;
    stats_.mutexName = l.name;
  } else if (l.name != createdName_) {
    sink_.add(l.at,
              std::string(lineKindName(l.kind)) + " names " + quote(l.name) +
                  ", the house created " + quote(createdName_),
              l.writer);
  }
}

void Phases::finish(Position end) {
  if (opt_.wholeRun && phase_ != Phase::kDone) {
    sink_.add(end, "the log ends before " + std::string(phaseWant()));
  }
  // Even a wrong first line moves the phase on, so this holds only for a log without any line.
  if (!opt_.wholeRun && phase_ == Phase::kBegin) {
    sink_.add(end, "the log has no CreateMutex line");
  }
}

const char* Phases::phaseWant() const {
  switch (phase_) {
    case Phase::kBegin:
      return "its first line \"test\"";
    case Phase::kAfterTest:
      return "the CreateMutex line";
    case Phase::kAfterCreate:
      return "the Start prompt";
    case Phase::kRunning:
      return "the Signal stop prompt";
    case Phase::kStopShown:
      return "\"Vent paa exit\"";
    case Phase::kVentShown:
      return "the mutex's closing line";
    case Phase::kClosed:
      return "the Afsluttet prompt";
    case Phase::kDone:
      break;
  }
  return "its end";
}

}  // namespace logcheck
