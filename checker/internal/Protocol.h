// Internal to checker/. Each car thread's protocol: the order of an
// operation's lines. With the writers known (WriterProtocol) each thread's own
// lines are followed through its states; without them (LineOrder) the lines
// of each kind of operation may only not outrun the lines that must come
// before them.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "checker/LogChecker.h"
#include "checker/internal/Sink.h"

namespace logcheck {

class WriterProtocol {
 public:
  WriterProtocol(const CheckOptions& options, ViolationSink& sink, CheckStats& stats)
      : opt_(options), sink_(sink), stats_(stats) {}

  void line(const Line& l);
  // The waits that the end of the log cut short, counted per writer.
  void countCutShort();
  // A complete log: every operation finished or left waiting.
  void finish();

 private:
  enum class State {
    kIdle,
    kOpenedIn,
    kInCritical,
    kWaitingIn,
    kCountedIn,
    kFullIn,
    kOpenedOut,
    kWaitingOut,
    kCountedOut,
    kEmptyOut
  };
  struct Writer {
    State state = State::kIdle;
    Position op;  // where the operation under way began
    bool opWaited = false;
  };
  // One writer's line, judged against its state.
  struct Step {
    const Line& l;
    Writer& w;
    WriterStats& ws;
  };

  void checkKind(const Line& l, WriterStats& ws);
  void bad(const Step& s, const std::string& what, Story story = {});
  Story underWay(const Step& s, const char* began, const char* now) const;
  void open(const Step& s, State waiting, State opened);
  void wait(const Step& s, State from1, State from2, State waiting, const char* outside);
  // The count line, after one of two states.
  void count(const Step& s, State from1, State from2, State counted, const char* without);
  // "P-hus fuld" or "P-hus tomt", right after the count line.
  void report(const Step& s, State counted, State reported, const char* notAfter);
  void close(const Step& s, State counted, State reported);
  void driveInStep(const Step& s);
  void driveOutStep(const Step& s);

  const CheckOptions& opt_;
  ViolationSink& sink_;
  CheckStats& stats_;
  std::map<int, Writer> writers_;
};

class LineOrder {
 public:
  LineOrder(ViolationSink& sink, CheckStats& stats) : sink_(sink), stats_(stats) {}

  // Runs before the stats count `l`'s own opening and closing lines.
  void line(const Line& l);
  // A complete log: the counts of each kind of line add up.
  void finish(Position end);

 private:
  ViolationSink& sink_;
  CheckStats& stats_;
  size_t critical_ = 0;  // critical-section lines
  // The lines that a violation showed missing (an opening line, a count
  // line), counted as if they had come: once told, a lost line is not told
  // again at every later line of its kind.
  size_t lostOpensIn_ = 0, lostCountsIn_ = 0, lostOpensOut_ = 0, lostCountsOut_ = 0;
};

}  // namespace logcheck
