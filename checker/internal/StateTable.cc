// The house's state table, line by line (see StateTable.h).
#include "checker/internal/StateTable.h"

#include <algorithm>

namespace logcheck {

void StateTable::line(const Line& l) {
  const Follow f = follow(l);
  const int64_t p = opt_.pladser;
  switch (l.kind) {
    case LineKind::kCritical:
      critical(l);
      break;
    case LineKind::kFullWait:
      fullWait(l, f);
      break;
    case LineKind::kCountIn:
      countIn(l, f);
      break;
    case LineKind::kFull:
      ++stats_.timesFull;
      if (!f.satisfied) {
        sink_.add(l.at,
                  "\"P-hus fuld\" while the count is " + num(biler_) +
                      ", not right after a drive-in brought it to " + num(p),
                  l.writer);
      }
      break;
    case LineKind::kEmptyWait:
      ++stats_.emptyWaitLines;
      if (biler_ != 0) {
        sink_.add(l.at,
                  "drive-out waits while the house holds " + num(biler_) +
                      "; it waits only in an empty house",
                  l.writer);
      }
      break;
    case LineKind::kCountOut:
      countOut(l);
      break;
    case LineKind::kEmpty:
      ++stats_.timesEmpty;
      if (!f.satisfied) {
        sink_.add(l.at,
                  "\"P-hus tomt\" while the count is " + num(biler_) +
                      ", not right after a drive-out brought it to 0",
                  l.writer);
      }
      break;
    default:
      break;
  }
}

// Whether `l` is the line that the holder of the mutex owes, if one is owed.
StateTable::Follow StateTable::follow(const Line& l) {
  Follow f;
  if (pending_ == Pending::kNone) {
    return f;
  }
  if (isInterleavableHere(l)) {
    // Another thread's line outside the mutex: the holder has not done its
    // next step yet.
    return f;
  }
  const bool kindOk = (pending_ == Pending::kAfterCritical &&
                       (l.kind == LineKind::kFullWait || l.kind == LineKind::kCountIn)) ||
                      (pending_ == Pending::kNeedFull && l.kind == LineKind::kFull) ||
                      (pending_ == Pending::kNeedEmpty && l.kind == LineKind::kEmpty);
  if (!kindOk) {
    sink_.add(l.at, "expected " + pendingWant() + ", found the " + lineKindName(l.kind), l.writer);
  } else if (writersKnown_ && l.writer != pendingWriter_) {
    sink_.add(l.at,
              "writer " + num(l.writer) + " wrote the " + lineKindName(l.kind) + " while writer " +
                  num(pendingWriter_) + " held the mutex (since offset " + num(pendingOffset_) +
                  ")",
              l.writer);
    f.satisfied = true;  // one fault, one message
  } else {
    f.afterCritical = pending_ == Pending::kAfterCritical;
    f.satisfied = true;
  }
  pending_ = Pending::kNone;
  return f;
}

bool StateTable::isInterleavableHere(const Line& l) const {
  return grammar::isInterleavable(l.kind) && !(writersKnown_ && l.writer == pendingWriter_);
}

void StateTable::critical(const Line& l) {
  const int64_t p = opt_.pladser;
  if (l.b != p) {
    sink_.add(l.at, "critical-section line shows pladser " + num(l.b) + ", the house has " + num(p),
              l.writer);
  }
  if (l.a != biler_) {
    sink_.add(
        l.at,
        "critical-section line shows biler= " + num(l.a) + " while the house holds " + num(biler_),
        l.writer);
  }
  setPending(Pending::kAfterCritical, l);
}

void StateTable::fullWait(const Line& l, const Follow& f) {
  const int64_t p = opt_.pladser;
  ++stats_.fullWaitLines;
  if (biler_ != p) {
    sink_.add(l.at,
              "drive-in waits while the house holds " + num(biler_) + " of " + num(p) +
                  "; it waits only in a full house",
              l.writer);
  }
  if (writersKnown_) {
    return;
  }
  if (f.afterCritical) {
    ++waitingIn_;
  } else if (waitingIn_ == 0) {
    sink_.add(l.at,
              "a drive-in's waiting line without its critical-section line "
              "before it, and no drive-in is waiting");
  }
}

void StateTable::countIn(const Line& l, const Follow& f) {
  const int64_t p = opt_.pladser;
  ++stats_.driveIns;
  if (l.a != biler_ + 1) {
    sink_.add(l.at,
              "drive-in count " + num(l.a) + " after " + num(biler_) + "; a drive-in adds one car",
              l.writer);
  }
  if (l.a > p) {
    sink_.add(l.at, "count " + num(l.a) + " above the house's " + num(p) + " places", l.writer);
  }
  if (!writersKnown_ && !f.afterCritical) {
    if (waitingIn_ == 0) {
      sink_.add(l.at,
                "drive-in count line without its critical-section line, and "
                "no drive-in is waiting");
    } else {
      --waitingIn_;
    }
  }
  setBiler(l.a);
  if (biler_ >= p) {
    setPending(Pending::kNeedFull, l);
  }
}

void StateTable::countOut(const Line& l) {
  ++stats_.driveOuts;
  if (l.a != biler_ - 1) {
    sink_.add(
        l.at,
        "drive-out count " + num(l.a) + " after " + num(biler_) + "; a drive-out takes one car",
        l.writer);
  }
  if (l.a < 0) {
    sink_.add(l.at, "count " + num(l.a) + " below 0", l.writer);
  }
  setBiler(l.a);
  if (biler_ <= 0) {
    setPending(Pending::kNeedEmpty, l);
  }
}

void StateTable::finish(Position end) {
  if (pending_ != Pending::kNone) {
    sink_.add(end, "the log ends before " + pendingWant(), pendingWriter_);
  }
}

std::string StateTable::pendingWant() const {
  switch (pending_) {
    case Pending::kAfterCritical:
      return "the waiting line or the count line that must follow the critical-section line "
             "at offset " +
             num(pendingOffset_);
    case Pending::kNeedFull:
      return "\"P-hus fuld\", which must follow the count line at offset " + num(pendingOffset_) +
             " that reached " + num(opt_.pladser);
    case Pending::kNeedEmpty:
      return "\"P-hus tomt\", which must follow the count line at offset " + num(pendingOffset_) +
             " that reached 0";
    case Pending::kNone:
      break;
  }
  return "";
}

void StateTable::setPending(Pending p, const Line& l) {
  pending_ = p;
  pendingWriter_ = l.writer;
  pendingOffset_ = l.at.offset;
}

void StateTable::setBiler(int64_t v) {
  biler_ = static_cast<int32_t>(v);
  stats_.maxBiler = std::max(stats_.maxBiler, biler_);
}

}  // namespace logcheck
