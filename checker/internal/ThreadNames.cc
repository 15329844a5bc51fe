// The names of a log's threads (see ThreadNames.h).
#include "checker/internal/ThreadNames.h"

namespace logcheck {

void ThreadNames::see(const Line& l) {
  if (l.writer > 0 && grammar::isCarLine(l.kind)) {
    kinds_.emplace(l.writer, grammar::carKindOf(l.kind));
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
