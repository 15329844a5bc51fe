// The names of a log's threads (see ThreadNames.h).
#include "checker/internal/ThreadNames.h"

#include "checker/internal/Grammar.h"

namespace logcheck {

void ThreadNames::see(const Line& l) {
  if (l.writer <= 0 || !grammar::isCarLine(l.kind)) {
    return;
  }
  auto it = kinds_.begin();
  while (it != kinds_.end() && it->first < l.writer) {
    ++it;
  }
  if (it == kinds_.end() || it->first != l.writer) {
    kinds_.insert(it, {l.writer, grammar::carKindOf(l.kind)});
  }
}

std::string ThreadNames::name(int writer) const {
  return rankedName(kinds_, writer, [](CarKind kind) { return kind; });
}

std::string ThreadNames::who(int writer, const char* unknown) const {
  if (writer < 0) {
    return unknown;
  }
  std::string n = name(writer);
  return n.empty() ? "thread " + std::to_string(writer) : n;
}

}  // namespace logcheck
