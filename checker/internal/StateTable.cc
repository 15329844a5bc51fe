// The house's state table, line by line (see StateTable.h).
#include "checker/internal/StateTable.h"

#include <algorithm>
#include <utility>

namespace logcheck {
namespace {

// Enough for every story of a log the program can write (two drive-ins, one
// drive-out); a log of nothing but opening lines must not grow it without end.
constexpr size_t kMostRemembered = 8;

// "1 car", "3 cars".
std::string cars(int64_t n) { return num(n) + (n == 1 ? " car" : " cars"); }

// Keeps the newest kMostRemembered items, dropping the oldest to make room. `uncounted_` is filled
// through here too, so the bound also limits which open operations judgeCount() and absorb() can
// still find, not just what a story can tell.
template <typename T>
void remember(std::vector<T>& list, T item) {
  if (list.size() == kMostRemembered) {
    list.erase(list.begin());
  }
  list.push_back(std::move(item));
}

}  // namespace

void StateTable::line(const Line& l) {
  // Must run before the handlers: it settles the debt left by an earlier line and clears
  // `pending_`, and the handlers then set the debt that this line creates. The other way round, a
  // count line would be judged against its own "P-hus fuld".
  const Follow f = follow(l);
  const int64_t p = opt_.pladser;
  switch (l.kind) {
    case LineKind::kOpenIn:
      opened(l, false);
      break;
    case LineKind::kOpenOut:
      opened(l, true);
      break;
    case LineKind::kCritical:
      critical(l);
      break;
    case LineKind::kFullWait:
      fullWait(l, f);
      break;
    case LineKind::kCountIn:
      countIn(l, f);
      // Comes after countIn(), because judgeCount() still needs the operation's entry in
      // `uncounted_` to see whether its change was absorbed; counted() removes that entry.
      counted(l, false);
      break;
    case LineKind::kFull:
      ++stats_.timesFull;
      // `satisfied` is also set when the wrong thread wrote the line that was owed: follow() has
      // reported that already, so it is not told a second time here.
      if (!f.satisfied) {
        sink_.add(l.at,
                  "\"P-hus fuld\" while the count is " + num(biler_) +
                      ", not right after a drive-in brought it to " + num(p),
                  l.writer,
                  afterParting(l, actor(l.writer, false) + " says the house is full at " +
                                      num(biler_) + " cars"));
      }
      break;
    case LineKind::kEmptyWait:
      ++stats_.emptyWaitLines;
      // Below 0 the count was the fault, told where it fell there.
      if (biler_ > 0) {
        sink_.add(l.at,
                  "drive-out waits while the house holds " + num(biler_) +
                      "; it waits only in an empty house",
                  l.writer,
                  afterParting(l, actor(l.writer, true) +
                                      " finds the house empty; the rules count " + num(biler_)));
      }
      break;
    case LineKind::kCountOut:
      countOut(l, f);
      counted(l, true);
      break;
    case LineKind::kEmpty:
      ++stats_.timesEmpty;
      if (!f.satisfied) {
        sink_.add(l.at,
                  "\"P-hus tomt\" while the count is " + num(biler_) +
                      ", not right after a drive-out brought it to 0",
                  l.writer,
                  afterParting(l, actor(l.writer, true) + " says the house is empty at " +
                                      num(biler_) + " cars"));
      }
      break;
    default:
      break;
  }
}

// Whether `l` is the line that the holder of the mutex owes, if one is owed.
StateTable::Follow StateTable::follow(const Line& l) {
  Follow f;
  // A late debt ends at the next line its writer writes under the mutex, paid or not; with the
  // writers unknown, any such line ends it. Example: writer 1 fills the house, but writer 2's
  // critical-section line comes before "P-hus fuld". That is reported and writer 1's debt moves to
  // `late_`. When writer 1's "P-hus fuld" then comes, it counts as satisfied, and the early return
  // leaves writer 2's own pending line untouched.
  if (late_.what != Pending::kNone && !grammar::isInterleavable(l.kind)) {
    const bool same = !writersKnown_ || l.writer == late_.writer;
    const bool paid = (late_.what == Pending::kNeedFull && l.kind == LineKind::kFull) ||
                      (late_.what == Pending::kNeedEmpty && l.kind == LineKind::kEmpty);
    if (same || !writersKnown_) {
      late_ = {};
    }
    if (same && paid) {
      f.satisfied = true;  // what the holder now owes is still owed
      return f;
    }
  }
  if (pending_ == Pending::kNone) {
    return f;
  }
  // `pending_` stays set here, so the debt waits for the next line that does belong under the
  // mutex.
  if (isInterleavableHere(l)) {
    // Another thread's line outside the mutex: the holder has not done its
    // next step yet.
    return f;
  }
  // Which kinds pay which debt: a critical-section line is followed by a waiting line or a
  // drive-in's count line, a count that reached the places by "P-hus fuld", one that reached 0 by
  // "P-hus tomt".
  const bool kindOk = (pending_ == Pending::kAfterCritical &&
                       (l.kind == LineKind::kFullWait || l.kind == LineKind::kCountIn)) ||
                      (pending_ == Pending::kNeedFull && l.kind == LineKind::kFull) ||
                      (pending_ == Pending::kNeedEmpty && l.kind == LineKind::kEmpty);
  // Another line came between a critical-section line and its holder's next one. The holder may
  // have raised the count meanwhile, so judgeCount() is told to accept one car more. With the
  // writers known, a wrong line from the holder itself is left out: no other thread's count is
  // then mixed with the holder's.
  if (pending_ == Pending::kAfterCritical && (!kindOk || l.writer != pendingWriter_) &&
      !(writersKnown_ && l.writer == pendingWriter_)) {
    f.holderMayHaveAdded = true;
    f.holder = pendingWriter_;
    criticalInterrupted_ = !writersKnown_;
  }
  if (!kindOk) {
    sink_.add(l.at, "expected " + pendingWant() + ", found the " + lineKindName(l.kind), l.writer,
              pendingStory(l, false));
    // Only a line that displaced the debt lets it be paid late. When the holder itself is known to
    // have written something else, the debt is dropped, and a later "P-hus fuld" or "P-hus tomt"
    // is judged as a line nobody owed.
    if ((pending_ == Pending::kNeedFull || pending_ == Pending::kNeedEmpty) &&
        !(writersKnown_ && l.writer == pendingWriter_)) {
      late_ = {pending_, pendingWriter_};
    }
  } else if (writersKnown_ && l.writer != pendingWriter_) {
    sink_.add(l.at,
              ThreadNames::who(l.writer) + " wrote the " + lineKindName(l.kind) + " while " +
                  ThreadNames::who(pendingWriter_) + " held the mutex (since line " +
                  num(pendingAt_.line) + ")",
              l.writer, pendingStory(l, true));
    f.satisfied = true;  // one fault, one message
  } else {
    f.afterCritical = pending_ == Pending::kAfterCritical;
    f.satisfied = true;
  }
  // Cleared after a violation as well, so one missing line is reported once and not again at each
  // line that follows. pendingWriter_ and pendingAt_ keep their values, and overfullStory() reads
  // them afterwards.
  pending_ = Pending::kNone;
  return f;
}

bool StateTable::isInterleavableHere(const Line& l) const {
  // With the writers known, the holder's own line gets no such excuse: the thread that owes the
  // next line cannot put another one of its own before it.
  return grammar::isInterleavable(l.kind) && !(writersKnown_ && l.writer == pendingWriter_);
}

void StateTable::critical(const Line& l) {
  const int64_t p = opt_.pladser;
  if (l.b != p) {
    sink_.add(l.at, "critical-section line shows pladser " + num(l.b) + ", the house has " + num(p),
              l.writer);
  }
  criticalBiler_ = l.a;
  criticalInterrupted_ = false;
  // Set before the stale test: even when the number shown can no longer be judged, the holder
  // still owes its waiting or count line.
  setPending(Pending::kAfterCritical, l);
  if (stale(l)) {
    return;
  }
  const int64_t held = houseCount(l.writer, l.at.offset);
  if (l.a != held) {
    // The house's own count, read under the mutex, is not the count its
    // lines have given: someone changed it without writing its count line
    // while it owned the mutex.
    Story story = suspects(l, held);
    // The story is built before absorb() runs, because suspects() passes over operations already
    // marked absorbed. The copy in `parted_` is taken before the story is moved into the sink, so
    // that later violations can tell the same cause.
    story.push_back({l.at, l.writer,
                     actor(l.writer, false) + " takes the mutex: the house says biler= " +
                         num(l.a) + ", the rules count " + num(held)});
    parted_ = story;
    sink_.add(
        l.at,
        "critical-section line shows biler= " + num(l.a) + " while the house holds " + num(held),
        l.writer, std::move(story));
    absorb(l.a - held, l.writer, true);
  } else {
    // The two counts agree again, so an older parting no longer explains what comes later.
    parted_.clear();
  }
  shown(l);
}

void StateTable::fullWait(const Line& l, const Follow& f) {
  const int64_t p = opt_.pladser;
  ++stats_.fullWaitLines;
  // Above the places the count was the fault, told where it rose there.
  if (biler_ < p) {
    sink_.add(l.at,
              "drive-in waits while the house holds " + num(biler_) + " of " + num(p) +
                  "; it waits only in a full house",
              l.writer,
              afterParting(l, actor(l.writer, false) + " finds the house full; the rules count " +
                                  num(biler_)));
  }
  if (writersKnown_) {
    waitBegan_.try_emplace(l.writer, l.at);  // keeps the first line of a wait
    return;
  }
  // With no thread to follow, the place of the line decides: right after a critical-section line
  // it begins a new wait, anywhere else it must be a repeated line of a drive-in already waiting,
  // which leaves the number of waiting ones as it is.
  if (f.afterCritical) {
    ++waitingIn_;
    remember(waitsBegun_, l.at);
  } else if (waitingIn_ == 0) {
    sink_.add(l.at,
              "a drive-in's waiting line without its critical-section line "
              "before it, and no drive-in is waiting");
  }
}

void StateTable::countIn(const Line& l, const Follow& f) {
  const int64_t p = opt_.pladser;
  ++stats_.driveIns;
  judgeCount(l, f, false);
  // judgeCount() has just moved `shownFrom_` to this line if it took its count, but stale()
  // compares strictly, so the line does not become stale by its own doing.
  if (!stale(l) && l.a == p) {
    filled_ = {l.at, l.writer, true};
  }
  if (l.a > p) {
    // Told before the waits are forgotten further down, and before setPending() overwrites the
    // position of the critical-section line: overfullStory() reads both.
    sink_.add(l.at, "count " + num(l.a) + " above the house's " + num(p) + " places", l.writer,
              overfullStory(l, f));
  }
  // Read and reset in one step, so that an interrupted critical-section line excuses one count
  // line and no more.
  const bool afterInterrupted = std::exchange(criticalInterrupted_, false);
  // A count line that does not follow a critical-section line must belong to a drive-in that
  // waited, and uses up one of them. The begun waits are cleared only when none is left, since the
  // log does not show which of several has ended.
  if (!writersKnown_ && !f.afterCritical && !afterInterrupted) {
    if (waitingIn_ == 0) {
      sink_.add(l.at,
                "drive-in count line without its critical-section line, and "
                "no drive-in is waiting");
    } else if (--waitingIn_ == 0) {
      waitsBegun_.clear();
    }
  }
  if (writersKnown_) {
    waitBegan_.erase(l.writer);
  }
  // Tests the house's count, not the line's number: they are the same unless the line was stale.
  // `>=` makes a count above the places owe "P-hus fuld" too.
  if (biler_ >= p) {
    setPending(Pending::kNeedFull, l);
  }
}

void StateTable::countOut(const Line& l, const Follow& f) {
  ++stats_.driveOuts;
  judgeCount(l, f, true);
  if (l.a < 0) {
    sink_.add(
        l.at, "count " + num(l.a) + " below 0", l.writer,
        afterParting(l, actor(l.writer, true) + " takes a car out of an empty house: " + num(l.a)));
  }
  lastOut_ = {l.at, l.writer, true};
  // Kept with `lastOut_` for overfullStory(), which needs to know whether that drive-out left a
  // place free or a house still full.
  lastOutCount_ = static_cast<int32_t>(l.a);
  if (biler_ <= 0) {
    setPending(Pending::kNeedEmpty, l);
  }
}

void StateTable::judgeCount(const Line& l, const Follow& f, bool out) {
  // A stale number is neither judged nor taken over: the count has since been read from a line
  // that began later, and going back would make the next lines look wrong.
  if (stale(l)) {
    return;
  }
  // Expects the count before the line plus or minus one car, or no change when the house showed
  // this car already. A number that differs is reported, the difference is laid on other open
  // operations, and the line's number becomes the rules' count. The pointer is into `uncounted_`,
  // so nothing may be added or removed there while it is in use.
  Uncounted* u = uncountedOf(l, out);
  const int64_t before = houseCount(l.writer, l.at.offset);
  const int64_t change = out ? -1 : 1;
  // With the writers unknown, the operation a count line is matched with
  // is a guess (the oldest of its direction): one whose change the house
  // showed may be one whose count line was lost. A line that makes a change
  // of its own is then the next operation's.
  if (u != nullptr && u->absorbed && !writersKnown_ && l.a == before + change) {
    u->absorbed = false;
  }
  const bool absorbed = u != nullptr && u->absorbed;
  const int64_t want = before + (absorbed ? 0 : change);
  if (l.a == want) {
    shown(l);
    return;
  }
  // A count line written while a drive-in held the mutex after its
  // critical-section line (reported as such) may show that drive-in's car
  // already: it changed the count before it writes its own count line.
  if (f.holderMayHaveAdded && l.a == want + 1) {
    if (Uncounted* holder = uncountedOfWriter(f.holder, false); holder != nullptr) {
      holder->absorbed = true;
    }
    shown(l);
    return;
  }
  const char* const kind = out ? "drive-out" : "drive-in";
  const std::string what = actor(l.writer, out) + " writes the count " + num(l.a) +
                           "; after the rules' " + num(before) + " a " + kind + " makes " +
                           num(want);
  // As in critical(), the suspects are gathered before absorb() marks them. If no open operation
  // could have made the change, the story falls back on the last parting, if there is one.
  Story story = suspects(l, want);
  if (story.empty()) {
    story = afterParting(l, what);
  } else {
    story.push_back({l.at, l.writer, what});
  }
  sink_.add(l.at,
            std::string(kind) + " count " + num(l.a) + " after " + num(before) +
                (absorbed ? (out ? "; the house showed this car out already"
                                 : "; the house showed this car in already")
                          : (out ? "; a drive-out takes one car" : "; a drive-in adds one car")),
            l.writer, std::move(story));
  absorb(l.a - want, l.writer, false);
  shown(l);
}

void StateTable::countBegun(int writer, bool out, Position at) {
  // A writer has at most one count line under way, so a new first piece replaces an older entry.
  // `biler_` does not change here; houseCount() adds the change for the lines that can already see
  // it.
  std::erase_if(begun_, [&](const Begun& b) { return b.writer == writer; });
  begun_.push_back({writer, at.offset, out});
}

int64_t StateTable::houseCount(int writer, size_t offset) const {
  int64_t count = biler_;
  for (const Begun& b : begun_) {
    // Example: the count 2 was last shown at offset 100, writer 1 begins a drive-in's count line
    // at 120, and writer 2's line begins at 150: writer 2 should see 3. A count line begun before
    // offset 100 is already in the number shown, and the writer's own change is added by
    // judgeCount().
    if (b.writer != writer && b.offset >= shownFrom_ && b.offset < offset) {
      count += b.out ? -1 : 1;
    }
  }
  return count;
}

void StateTable::shown(const Line& l) {
  // The count and its offset must move together: stale() and houseCount() use the offset to tell
  // which changes the count already contains.
  setBiler(l.a);
  shownFrom_ = l.at.offset;
}

void StateTable::absorb(int64_t delta, int writer, bool byCritical) {
  const bool out = delta < 0;
  int64_t left = out ? -delta : delta;
  // The writer of the critical-section line has not added its car yet, but cannot be told from the
  // others, so one open drive-in is held back. Example: the count is 2 too high and two drive-ins
  // are open, so only one is marked.
  if (byCritical && !out && !writersKnown_) {
    // One of the drive-ins under way is the one that wrote the line.
    const auto others = std::count_if(uncounted_.begin(), uncounted_.end(),
                                      [](const Uncounted& u) { return !u.out && !u.absorbed; });
    left = std::min<int64_t>(left, std::max<int64_t>(others - 1, 0));
  }
  // Oldest first, and only operations in the direction of the change. What remains of the
  // difference when they run out is dropped, as shown() takes the line's number in any case.
  for (Uncounted& u : uncounted_) {
    if (left == 0) {
      break;
    }
    if (u.out != out || u.absorbed || (writersKnown_ && u.writer == writer)) {
      continue;
    }
    u.absorbed = true;
    --left;
  }
}

StateTable::Uncounted* StateTable::uncountedOfWriter(int writer, bool out) {
  const auto it = std::find_if(uncounted_.begin(), uncounted_.end(), [&](const Uncounted& u) {
    // With the writers unknown, the absorbed ones are passed over here, since the caller looks for
    // an operation to mark. uncountedOf() does not pass over them: an absorbed operation must
    // still be matched with its own count line.
    return writersKnown_ ? u.writer == writer : u.out == out && !u.absorbed;
  });
  return it == uncounted_.end() ? nullptr : &*it;
}

StateTable::Uncounted* StateTable::uncountedOf(const Line& l, bool out) {
  const auto it = std::find_if(uncounted_.begin(), uncounted_.end(), [&](const Uncounted& u) {
    return writersKnown_ ? u.writer == l.writer : u.out == out;
  });
  return it == uncounted_.end() ? nullptr : &*it;
}

void StateTable::finish(Position end) {
  // A debt in `late_` is not told here, as it was reported when another line displaced it.
  if (pending_ != Pending::kNone) {
    sink_.add(end, "the log ends before " + pendingWant(), pendingWriter_,
              {pendingStep(), {end, -1, "the log ends here"}});
  }
}

std::string StateTable::pendingWant() const {
  switch (pending_) {
    case Pending::kAfterCritical:
      return "the waiting line or the count line that must follow the critical-section line "
             "on line " +
             num(pendingAt_.line);
    case Pending::kNeedFull:
      return "\"P-hus fuld\", which must follow the count line on line " + num(pendingAt_.line) +
             " that reached " + num(opt_.pladser);
    case Pending::kNeedEmpty:
      return "\"P-hus tomt\", which must follow the count line on line " + num(pendingAt_.line) +
             " that reached 0";
    case Pending::kNone:
      break;
  }
  return "";
}

void StateTable::setPending(Pending p, const Line& l) {
  pending_ = p;
  pendingWriter_ = l.writer;
  pendingAt_ = l.at;
}

void StateTable::setBiler(int64_t v) {
  // The one place where the count changes, so `maxBiler` sees each value the house showed, those
  // above the places included.
  biler_ = static_cast<int32_t>(v);
  stats_.maxBiler = std::max(stats_.maxBiler, biler_);
}

void StateTable::opened(const Line& l, bool out) {
  if (writersKnown_) {
    // A thread has one operation under way at a time, so an older entry of the same writer can get
    // no count line any more and would only be a false suspect later.
    std::erase_if(uncounted_, [&](const Uncounted& u) { return u.writer == l.writer; });
    if (!out) {
      waitBegan_.erase(l.writer);  // a wait that the stop cut short
    }
  }
  remember(uncounted_, Uncounted{l.at, l.writer, out});
}

void StateTable::counted(const Line& l, bool out) {
  if (writersKnown_) {
    std::erase_if(begun_, [&](const Begun& b) { return b.writer == l.writer; });
  }
  const Uncounted* u = uncountedOf(l, out);
  if (u != nullptr) {
    // Turns the pointer back into an iterator by its index. With the writers unknown, the entry
    // removed is the oldest of its direction, the same choice judgeCount() made.
    uncounted_.erase(uncounted_.begin() + (u - uncounted_.data()));
  }
}

std::string StateTable::actor(int writer, bool out) const {
  if (writersKnown_) {
    return ThreadNames::who(writer);
  }
  return out ? "the drive-out" : "a drive-in";
}

// Told from what happened: with a wait before it, the wait, the drive-out
// that let the waiting car go and the drive-in that took the place first (two
// drive-ins wait for the last place, a drive-out frees it, one takes it and
// the other follows without looking again); right after its critical-section
// line, what that line showed. A drive-out is told only when it came after
// the wait began, or left the house full; a drive-in that took the place only
// when it came after that drive-out.
Story StateTable::overfullStory(const Line& l, const Follow& f) const {
  const int64_t p = opt_.pladser;
  Story story;
  size_t waitedFrom = 0;
  bool waited = false;
  if (writersKnown_) {
    const auto it = waitBegan_.find(l.writer);
    if (it != waitBegan_.end()) {
      waited = true;
      waitedFrom = it->second.offset;
      story.push_back({it->second, l.writer,
                       actor(l.writer, false) + " finds the house full and begins to wait"});
    }
  } else if (!f.afterCritical) {
    // Any of these drive-ins may be the one that wrote the line, so all their waits are told, and
    // `waitedFrom` keeps the first: a drive-out after the first wait may have let one of them go.
    for (const Position& at : waitsBegun_) {
      waitedFrom = waited ? waitedFrom : at.offset;
      waited = true;
      story.push_back({at, -1, "a drive-in finds the house full and begins to wait"});
    }
  }
  const bool stillFull = lastOutCount_ >= p;
  // `lastOutCount_` is 0 until a drive-out has counted, so `set` must be tested before the number
  // means anything.
  const bool freed = lastOut_.set && ((waited && lastOut_.at.offset > waitedFrom) || stillFull);
  if (freed) {
    story.push_back({lastOut_.at, lastOut_.writer,
                     actor(lastOut_.writer, true) + " takes a car out: " + cars(lastOutCount_) +
                         (stillFull ? ", the house still full, but no longer marked full"
                          : lastOutCount_ == p - 1 ? ", one place free"
                                                   : "")});
  }
  const bool filledSince = filled_.set && filled_.at.offset < l.at.offset &&
                           (lastOut_.set ? filled_.at.offset > lastOut_.at.offset : true) &&
                           !(writersKnown_ && filled_.writer == l.writer);
  // Example with 3 places: a drive-in waits, a drive-out makes 2, another drive-in makes 3, and
  // this line says 4. The house was freed and then filled, so the story says that this car takes
  // the same place too.
  const bool taken = freed && filledSince;
  if (taken) {
    story.push_back({filled_.at, filled_.writer,
                     actor(filled_.writer, false) + " takes the free place: " + cars(p)});
  } else if (filledSince && !waited) {
    story.push_back({filled_.at, filled_.writer,
                     actor(filled_.writer, false) + " fills the house: " + cars(p)});
  }
  if (f.afterCritical) {
    // follow() has already cleared `pending_`, but the position and writer still belong to the
    // critical-section line, because countIn() sets the next debt only after this story.
    story.push_back({pendingAt_, pendingWriter_,
                     actor(pendingWriter_, false) +
                         " takes the mutex: the house says biler= " + num(criticalBiler_) + " of " +
                         num(p) + (criticalBiler_ >= p ? ", full" : "")});
  }
  // With the writers unknown, "a drive-in" has just been used for the car that took the place;
  // "another" keeps the two apart.
  const std::string who = writersKnown_ || !taken ? actor(l.writer, false) : "another drive-in";
  const std::string how = waited && !f.afterCritical
                              ? (taken ? " takes it too, without testing the count again: "
                                       : " drives in without testing the count again: ")
                          : f.afterCritical && criticalBiler_ >= p ? " drives in all the same: "
                          : f.afterCritical                        ? " drives in: "
                                            : " drives in although the house is full: ";
  story.push_back({l.at, l.writer, who + how + num(l.a) + " cars in " + num(p) + " places"});
  return story;
}

Story StateTable::suspects(const Line& l, int64_t held) const {
  const bool fell = l.a < held;
  Story story;
  // Looks for the open operations that could have moved the count the way it went: drive-outs when
  // it is lower than expected, drive-ins when it is higher.
  for (const Uncounted& u : uncounted_) {
    if (u.out != fell || u.absorbed || (writersKnown_ && u.writer == l.writer)) {
      continue;
    }
    // One whose count line is under way has shown its change already.
    if (std::any_of(begun_.begin(), begun_.end(), [&](const Begun& b) {
          return b.writer == u.writer && b.offset >= shownFrom_ && b.offset < l.at.offset;
        })) {
      continue;
    }
    story.push_back(
        {u.at, u.writer,
         actor(u.writer, u.out) +
             (writersKnown_ ? (u.out ? " begins to drive out" : " begins to drive in")
                            : " begins here") +
             (u.out
                  ? " and lowers the count without owning the mutex: its count line comes later"
                  : " and raises the count without owning the mutex: its count line comes later")});
  }
  return story;
}

Story StateTable::afterParting(const Line& l, std::string what) const {
  if (parted_.empty()) {
    return {};
  }
  Story story = parted_;
  story.push_back({l.at, l.writer, std::move(what)});
  return story;
}

Step StateTable::pendingStep() const {
  // Reads `pending_`, so this and pendingStory() must be called before follow() clears it. Only
  // the debt of "P-hus tomt" belongs to a drive-out; the other two are a drive-in's.
  const bool out = pending_ == Pending::kNeedEmpty;
  std::string began;
  switch (pending_) {
    case Pending::kAfterCritical:
      began = " takes the mutex and writes the critical-section line";
      break;
    case Pending::kNeedFull:
      began = " fills the house and owes \"P-hus fuld\" next";
      break;
    case Pending::kNeedEmpty:
      began = " empties the house and owes \"P-hus tomt\" next";
      break;
    case Pending::kNone:
      break;
  }
  return {pendingAt_, pendingWriter_, actor(pendingWriter_, out) + began};
}

Story StateTable::pendingStory(const Line& l, bool wrongWriter) const {
  const std::string holder = actor(pendingWriter_, pending_ == Pending::kNeedEmpty);
  if (wrongWriter) {
    return {pendingStep(),
            {l.at, l.writer,
             ThreadNames::who(l.writer) + " writes the " + lineKindName(l.kind) + " while " +
                 holder + " holds the mutex"}};
  }
  const std::string who =
      writersKnown_ ? ThreadNames::who(l.writer) + " writes" : std::string("the log has");
  return {pendingStep(), {l.at, l.writer, who + " the " + lineKindName(l.kind) + " there instead"}};
}

}  // namespace logcheck
