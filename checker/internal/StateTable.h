// Internal to checker/. The house's state table: the count each line shows
// against the count the house holds, when it may wait, when it must say full
// or empty, and which line under the mutex may follow which; and what the
// stories of its violations need to remember of the lines before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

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
  // A line that a story may tell later.
  struct Mark {
    Position at;
    int writer = -1;
    bool set = false;
  };
  // An operation opened whose count line has not come yet.
  struct Uncounted {
    Position at;
    int writer = -1;
    bool out = false;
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

  // The memory of the stories.
  void opened(const Line& l, bool out);
  void counted(const Line& l, bool out);
  // The subject of a story's sentence: the thread, or with the writers
  // unknown what the line shows ("a drive-in", "the drive-out").
  std::string actor(int writer, bool out) const;
  Story overfullStory(const Line& l, const Follow& f) const;
  // Who may have changed the count that a critical-section line shows.
  Story suspects(const Line& l) const;
  // The story of the last parting of the house's count and the rules', with
  // the line `l` at its end; empty when they have not parted.
  Story afterParting(const Line& l, std::string what) const;
  // The line of the holder of the mutex that owes the next line, and the
  // line `l` that came instead.
  Step pendingStep() const;
  Story pendingStory(const Line& l, bool wrongWriter) const;

  const CheckOptions& opt_;
  const bool writersKnown_;
  ViolationSink& sink_;
  CheckStats& stats_;
  int32_t biler_ = 0;
  Pending pending_ = Pending::kNone;
  int pendingWriter_ = -1;
  Position pendingAt_;
  size_t waitingIn_ = 0;  // without writers: drive-ins now waiting

  Mark lastOut_;                       // the last drive-out count line
  int32_t lastOutCount_ = 0;           // and the count it wrote
  Mark filled_;                        // the last drive-in that filled the house
  std::map<int, Position> waitBegan_;  // writers known: each waiting drive-in's first wait
  std::vector<Position> waitsBegun_;   // writers unknown: the waits since none was waiting
  std::vector<Uncounted> uncounted_;   // operations under way before their count line
  Story parted_;                       // where the two counts last parted, and why
};

}  // namespace logcheck
