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
  // With the writers known: `writer` has written the first piece of a count
  // line at `at` and not yet its last. The house changed its count before
  // that piece, so a line begun after it shows the new count already.
  void countBegun(int writer, bool out, Position at);
  // A complete log may not end while a line under the mutex is still owed.
  void finish(Position end);
  int32_t biler() const { return biler_; }

 private:
  enum class Pending { kNone, kAfterCritical, kNeedFull, kNeedEmpty };
  struct Follow {
    bool afterCritical = false;  // the line follows its critical-section line
    bool satisfied = false;      // the line was the one owed
    // The line came (a violation) while a drive-in held the mutex after its
    // critical-section line: that drive-in may have added its car already.
    bool holderMayHaveAdded = false;
    int holder = -1;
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
    // The house showed its change already (another thread's line showed the
    // count it left): its count line, when it comes, changes nothing more.
    bool absorbed = false;
  };
  // A count line whose first piece has been written but not its last.
  struct Begun {
    int writer = -1;
    size_t offset = 0;
    bool out = false;
  };

  Follow follow(const Line& l);
  bool isInterleavableHere(const Line& l) const;
  void critical(const Line& l);
  void fullWait(const Line& l, const Follow& f);
  void countIn(const Line& l, const Follow& f);
  void countOut(const Line& l, const Follow& f);
  // The number of a count line against the house's count; then the count is
  // the line's.
  void judgeCount(const Line& l, const Follow& f, bool out);
  // The count the house holds as its lines show it to a line of `writer`
  // begun at `offset`: the rules' count and the change of every other
  // thread's count line begun since the count was last shown, before it.
  int64_t houseCount(int writer, size_t offset) const;
  // Whether `l` began before the line that the count was last taken from: a
  // line that another thread's line under the mutex split (the front end
  // reports the split), whose number was read at a moment the log cannot
  // place.
  bool stale(const Line& l) const { return l.at.offset < shownFrom_; }
  // The count as the house showed it on line `l`, from now on the rules'.
  void shown(const Line& l);
  // The operations whose change `delta` (the count a line of `writer` shows
  // minus the rules') explains, marked so that their count lines do not
  // change the count again. `byCritical`: a critical-section line showed it.
  void absorb(int64_t delta, int writer, bool byCritical);
  Uncounted* uncountedOfWriter(int writer, bool out);
  Uncounted* uncountedOf(const Line& l, bool out);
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
  // Who may have changed the count that a critical-section line shows,
  // against the `held` that the rules expected.
  Story suspects(const Line& l, int64_t held) const;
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
  // Where the line that `biler_` was last taken from begins. After a fault
  // the rules follow the house: each line that shows a count (the critical
  // section's, a count line's) gives the count from then on, so that one
  // fault is reported once and not again on every later line.
  size_t shownFrom_ = 0;
  std::vector<Begun> begun_;  // writers known: count lines under way
  Pending pending_ = Pending::kNone;
  // A "P-hus fuld" or "P-hus tomt" still owed by its writer when another
  // thread's line came first (a violation, told then): when it comes late,
  // it is that debt paid, not a fault of its own.
  struct Owed {
    Pending what = Pending::kNone;
    int writer = -1;
  };
  Owed late_;
  int pendingWriter_ = -1;
  Position pendingAt_;
  size_t waitingIn_ = 0;  // without writers: drive-ins now waiting
  // Without writers: a critical-section line whose holder's next line another
  // line came before (a violation); the holder's count line still follows it.
  bool criticalInterrupted_ = false;

  Mark lastOut_;                       // the last drive-out count line
  int32_t lastOutCount_ = 0;           // and the count it wrote
  Mark filled_;                        // the last drive-in that filled the house
  int64_t criticalBiler_ = 0;          // the count the last critical-section line showed
  std::map<int, Position> waitBegan_;  // writers known: each waiting drive-in's first wait
  std::vector<Position> waitsBegun_;   // writers unknown: the waits since none was waiting
  std::vector<Uncounted> uncounted_;   // operations under way before their count line
  Story parted_;                       // where the two counts last parted, and why
};

}  // namespace logcheck
