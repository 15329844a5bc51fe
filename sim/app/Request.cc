// A request's words: the house's name, the command that replays a seed, the
// title of its pictures (see Request.h).
#include "sim/app/Request.h"

#include <cstdio>
#include <cstdlib>

#include "sim/app/ExitStatus.h"
#include "sim/host/Host.h"

namespace sim {

std::string House::name() const {
  if (!file.empty()) {
    return file;
  }
  return broken.empty() ? std::string("real") : broken;
}

std::string House::commandWords() const {
  if (!file.empty()) {
    return " --house " + shellWord(file);
  }
  return broken.empty() ? std::string() : " --broken " + broken;
}

std::string RunRequest::commandFor(uint64_t seed) const {
  std::string command =
      commandName(environmentValue(kHandedOverFrom).value_or("")) + runArguments(seed);
  if (hours != 1.0) {
    command += " --hours " + hoursText(hours);
  }
  // Seconds with their milliseconds, as --wait-limit and --progress-limit
  // take them back.
  const auto seconds = [](uint64_t ms) {
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 + 1000).substr(1);
  };
  if (waitLimitMs != kProgramMutexWaitLimitMs) {
    command += " --wait-limit " + seconds(waitLimitMs);
  }
  if (progressLimitMs != kProgramProgressLimitMs) {
    command += " --progress-limit " + seconds(progressLimitMs);
  }
  return command + house.commandWords();
}

std::string RunRequest::replayCommand(uint64_t seed) const {
  return commandFor(seed) + " --log --threads";
}

std::string RunRequest::title(uint64_t seed) const {
  std::string text =
      "P-hus, seed " + std::to_string(seed) + choiceWords() + ", " + hoursText(hours) + " h";
  if (!house.file.empty()) {
    text += ", the house " + house.file;
  } else if (!house.broken.empty()) {
    text += ", broken house '" + house.broken + "'";
  }
  return text;
}

std::string RunRequest::runArguments(uint64_t seed) const {
  if (choiceRun) {
    return " --choices " + encodeChoiceRun(*choiceRun);
  }
  std::string arguments = " --seed " + std::to_string(seed);
  if (search) {
    arguments += " --search";
  }
  if (freeRandom) {
    arguments += " --free-rand";
  }
  return arguments;
}

std::string RunRequest::choiceWords() const {
  std::string words;
  if (choiceRun) {
    words += ", its choices given";
  } else if (search) {
    words += ", the search's choices";
  }
  if (freeRandom || (choiceRun && choiceRun->freeRandom)) {
    words += ", rand() free";
  }
  return words;
}

std::string hoursText(double hours) {
  // The fewest decimals that read back as the same number, so that a replay
  // line runs the same hours and a short run is not shown as "0 h".
  std::string text;
  for (int decimals = 0; decimals <= 17; ++decimals) {
    char digits[64];
    (void)std::snprintf(digits, sizeof digits, "%.*f", decimals, hours);
    text = digits;
    if (std::strtod(text.c_str(), nullptr) == hours) {
      break;
    }
  }
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') {
      text.pop_back();
    }
    if (text.back() == '.') {
      text.pop_back();
    }
  }
  return text;
}

}  // namespace sim
