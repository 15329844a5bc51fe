// Each car thread's protocol, with and without its writer known (see
// Protocol.h).
#include "checker/internal/Protocol.h"

#include <utility>

namespace logcheck {

using grammar::carKindOf;
using grammar::isCarLine;

// Takes the car lines of one thread after another and keeps a separate state per writer, so
// interleaved threads do not disturb each other. Both directions share that single state: a
// drive-in opened while a drive-out is still waiting is therefore judged as an operation under
// way, not as a wait of its own kind.
void WriterProtocol::line(const Line& l) {
  if (!isCarLine(l.kind)) {
    return;
  }
  Writer& w = writers_[l.writer];
  WriterStats& ws = stats_.perWriter[l.writer];
  checkKind(l, ws);
  const Step s{l, w, ws};
  if (carKindOf(l.kind) == CarKind::kIndkoersel) {
    driveInStep(s);
  } else {
    driveOutStep(s);
  }
}

// The first car line fixes the writer's kind. After a violation the new kind is taken over, so
// each switch is reported once: in, in, out, out gives one violation, and in, out, in gives two.
void WriterProtocol::checkKind(const Line& l, WriterStats& ws) {
  const CarKind kind = carKindOf(l.kind);
  if (ws.kind == CarKind::kUnknown) {
    ws.kind = kind;
  } else if (ws.kind != kind) {
    sink_.add(l.at,
              ThreadNames::who(l.writer) +
                  " drives both in and out; each car thread does one kind of "
                  "operation",
              l.writer);
    ws.kind = kind;
  }
}

void WriterProtocol::bad(const Step& s, const std::string& what, Story story) {
  sink_.add(s.l.at, ThreadNames::who(s.l.writer) + " " + what, s.l.writer, std::move(story));
}

// The operation under way and the line that came while it was.
Story WriterProtocol::underWay(const Step& s, const char* began, const char* now) const {
  const std::string who = ThreadNames::who(s.l.writer);
  return {{s.w.op, s.l.writer, who + began}, {s.l.at, s.l.writer, who + now}};
}

void WriterProtocol::open(const Step& s, State waiting, State opened) {
  if (s.w.state == waiting) {
    if (opt_.wholeRun) {
      bad(s, "opens a new operation after a wait that never ended",
          underWay(s, " begins an operation here and has to wait",
                   " opens a new one, but its wait never ended"));
    }
    // Counted here because the state is overwritten below, and countCutShort() would no longer
    // find this wait.
    ++s.ws.cutShort;  // a wait given up at the stop; only a test drives on after it
  } else if (s.w.state != State::kIdle) {
    bad(s,
        "opens an operation while its operation from line " + num(s.w.op.line) +
            " is still under way",
        underWay(s, " begins an operation here", " opens another before that one has ended"));
  }
  // The new operation replaces the old one even after a violation, so that the lines after it are
  // judged against the right opening. This has to come after the messages above, which still read
  // the old operation's position.
  s.w.state = opened;
  s.w.op = s.l.at;
  s.w.opWaited = false;
  ++s.ws.operations;
}

void WriterProtocol::wait(const Step& s, State from1, State from2, State waiting,
                          const char* outside) {
  if (s.w.state != from1 && s.w.state != from2) {
    bad(s, outside);
  }
  ++s.ws.waitLines;
  // Wait lines may repeat within one operation: three of them add 3 to waitLines but only 1 to
  // waited. The flag is cleared by the next open().
  if (!s.w.opWaited) {
    s.w.opWaited = true;
    ++s.ws.waited;
  }
  s.w.state = waiting;
}

void WriterProtocol::count(const Step& s, State from1, State from2, State counted,
                           const char* without) {
  if (s.w.state != from1 && s.w.state != from2) {
    bad(s, without);
  }
  // Set even when the order was wrong, so that one missing line gives one violation and the
  // closing line after it still fits.
  s.w.state = counted;
}

// Unlike the other steps, a misplaced line leaves the state as it was, so the operation goes on as
// if the line had not come. A second such line after the same count is also reported, since the
// state has already left `counted`.
void WriterProtocol::report(const Step& s, State counted, State reported, const char* notAfter) {
  if (s.w.state != counted) {
    bad(s, notAfter);
  } else {
    s.w.state = reported;
  }
}

// The full or empty line between count and close is optional here, hence two accepted states. The
// writer becomes idle and the operation counts as completed even when its count line was missing.
void WriterProtocol::close(const Step& s, State counted, State reported) {
  if (s.w.state != counted && s.w.state != reported) {
    bad(s, "writes its closing line before its count line");
  }
  s.w.state = State::kIdle;
  ++s.ws.completed;
}

void WriterProtocol::driveInStep(const Step& s) {
  State& state = s.w.state;
  switch (s.l.kind) {
    case LineKind::kOpenIn:
      open(s, State::kWaitingIn, State::kOpenedIn);
      break;
    case LineKind::kCritical:
      if (state == State::kWaitingIn) {
        bad(s,
            "writes a second critical-section line after its wait; a drive-in that waited writes "
            "its count line without a second critical-section line");
      } else if (state != State::kOpenedIn) {
        bad(s, "writes a critical-section line without its opening line");
      }
      state = State::kInCritical;
      break;
    case LineKind::kFullWait:
      wait(s, State::kInCritical, State::kWaitingIn, State::kWaitingIn,
           "writes a waiting line outside a drive-in that holds the mutex");
      break;
    case LineKind::kCountIn:
      count(s, State::kInCritical, State::kWaitingIn, State::kCountedIn,
            "writes a count line without the critical-section line or a wait before it");
      break;
    case LineKind::kFull:
      report(s, State::kCountedIn, State::kFullIn,
             "writes \"P-hus fuld\" not right after its own count line");
      break;
    case LineKind::kCloseIn:
      close(s, State::kCountedIn, State::kFullIn);
      break;
    default:
      break;
  }
}

void WriterProtocol::driveOutStep(const Step& s) {
  switch (s.l.kind) {
    case LineKind::kOpenOut:
      open(s, State::kWaitingOut, State::kOpenedOut);
      break;
    case LineKind::kEmptyWait:
      // A drive-out has no critical-section line, so both a wait and a count may follow its
      // opening line directly.
      wait(s, State::kOpenedOut, State::kWaitingOut, State::kWaitingOut,
           "writes a waiting line outside a drive-out that holds the mutex");
      break;
    case LineKind::kCountOut:
      count(s, State::kOpenedOut, State::kWaitingOut, State::kCountedOut,
            "writes a count line without its opening line");
      break;
    case LineKind::kEmpty:
      report(s, State::kCountedOut, State::kEmptyOut,
             "writes \"P-hus tomt\" not right after its own count line");
      break;
    case LineKind::kCloseOut:
      close(s, State::kCountedOut, State::kEmptyOut);
      break;
    default:
      break;
  }
}

// Adds the waits still open when it is called to those open() has already counted. It does not
// change the states, so a second call would count the same waits again.
void WriterProtocol::countCutShort() {
  for (auto& [writer, w] : writers_) {
    if (w.state == State::kWaitingIn || w.state == State::kWaitingOut) {
      ++stats_.perWriter[writer].cutShort;
    }
  }
}

void WriterProtocol::finish() {
  for (const auto& [writer, w] : writers_) {
    // An operation may end in a wait without a violation; any other unfinished state is reported
    // at the line that opened the operation.
    if (w.state != State::kIdle && w.state != State::kWaitingIn && w.state != State::kWaitingOut) {
      sink_.add(w.op, ThreadNames::who(writer) + "'s operation begun here never finished", writer);
    }
  }
}

// Without writers, only running totals can be compared. Each line found missing is added to a lost
// counter as if it had been written, so it is reported once: with 2 openings and 2 critical lines,
// a third critical line is reported, and after one more opening a fourth is accepted (4 against 3
// + 1).
void LineOrder::line(const Line& l) {
  switch (l.kind) {
    case LineKind::kCritical:
      if (critical_ + 1 > stats_.opensIn + lostOpensIn_) {
        sink_.add(l.at,
                  "critical-section line without an open drive-in "
                  "(\"Start paa bil koerer ind\") before it");
        ++lostOpensIn_;
      }
      ++critical_;
      break;
    case LineKind::kCloseIn:
      if (stats_.closesIn + 1 > stats_.driveIns + lostCountsIn_) {
        sink_.add(l.at, "drive-in closing line without a drive-in count line before it");
        ++lostCountsIn_;
      }
      break;
    case LineKind::kEmptyWait:
      // A wait needs at least one drive-out opened and not yet counted, but does not use it up,
      // since the same drive-out may wait again. With 2 opened and 2 counted it is reported, and
      // the opening assumed then also covers that drive-out's count line.
      if (stats_.opensOut + lostOpensOut_ <= stats_.driveOuts + lostCountsOut_) {
        sink_.add(l.at, "drive-out waiting line without an open drive-out before it");
        ++lostOpensOut_;
      }
      break;
    case LineKind::kCountOut:
      // driveOuts already counts this line.
      if (stats_.driveOuts + lostCountsOut_ > stats_.opensOut + lostOpensOut_) {
        sink_.add(l.at, "drive-out count line without an open drive-out before it");
        ++lostOpensOut_;
      }
      break;
    case LineKind::kCloseOut:
      if (stats_.closesOut + 1 > stats_.driveOuts + lostCountsOut_) {
        sink_.add(l.at, "drive-out closing line without a drive-out count line before it");
        ++lostCountsOut_;
      }
      break;
    default:
      break;
  }
}

// The totals include the lines assumed lost, so a gap already reported does not show up again as a
// surplus. With 5 openings and 3 critical lines, 2 drive-ins are reported, at the end of the log
// because no single line can be blamed.
void LineOrder::finish(Position end) {
  if (critical_ < stats_.opensIn + lostOpensIn_) {
    sink_.add(end, num(stats_.opensIn + lostOpensIn_ - critical_) +
                       " drive-in(s) opened but never wrote the critical-section line");
  }
  if (stats_.closesIn < stats_.driveIns + lostCountsIn_) {
    sink_.add(end, num(stats_.driveIns + lostCountsIn_ - stats_.closesIn) +
                       " drive-in(s) counted but never wrote the closing line");
  }
  if (stats_.closesOut < stats_.driveOuts + lostCountsOut_) {
    sink_.add(end, num(stats_.driveOuts + lostCountsOut_ - stats_.closesOut) +
                       " drive-out(s) counted but never wrote the closing line");
  }
  // One waiting line anywhere in the log is enough to drop this check: the drive-out left over may
  // be the one that waited, and the totals cannot tell which it was.
  if (stats_.driveOuts + lostCountsOut_ < stats_.opensOut + lostOpensOut_ &&
      stats_.emptyWaitLines == 0) {
    sink_.add(end, "a drive-out opened but neither counted nor waited");
  }
}

}  // namespace logcheck
