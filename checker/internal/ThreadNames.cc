// The names of a log's threads (see ThreadNames.h).
#include "checker/internal/ThreadNames.h"

#include "checker/internal/Grammar.h"

namespace logcheck {

void ThreadNames::see(const Line& l) {
  // The main thread (0) and an unknown writer (-1) have no kind to learn.
  if (l.writer <= 0 || !grammar::isCarLine(l.kind)) {
    return;
  }
  // Keeps kinds_ ordered by writer, which rankedName() needs for its ranks. If thread 3 drives in
  // first it is "ind1" for now; once thread 2 drives in too, it is put before 3, which becomes
  // "ind2".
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

namespace {

// Bytes that no message holds otherwise: a quoted stretch of the log shows
// control bytes as \xHH.
constexpr char kMarkBegin = '\x01';
constexpr char kMarkEnd = '\x02';

std::string markOf(int writer) { return kMarkBegin + std::to_string(writer) + kMarkEnd; }

}  // namespace

std::string ThreadNames::who(int writer, const char* unknown) {
  if (writer < 0) {
    return unknown;
  }
  return markOf(writer);
}

std::string ThreadNames::resolve(std::string_view text) const {
  std::string out;
  size_t pos = 0;
  for (size_t begin = text.find(kMarkBegin); begin != std::string_view::npos;
       begin = text.find(kMarkBegin, pos)) {
    const size_t end = text.find(kMarkEnd, begin);
    // A begin mark without its end stops the search, and the rest is copied as it stands.
    if (end == std::string_view::npos) {
      break;
    }
    out.append(text.substr(pos, begin - pos));
    // std::stoi throws on anything but a number, so the marks must come from markOf().
    const int writer = std::stoi(std::string(text.substr(begin + 1, end - begin - 1)));
    const std::string n = name(writer);
    out += n.empty() ? "thread " + std::to_string(writer) : n;
    pos = end + 1;
  }
  out.append(text.substr(pos));
  return out;
}

std::string ThreadNames::threadMark(int writer) { return writer < 0 ? "" : markOf(writer); }

std::string ThreadNames::resolveThread(std::string_view mark) const {
  // Three bytes is the shortest mark, with one digit. Other text, such as "" or a name already
  // resolved, comes back unchanged.
  if (mark.size() < 3 || mark.front() != kMarkBegin || mark.back() != kMarkEnd) {
    return std::string(mark);
  }
  return name(std::stoi(std::string(mark.substr(1, mark.size() - 2))));
}

}  // namespace logcheck
