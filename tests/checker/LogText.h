// The log's lines as small builders, for the checker's fixtures.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "checker/LogChecker.h"

namespace logtext {

// Options for a house driven directly by a test, and for a whole run.
inline logcheck::CheckOptions house(int32_t pladser = 2) {
  logcheck::CheckOptions o;
  o.pladser = pladser;
  o.wholeRun = false;
  return o;
}
inline logcheck::CheckOptions run(int32_t pladser = 2) {
  logcheck::CheckOptions o;
  o.pladser = pladser;
  return o;
}

inline const std::string kCreate = "CreateMutex '_QelMutexMonitor_PHUS_1'\n";
inline const std::string kRemark = "Remark: Mutex fantes i forvejen '_QelMutexMonitor_PHUS_1'\n";
inline const std::string kClosed = "Mutex '_QelMutexMonitor_PHUS_1' Closed\n";
inline const std::string kTest = "test\n";
inline const std::string kStartPrompt = "Start\n - tast et tegn og retur\n";
inline const std::string kStopPrompt = "Signal stop\n - tast et tegn og retur\n";
inline const std::string kEndPrompt = "Afsluttet\n - tast et tegn og retur\n";
inline const std::string kVent = "Vent paa exit\n";
inline const std::string kOpenIn = "Start paa bil koerer ind\n";
inline const std::string kOpenOut = "Start paa bil koerer ud\n";
inline const std::string kCloseIn = "Slut paa bil koerer ind\n";
inline const std::string kCloseOut = "Slut paa bil koerer ud\n";
inline const std::string kFull = "P-hus fuld\n";
inline const std::string kEmpty = "P-hus tomt\n";
inline const std::string kFullWait = "P-hus fuld indk\xF8rsel venter\n";
inline const std::string kEmptyWait = "P-hus tomt udk\xF8rsel venter\n";
inline const std::string kFullWaitUtf8 = "P-hus fuld indk\xC3\xB8rsel venter\n";
inline const std::string kEmptyWaitUtf8 = "P-hus tomt udk\xC3\xB8rsel venter\n";
inline const std::string kCriticalHead = "Start paa bil koerer ind - Critical section biler= ";
inline const std::string kCountInHead = "Bil koert ind nu - der er nu ";
inline const std::string kCountOutHead = "Bil koert ud nu - der er nu ";

inline std::string critical(int biler, int pladser) {
  return kCriticalHead + std::to_string(biler) + " pladser " + std::to_string(pladser) + "\n";
}
inline std::string countIn(int biler) { return kCountInHead + std::to_string(biler) + " biler\n"; }
inline std::string countOut(int biler) {
  return kCountOutHead + std::to_string(biler) + " biler\n";
}

// A whole drive-in into a house holding `from` cars, no wait.
inline std::string driveIn(int from, int pladser) {
  return kOpenIn + critical(from, pladser) + countIn(from + 1) +
         (from + 1 == pladser ? kFull : "") + kCloseIn;
}
// A whole drive-out from a house holding `from` cars, no wait.
inline std::string driveOut(int from) {
  return kOpenOut + countOut(from - 1) + (from - 1 == 0 ? kEmpty : "") + kCloseOut;
}

// Whether a violation's message or one of its story's steps speaks of what a
// reader of the log does not see: byte offsets and writer numbers, where
// lines and threads are meant.
inline bool speaksOfInternals(const logcheck::Violation& v) {
  static const std::regex internal(R"(offset|writer ?\d|byte \d)");
  bool found = std::regex_search(v.what, internal);
  for (const logcheck::StoryLine& step : v.story) {
    found = found || std::regex_search(step.what, internal);
  }
  return found;
}

// The writers of a log, numbered as the simulator numbers the program's
// threads: 0 is the main thread, then, in the order the driver starts them,
// the drive-out thread and the two drive-in threads.
inline constexpr int kUd = 1;
inline constexpr int kIn1 = 2;
inline constexpr int kIn2 = 3;

// The insertions of a log and the thread of each, written as the program
// writes them; mark() notes the offset where a test expects a violation.
class Script {
 public:
  Script& say(int writer, const std::string& text) {
    pieces_.push_back({writer, text});
    size_ += text.size();
    return *this;
  }
  Script& critical(int writer, int biler, int pladser) {
    return say(writer, kCriticalHead)
        .say(writer, std::to_string(biler))
        .say(writer, " pladser ")
        .say(writer, std::to_string(pladser))
        .say(writer, "\n");
  }
  Script& countIn(int writer, int biler) {
    return say(writer, kCountInHead).say(writer, std::to_string(biler)).say(writer, " biler\n");
  }
  Script& countOut(int writer, int biler) {
    return say(writer, kCountOutHead).say(writer, std::to_string(biler)).say(writer, " biler\n");
  }
  Script& driveIn(int writer, int from, int pladser) {
    say(writer, kOpenIn).critical(writer, from, pladser).countIn(writer, from + 1);
    if (from + 1 == pladser) {
      say(writer, kFull);
    }
    return say(writer, kCloseIn);
  }
  Script& driveOut(int writer, int from) {
    say(writer, kOpenOut).countOut(writer, from - 1);
    if (from == 1) {
      say(writer, kEmpty);
    }
    return say(writer, kCloseOut);
  }
  // The main thread's opening of a whole run, as the kit and the driver
  // insert it.
  Script& runOpening() {
    return say(0, "test")
        .say(0, "\n")
        .say(0, "CreateMutex '")
        .say(0, "_QelMutexMonitor_PHUS_1")
        .say(0, "'\n")
        .say(0, kStartPrompt);
  }
  Script& runClosing() {
    return say(0, "Mutex '")
        .say(0, "_QelMutexMonitor_PHUS_1")
        .say(0, "' Closed")
        .say(0, "\n")
        .say(0, kEndPrompt);
  }
  Script& mark() {
    mark_ = size_;
    return *this;
  }

  const std::vector<logcheck::Piece>& pieces() const { return pieces_; }
  size_t markedOffset() const { return mark_; }
  std::string bytes() const {
    std::string all;
    for (const logcheck::Piece& p : pieces_) {
      all += p.text;
    }
    return all;
  }

 private:
  std::vector<logcheck::Piece> pieces_;
  size_t size_ = 0;
  size_t mark_ = static_cast<size_t>(-1);
};

}  // namespace logtext
