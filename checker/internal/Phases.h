// Internal to checker/. The phases of a run: for a whole run of the program
// its opening lines, the prompts and the closing lines in their order (and
// which thread may write which); for a house driven by a test the simple frame
// of its CreateMutex line, the car lines and the closing line. Also the
// mutex's name on every line that names it.
#pragma once

#include <string>

#include "checker/LogChecker.h"
#include "checker/internal/Sink.h"

namespace logcheck {

class Phases {
 public:
  Phases(const CheckOptions& options, bool writersKnown, ViolationSink& sink, CheckStats& stats);

  void line(const Line& l);
  // A complete log must have reached its last phase.
  void finish(Position end);

 private:
  enum class Phase {
    kBegin,
    kAfterTest,
    kAfterCreate,
    kRunning,
    kStopShown,
    kVentShown,
    kClosed,
    kDone
  };

  void checkWriter(const Line& l, bool car);
  // One step of a whole run; false when the line must be judged again in the
  // next phase (a missing opening line has been reported).
  bool wholeRunStep(const Line& l, bool car);
  bool afterCreate(const Line& l, bool car);
  void running(const Line& l, bool car);
  void housePhase(const Line& l, bool car);
  void checkName(const Line& l);
  const char* phaseWant() const;

  const CheckOptions& opt_;
  const bool writersKnown_;
  ViolationSink& sink_;
  CheckStats& stats_;
  std::string expectedName_;
  std::string createdName_;
  Phase phase_ = Phase::kBegin;
};

}  // namespace logcheck
