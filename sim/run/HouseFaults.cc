// A fault of the house in words (see HouseFaults.h).
#include "sim/run/HouseFaults.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sim/kernel/Guards.h"
#include "sim/run/Analysis.h"

namespace sim {
namespace {

std::string times(uint64_t n) { return std::to_string(n) + (n == 1 ? " time" : " times"); }

// "ind1", "ind1 and ind2", "ind1, ind2 and ud".
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      text += i + 1 == names.size() ? " and " : ", ";
    }
    text += names[i];
  }
  return text;
}

// The operation that a car thread of `stats` runs in the house.
std::string operationOf(const logcheck::CheckStats& stats, int thread) {
  const auto found = stats.perWriter.find(thread);
  if (found != stats.perWriter.end()) {
    // carActivities() compares these two names letter for letter to tell who waits for a free
    // place and who for a car, so a change here has to be made there too.
    if (found->second.kind == logcheck::CarKind::kIndkoersel) {
      return "bilKoererInd";
    }
    if (found->second.kind == logcheck::CarKind::kUdkoersel) {
      return "bilKoererUd";
    }
  }
  return "its operation of the house";
}

std::string signalName(uint64_t signal) {
  // These are Linux numbers: SIGBUS is 7 there but 10 on macOS. A number not listed is shown as it
  // is.
  switch (signal) {
    case 4:
      return "SIGILL";
    case 6:
      return "SIGABRT";
    case 7:
      return "SIGBUS";
    case 8:
      return "SIGFPE";
    case 11:
      return "SIGSEGV";
    default:
      return "signal " + std::to_string(signal);
  }
}

// What the car threads of a kNoProgress fault are doing, e.g. "ind1 and
// ind2 poll since lines 40 and 41 (for a free place), ud polls since line 3
// (for a car)", grouped by what they do, in the order of their numbers.
std::string carActivities(const HouseFault& fault, const logcheck::CheckStats& stats,
                          bool* allPoll) {
  // This order fixes the order of the clauses. kNone is not in it, so a thread with no known
  // activity is not mentioned.
  const CarDoing order[] = {CarDoing::kPolls, CarDoing::kMutexWait, CarDoing::kWaits,
                            CarDoing::kPauses, CarDoing::kEnded};
  std::vector<std::string> clauses;
  bool anyPolls = false;
  bool othersThere = false;
  for (const CarDoing activity : order) {
    std::vector<std::string> names;
    std::vector<std::string> lines;
    std::vector<std::string> freePlace;
    std::vector<std::string> aCar;
    // Number 0 is the main thread, which drives no car.
    for (size_t id = 1; id < kCarsTold; ++id) {
      if (fault.activity[id] != activity) {
        continue;
      }
      const int thread = static_cast<int>(id);
      names.push_back(carName(stats, thread));
      if (fault.activityLine[id] != 0) {
        lines.push_back(std::to_string(fault.activityLine[id]));
      }
      const std::string operation = operationOf(stats, thread);
      if (operation == "bilKoererInd") {
        freePlace.push_back(names.back());
      } else if (operation == "bilKoererUd") {
        aCar.push_back(names.back());
      }
    }
    if (names.empty()) {
      continue;
    }
    const bool one = names.size() == 1;
    std::string clause = listed(names);
    switch (activity) {
      case CarDoing::kPolls:
        anyPolls = true;
        clause += one ? " polls" : " poll";
        break;
      case CarDoing::kMutexWait:
        // A negative owner means that nobody holds the mutex; 0 is a valid thread.
        clause += std::string(one ? " waits" : " wait") + " for the mutex that " +
                  (fault.owner >= 0 ? carName(stats, fault.owner) + " holds since line " +
                                          std::to_string(fault.ownerSinceLine)
                                    : std::string("no thread holds"));
        break;
      case CarDoing::kWaits:
        clause += one ? " waits without end" : " wait without end";
        break;
      case CarDoing::kPauses:
        clause +=
            one ? " sleeps its pause between two cars" : " sleep their pause between two cars";
        break;
      case CarDoing::kEnded:
        clause += one ? " has ended" : " have ended";
        break;
      case CarDoing::kNone:
        break;
    }
    // An ended thread can no longer change a flag, so it does not count against allPoll; a thread
    // that pauses or waits does.
    if (activity != CarDoing::kPolls && activity != CarDoing::kEnded) {
      othersThere = true;
    }
    if (activity != CarDoing::kEnded && !lines.empty()) {
      clause += (lines.size() == 1 ? " since line " : " since lines ") + listed(lines);
    }
    if (activity == CarDoing::kPolls && (!freePlace.empty() || !aCar.empty())) {
      // Which flag each waits for: a drive-in for a free place, the drive-out for a car.
      std::vector<std::string> fors;
      const auto waitFor = [&](const std::vector<std::string>& who, const char* what, bool first) {
        if (who.empty()) {
          return;
        }
        fors.push_back(listed(who) + (first ? (who.size() == 1 ? " waits" : " wait") : "") +
                       " for " + what);
      };
      waitFor(freePlace, "a free place", true);
      waitFor(aCar, "a car", freePlace.empty());
      // The condition above makes sure that fors has one entry or two, so front() and back() reach
      // them all.
      clause += " (" + fors.front() + (fors.size() > 1 ? ", " + fors.back() : "") + ")";
    }
    clauses.push_back(clause);
  }
  *allPoll = anyPolls && !othersThere;
  std::string text;
  for (size_t i = 0; i < clauses.size(); ++i) {
    text += (i > 0 ? "; " : "") + clauses[i];
  }
  return text;
}

}  // namespace

// Hours are not folded into days. 4223456 ms gives 1 hour, 10 minutes, 23 seconds and 456 ms:
// "1:10:23.456".
std::string clockText(uint64_t ms) {
  char text[64];
  (void)std::snprintf(
      text, sizeof text, "%llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 3600000),
      static_cast<unsigned long long>(ms / 60000 % 60),
      static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
  return text;
}

// The unit grows with the span, and from a minute on the rest is dropped: 1500 ms is "1.5 s",
// 90000 ms is "1 min", and 7500000 ms, which is 125 minutes, is "2 h 5 min".
std::string spanText(uint64_t ms) {
  if (ms < 1000) {
    return std::to_string(ms) + " ms";
  }
  if (ms < 60000) {
    if (ms % 1000 == 0) {
      return std::to_string(ms / 1000) + " s";
    }
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
  }
  const uint64_t minutes = ms / 60000;
  if (minutes < 60) {
    return std::to_string(minutes) + " min";
  }
  return std::to_string(minutes / 60) + " h" +
         (minutes % 60 != 0 ? " " + std::to_string(minutes % 60) + " min" : "");
}

std::string ownOutputLine(const std::string& own) {
  if (own.empty()) {
    return {};
  }
  // Text after the last line feed counts as a line too: "a", a line feed and "b" make 2 lines, "a"
  // and a line feed make 1. The check for empty output above is what allows back().
  const auto lines =
      static_cast<size_t>(std::count(own.begin(), own.end(), '\n')) + (own.back() != '\n' ? 1 : 0);
  std::string first = own.substr(0, own.find('\n'));
  constexpr size_t kShown = 60;
  if (first.size() > kShown) {
    first.resize(kShown);
  }
  // Only what a terminal shows as text.
  for (char& c : first) {
    // Without the cast, a byte above 0x7F would be negative where char is signed, and pass for a
    // control character.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      c = '?';
    }
  }
  std::string text = "the house printed " + std::to_string(lines) +
                     (lines == 1 ? " line" : " lines") + " of its own";
  // Output that just fills the kept size is marked even when nothing was lost, as the two cannot
  // be told apart here.
  if (own.size() >= kOwnOutputKeptBytes) {
    text += " (the first 64 KiB kept)";
  }
  return text + ": " + first + (lines > 1 || first.size() < own.find('\n') ? " ..." : "");
}

// Only a note with a thread gives a place in the log. Without one the violation sits at the end of
// the log and keeps its default line, which addEndViolation() replaces when it is 0.
logcheck::Violation ownOutputViolation(const OwnOutputNote& note, const std::string& own,
                                       const logcheck::CheckStats& stats, size_t bytes) {
  logcheck::Violation v;
  v.offset = note.thread >= 0 ? static_cast<size_t>(note.offset) : bytes;
  v.kind = "own-output";
  v.writer = note.thread;
  if (note.thread >= 0) {
    v.thread = carName(stats, note.thread);
    v.line = static_cast<size_t>(note.line);
    v.what = v.thread + " printed past the program's console (at " + clockText(note.timeMs) +
             "), which the real program's log would hold: " + ownOutputLine(own);
  } else {
    v.what = "printed past the program's console, which the real program's log would hold: " +
             ownOutputLine(own);
  }
  return v;
}

// Builds the violation in three steps: its place and names, a sentence chosen by the kind of the
// fault, and the story lines sorted by line. The offset is the log's end, while the line is the
// one that the fault noted.
logcheck::Violation faultViolation(const HouseFault& fault, const logcheck::CheckStats& stats,
                                   int exitCode, size_t bytes) {
  logcheck::Violation v;
  v.offset = bytes;
  v.line = static_cast<size_t>(fault.line);
  v.writer = fault.thread;
  v.thread = carName(stats, fault.thread);
  v.kind = faultKindName(fault.kind);
  // A reference into v, so v.thread must keep its value until the end.
  const std::string& who = v.thread;
  // Stays empty without an owner; each use below first tests fault.owner.
  const std::string owner = fault.owner >= 0 ? carName(stats, fault.owner) : "";
  const std::string since = std::to_string(fault.ownerSinceLine);
  const std::string at = " (at " + clockText(fault.timeMs) + ")";
  // What fault.amount counts depends on the kind: milliseconds for waits, sleeps, busy loops and
  // missing progress, steps or lines for the limits, an exit status or a signal for an end in the
  // house.
  switch (fault.kind) {
    case FaultKind::kDeadlock: {
      std::vector<std::string> waiters;
      // Bit n of waiters stands for thread n: a mask of 6 names threads 1 and 2.
      for (int id = 0; id < 32; ++id) {
        if ((fault.waiters & (1U << static_cast<unsigned>(id))) != 0) {
          waiters.push_back(carName(stats, id));
        }
      }
      // This wording needs both a waiter and an owner. Otherwise only the thread of the fault is
      // named, and the mutex is not mentioned.
      if (!waiters.empty() && fault.owner >= 0) {
        v.what = "deadlock: " + listed(waiters) + (waiters.size() == 1 ? " waits" : " wait") +
                 " for the mutex that " + owner + " holds since line " + since + ", and " + owner +
                 " waits for ever too: no thread can ever move again" + at;
      } else {
        v.what = "deadlock: " + who +
                 " waits for ever, and no thread can give it what it waits"
                 " for" +
                 at;
      }
      break;
    }
    case FaultKind::kLongMutexWait:
      v.what = who + " has waited " + spanText(fault.amount) + " for the mutex that " +
               (fault.owner >= 0 ? owner + " has held since line " + since
                                 : std::string("no thread holds")) +
               at + ": the real house never keeps it half as long";
      break;
    case FaultKind::kSleepWhileOwning:
      // An amount of 0 is a poll by sleepMs(0), which spanText() would word as a sleep of "0 ms".
      v.what = who +
               (fault.amount == 0 ? " polls (platform::sleepMs(0))"
                                  : " sleeps " + spanText(fault.amount)) +
               " while it holds the mutex, which it took at line " + since + at +
               ": every other car waits for as long as it does";
      break;
    case FaultKind::kReturnedOwning:
      v.what = who + " returned from " + operationOf(stats, fault.thread) +
               " still owning the mutex: it took it " + times(fault.taken) + " and gave it back " +
               times(fault.givenBack) + at;
      break;
    case FaultKind::kReleaseNotOwned:
      v.what = who + " gives back the mutex, which it does not own (" +
               (fault.owner >= 0 ? owner + " holds it since line " + since
                                 : std::string("no thread holds it")) +
               ")" + at + ": the platform refuses it, and the house does not look at the answer";
      break;
    case FaultKind::kEndedInHouse: {
      const std::string where = fault.thread != 0 ? " from inside the house" : "";
      // A std::string, so that the comparisons below look at the text and not at a pointer.
      const std::string call = fault.call;
      if (call == "exit") {
        // The fault may not know the status; then the run's own exit code is shown.
        const int status =
            fault.amount == kExitStatusUnknown ? exitCode : static_cast<int>(fault.amount);
        v.what = who + " ended the program" + where + ": it called exit (status " +
                 std::to_string(status) + ")" + at;
      } else if (call == "abort") {
        v.what = who + " ended the program" + where + ": it called abort" + at;
      } else {
        // For any other call the amount is a signal number: 11 gives "SIGSEGV".
        v.what = who + " ended the program" + where + ": " + signalName(fault.amount) + at;
      }
      break;
    }
    case FaultKind::kBusyLoop:
      v.what = who + " ran for " + spanText(fault.amount) +
               " of the machine's time without waiting or sleeping: a loop that never sleeps?" + at;
      break;
    case FaultKind::kSystemCall:
      v.what = (fault.call[0] != '\0' ? who + " called " + std::string(fault.call)
                                      : who + " has not come back from a call of the system for " +
                                            spanText(fault.amount)) +
               "; in the house a thread waits only through the monitor or platform::sleepMs" + at;
      break;
    case FaultKind::kStepsAtOneInstant:
      v.what = who + " went on for " + std::to_string(fault.amount) +
               " steps without any virtual time passing: a loop that polls without sleeping?" + at;
      break;
    case FaultKind::kTooManySteps:
      v.what = "the run took more than " + std::to_string(fault.amount) +
               " steps, far more than the real house takes: a house that never rests?" + at;
      break;
    case FaultKind::kTooManyLines:
      v.what = "the log has more than " + std::to_string(fault.amount) +
               " lines, far more than the real house writes: a house that writes without end?" + at;
      break;
    case FaultKind::kNoProgress: {
      bool allPoll = false;
      // Has to run before the message is built, since it also sets allPoll.
      const std::string doing = carActivities(fault, stats, &allPoll);
      // Picks the singular or the plural of the closing remark, which is added only when allPoll
      // is true.
      const auto polls =
          std::count(std::begin(fault.activity), std::end(fault.activity), CarDoing::kPolls);
      v.what = "no car has driven in or out for " + spanText(fault.amount) +
               (doing.empty() ? "" : ": " + doing) +
               (allPoll ? polls == 1 ? "; nothing can change the flag it waits for"
                                     : "; nothing can change the flags they wait for"
                        : "") +
               at;
      // Each car's last line, where what it does now began.
      for (size_t id = 1; id < kCarsTold; ++id) {
        // Here each car with a known line gets a story line of its own, so the general last line
        // below is left out for this kind.
        if (fault.activity[id] != CarDoing::kNone && fault.activityLine[id] != 0) {
          const std::string name = carName(stats, static_cast<int>(id));
          v.story.push_back(
              {static_cast<size_t>(fault.activityLine[id]), name, name + " writes its last line"});
        }
      }
      break;
    }
  }
  // The lines that tell it: where the mutex was taken, the thread's last line.
  if (fault.owner >= 0 && fault.ownerSinceLine != 0) {
    v.story.push_back(
        {static_cast<size_t>(fault.ownerSinceLine), owner, owner + " takes the mutex"});
  }
  // A last line that is also the one where the mutex was taken would be told twice.
  if (fault.kind != FaultKind::kNoProgress && fault.lastLine != 0 &&
      fault.lastLine != fault.ownerSinceLine) {
    v.story.push_back({static_cast<size_t>(fault.lastLine), who, who + " writes its last line"});
  }
  // The entries were added by subject, but the story is read in the order of the log.
  std::sort(
      v.story.begin(), v.story.end(),
      [](const logcheck::StoryLine& a, const logcheck::StoryLine& b) { return a.line < b.line; });
  return v;
}

}  // namespace sim
