// Internal to checker/. The names of the threads that write a log: the main
// thread, and each car thread by its kind and its place among the threads of
// that kind, learnt from its first line.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checker/LogChecker.h"
#include "checker/internal/Line.h"

namespace logcheck {

// The name of `writer` among `writers` (ordered by number), each of whose
// kind `kindOf` tells: the driver starts the drive-out thread, then the two
// drive-in threads, and numbers them in that order, so the first drive-in
// writer is "ind1". "" for a car thread of unknown kind and for -1.
template <typename Writers, typename KindOf>
std::string rankedName(const Writers& writers, int writer, KindOf kindOf) {
  if (writer == 0) {
    return "main";
  }
  int ins = 0;
  int outs = 0;
  for (const auto& entry : writers) {
    const CarKind kind = kindOf(entry.second);
    ins += kind == CarKind::kIndkoersel ? 1 : 0;
    outs += kind == CarKind::kUdkoersel ? 1 : 0;
    if (entry.first != writer) {
      continue;
    }
    switch (kind) {
      case CarKind::kIndkoersel:
        return "ind" + std::to_string(ins);
      case CarKind::kUdkoersel:
        return outs == 1 ? std::string("ud") : "ud" + std::to_string(outs);
      case CarKind::kUnknown:
        break;
    }
  }
  return "";
}

// A thread's name depends on the threads numbered before it, and those may
// write their first line after it (a drive-in started second may run first),
// so a message names a thread by a mark that resolve() turns into its name
// once the log has shown every thread's kind: a report is resolved at its
// end, and a look at it before (a program that stops at the first violation)
// resolves a copy with the names known by then.
class ThreadNames {
 public:
  // Learns the kind of `l`'s writer from its first car line; the kind of a
  // thread that later drives the other way (a violation of its own) stays.
  void see(const Line& l);

  // "main", "ud", "ind1", ...; "" while a car thread's kind is not known, and
  // for an unknown writer (-1).
  std::string name(int writer) const;

  // The subject of a sentence, as a mark for resolve(): the writer's name,
  // "thread N" for one whose kind is not known; `unknown` when the writer
  // itself is not (-1).
  static std::string who(int writer, const char* unknown = "a thread");

  // `text` with each mark of who() replaced by the name.
  std::string resolve(std::string_view text) const;

  // The thread of a violation or of a story's step, as a mark of the
  // writer; resolveThread() turns it into name().
  static std::string threadMark(int writer);
  std::string resolveThread(std::string_view mark) const;

 private:
  // By writer: a handful, looked up on every line, so a flat list.
  std::vector<std::pair<int, CarKind>> kinds_;
};

}  // namespace logcheck
