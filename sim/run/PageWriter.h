// The page of one run: a self-contained HTML file to step through it in a
// browser. The page's script and style are inline and nothing is fetched;
// the run's picture (sim/run/Picture.h) is set into it in the compact data
// format that sim/page/format.md describes.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "checker/LogChecker.h"
#include "sim/run/Analysis.h"
#include "sim/run/Picture.h"
#include "sim/run/Run.h"

namespace sim {

// The longest run, in virtual hours, whose page a browser still opens in
// about a second and steps at once; phus-sim refuses a longer one before it
// runs anything.
inline constexpr double kPageMostHours = 200;

// What the page says about the run besides its record.
struct HtmlAbout {
  std::string title;    // heads the page, e.g. "P-hus, seed 7, 1 h"
  std::string command;  // the command that writes this page
  std::string summary;  // phus-sim's summary of the run, as it prints it
  std::string fault;    // for a house broken on purpose: what is wrong with it
};

// A choice of the run that is not the plainest, as the page marks it on its
// thread's lane: where, and in words.
struct PageChoice {
  int thread = 0;
  uint64_t timeMs = 0;
  size_t afterLine = 0;  // lines of the log complete when it was made
  std::string words;
};

// Takes the picture as it is drawn and keeps it encoded: a line costs a few
// bytes, for the log repeats a few dozen texts and a few hundred states of
// the house.
class PageWriter : public PictureSink {
 public:
  void line(std::string_view text, const LineState& state) override;
  void span(int thread, const PhaseSpan& span) override;

  // The whole page, after the run.
  void write(std::ostream& out, const logcheck::CheckReport& report, const RunAnalysis& analysis,
             const HtmlAbout& about, int32_t pladser) const;

  size_t lines() const { return lines_; }

  // The choices the page marks on the lanes (none unless set).
  void setChoices(std::vector<PageChoice> choices) { choices_ = std::move(choices); }

 private:
  struct Lane {
    std::string data;  // the spans' fields as varints
    size_t count = 0;
    uint64_t lastMs = 0;
    uint64_t lastLine = 0;
  };
  uint32_t idOf(std::unordered_map<std::string, uint32_t>& ids, std::vector<std::string>& list,
                std::string key);

  std::vector<PageChoice> choices_;
  std::unordered_map<std::string, uint32_t> textIds_;
  std::vector<std::string> texts_;
  std::unordered_map<std::string, uint32_t> stateIds_;
  std::vector<std::string> states_;  // each state's fields, as JSON numbers joined by commas
  std::string lineData_;
  size_t lines_ = 0;
  uint64_t lastMs_ = 0;
  std::map<int, Lane> lanes_;
};

}  // namespace sim
