// Internal to checker/. The house's state table: the count each line shows
// against the count the house holds, when it may wait, when it must say full
// or empty, and which line under the mutex may follow which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "checker/LogChecker.h"
#include "checker/internal/Sink.h"

namespace logcheck {

class StateTable {
 public:
  StateTable(const CheckOptions& options, bool writersKnown, ViolationSink& sink, CheckStats& stats)
      : opt_(options), writersKnown_(writersKnown), sink_(sink), stats_(stats) {}

  void line(const Line& l);
  // A complete log may not end while a line under the mutex is still owed.
  void finish(Position end);
  int32_t biler() const { return biler_; }

 private:
  enum class Pending { kNone, kAfterCritical, kNeedFull, kNeedEmpty };
  struct Follow {
    bool afterCritical = false;  // the line follows its critical-section line
    bool satisfied = false;      // the line was the one owed
  };

  Follow follow(const Line& l);
  bool isInterleavableHere(const Line& l) const;
  void critical(const Line& l);
  void fullWait(const Line& l, const Follow& f);
  void countIn(const Line& l, const Follow& f);
  void countOut(const Line& l);
  std::string pendingWant() const;
  void setPending(Pending p, const Line& l);
  void setBiler(int64_t v);

  const CheckOptions& opt_;
  const bool writersKnown_;
  ViolationSink& sink_;
  CheckStats& stats_;
  int32_t biler_ = 0;
  Pending pending_ = Pending::kNone;
  int pendingWriter_ = -1;
  size_t pendingOffset_ = 0;
  size_t waitingIn_ = 0;  // without writers: drive-ins now waiting
};

}  // namespace logcheck
