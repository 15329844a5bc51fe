// The readers of phus-sim's option values: each number is decimal digits
// alone (with a point where decimals are allowed), each range checked, and
// every refusal says what the option wants.
#include "sim/app/CliValues.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "checker/CommandLineNumbers.h"
#include "sim/app/Cli.h"

namespace sim {

uint64_t parseCount(const std::string& flag, const std::string& text, uint64_t least,
                    uint64_t most) {
  const std::optional<uint64_t> value = logcheck::readWholeNumber(text);
  if (!value || *value < least || *value > most) {
    std::string wanted = " wants a whole number";
    if (most != UINT64_MAX) {
      wanted += " from " + std::to_string(least) + " to " + std::to_string(most);
    } else if (least > 0) {
      wanted += " of at least " + std::to_string(least);
    }
    throw UsageError{flag + wanted + " in decimal digits, not '" + text + "'"};
  }
  return *value;
}

double parseHours(const std::string& text) {
  const std::optional<double> value = logcheck::readDecimal(text);
  if (!value || *value <= 0 || *value > 10000) {
    throw UsageError{
        "--hours wants a number of hours above 0 and at most 10000 (digits and a "
        "point), not '" +
        text + "'"};
  }
  return *value;
}

// Below a thousandth a virtual second takes a quarter of an hour and the run
// would seem to stand still; the wait itself holds for any speed (see Play.cc).
double parseSpeed(const std::string& text) {
  const std::optional<double> value = logcheck::readDecimal(text);
  if (!value || *value < kLeastSpeed || *value > kMostSpeed) {
    throw UsageError{
        "--speed wants a factor from 0.001 to 1000000000 (digits and a point), "
        "not '" +
        text + "'"};
  }
  return *value;
}

// A text given on the command line as an error message shows it: a word of a
// thousand characters would bury the message, so a long one shows its start.
namespace {
std::string shownArgument(const std::string& text) {
  constexpr size_t kShown = 40;
  if (text.size() <= kShown + 20) {
    return text;
  }
  return text.substr(0, kShown) + "... (" + std::to_string(text.size()) + " characters)";
}
}  // namespace

// A run's word, or the name of a file that holds one (white space around it
// allowed).
ChoiceRun parseChoiceRun(const std::string& text) {
  std::string word = text;
  if (word.rfind("c1-", 0) != 0 && word.rfind("c2-", 0) != 0) {
    std::ifstream file(std::filesystem::path(std::u8string(text.begin(), text.end())),
                       std::ios::binary);
    if (!file) {
      throw UsageError{
          "--choices wants a run's word (c2-..., or c1-...) or a file that holds one; cannot "
          "read '" +
          shownArgument(text) + "'"};
    }
    word.clear();
    char c = 0;
    while (file.get(c) && word.size() <= kMostChoiceWordBytes) {
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
        word += c;
      }
    }
  }
  ChoiceRun run;
  const std::string why = word.size() > kMostChoiceWordBytes
                              ? "it is longer than any word phus-sim reads"
                              : decodeChoiceRun(word, &run);
  if (!why.empty()) {
    throw UsageError{"--choices " + shownArgument(text) + ": not a run written out by phus-sim (" +
                     why + ")"};
  }
  return run;
}

// A moment of virtual time as a clock shows it: seconds ("90", "4.5"),
// minutes and seconds ("1:30"), or hours, minutes and seconds ("1:10:00.250");
// below the first part each is under 60.
uint64_t parseClock(const std::string& flag, const std::string& text) {
  std::vector<std::string> parts;
  size_t begin = 0;
  for (size_t colon = text.find(':'); colon != std::string::npos; colon = text.find(':', begin)) {
    parts.push_back(text.substr(begin, colon - begin));
    begin = colon + 1;
  }
  parts.push_back(text.substr(begin));
  const auto refuse = [&]() {
    return UsageError{flag +
                      " wants a virtual time as S, M:SS or H:MM:SS (seconds may have "
                      "decimals; minutes and seconds after a colon below 60), not '" +
                      text + "'"};
  };
  if (parts.size() > 3) {
    throw refuse();
  }
  const std::optional<double> seconds = logcheck::readDecimal(parts.back());
  if (!seconds || (parts.size() > 1 && *seconds >= 60)) {
    throw refuse();
  }
  double total = *seconds;
  double unit = 60;
  for (size_t i = parts.size() - 1; i-- > 0;) {
    const std::optional<uint64_t> whole = logcheck::readWholeNumber(parts[i]);
    if (!whole || (i > 0 && *whole >= 60) || *whole > 1000000) {
      throw refuse();
    }
    total += static_cast<double>(*whole) * unit;
    unit *= 60;
  }
  return static_cast<uint64_t>(std::llround(total * 1000.0));
}

}  // namespace sim
