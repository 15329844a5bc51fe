// The picture of one run as SVG text: the occupancy plot with its axes and
// a lane of waits per car thread (see Svg.h).
#include "sim/run/Svg.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "sim/run/Markup.h"

namespace sim {
namespace {

// Turns an analysed run into one SVG string, built by appending to a single text stream.
// renderSvg() fixes the scales in a Frame and works out the page height, then calls header(),
// grid(), occupancy() and lanes() in that order. SVG paints later elements over earlier ones, so
// the order decides what covers what: background, grid, curve, then lanes. The plot and the wait
// bars map time through the same Frame::x(), so a wait lines up with the occupancy above it.
constexpr double kLeft = 70, kRight = 30, kTop = 60, kPlotHeight = 300;
constexpr double kWidth = 1200, kLaneHeight = 26, kLaneGap = 8;
const char* const kLaneColours[] = {"#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b"};

std::string number(double value) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// A tick step in minutes that gives about ten ticks.
double tickMinutes(double totalMinutes) {
  // The first step giving at most 12 intervals wins, so the list must stay ascending. For 45
  // minutes, 1 and 2 give 45 and 22.5 intervals, and 5 gives 9, so ticks fall at 0, 5, ... 45.
  for (double step : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 240.0, 480.0, 720.0}) {
    if (totalMinutes / step <= 12) {
      return step;
    }
  }
  return 1440.0;
}

// A zero whole, as in a run of no duration, gives "0.0%" instead of a division by zero.
std::string percent(uint64_t part, uint64_t whole) {
  char text[32];
  (void)std::snprintf(
      text, sizeof text, "%.1f%%",
      whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

// Where things lie in the picture: the plot's scales and the lanes' top.
struct Frame {
  double plotWidth = kWidth - kLeft - kRight;
  double duration = 1.0;  // ms, at least 1
  int32_t pladser = 1;
  double lanesTop = kTop + kPlotHeight + 72;

  double x(uint64_t ms) const { return kLeft + plotWidth * static_cast<double>(ms) / duration; }
  // SVG's y grows downwards, so the count is subtracted from the baseline at 360. With pladser 10,
  // 4 cars lie at 360 - 300 * 4 / 10 = 240.
  double y(int32_t biler) const {
    return kTop + kPlotHeight - kPlotHeight * static_cast<double>(biler) / pladser;
  }
};

void header(std::ostream& svg, const RunAnalysis& analysis, const std::string& title,
            double height) {
  svg << R"(<?xml version="1.0" encoding="UTF-8"?>)"
      << "\n"
      << R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" << kWidth << R"(" height=")"
      << number(height) << R"(" viewBox="0 0 )" << kWidth << ' ' << number(height)
      << R"(" font-family="sans-serif" font-size="13">)"
      << "\n"
      << R"(<rect width="100%" height="100%" fill="white"/>)"
      << "\n"
      << R"(<text x=")" << kLeft << R"(" y="28" font-size="18" font-weight="bold">)"
      << escapeMarkup(title) << "</text>\n"
      << R"(<text x=")" << kLeft << R"(" y="48" fill="#444">)"
      << "full " << analysis.timesFull << " times ("
      << percent(analysis.fullMs, analysis.durationMs) << " of the time), empty "
      << analysis.timesEmpty << " times (" << percent(analysis.emptyMs, analysis.durationMs)
      << " of the time)</text>\n";
}

void grid(std::ostream& svg, const Frame& f) {
  const auto y = [&](int32_t b) { return f.y(b); };
  const double plotWidth = f.plotWidth;
  const int32_t pladser = f.pladser;
  const double duration = f.duration;
  // Runs to pladser inclusive: the empty and the full line are both drawn, in a darker grey than
  // those between.
  for (int32_t b = 0; b <= pladser; ++b) {
    svg << R"(<line x1=")" << kLeft << R"(" x2=")" << number(kLeft + plotWidth) << R"(" y1=")"
        << number(y(b)) << R"(" y2=")" << number(y(b)) << R"(" stroke=")"
        << (b == 0 || b == pladser ? "#999" : "#e5e5e5") << R"("/>)"
        << R"(<text x=")" << kLeft - 8 << R"(" y=")" << number(y(b) + 4)
        << R"(" text-anchor="end">)" << b << "</text>\n";
  }
  const double minutes = duration / 60000.0;
  const double step = tickMinutes(minutes);
  // Counted in whole ticks; a step is a whole number of minutes, so each
  // product is exact and the same as a running sum.
  for (int64_t tick = 0; static_cast<double>(tick) * step <= minutes + 1e-9; ++tick) {
    const double m = static_cast<double>(tick) * step;
    // The frame's duration is at least 1 ms, so minutes is above zero here. A run shorter than a
    // minute gets the tick at 0 alone.
    const double tx = kLeft + plotWidth * m / minutes;
    svg << R"(<line x1=")" << number(tx) << R"(" x2=")" << number(tx) << R"(" y1=")" << kTop
        << R"(" y2=")" << number(kTop + kPlotHeight) << R"(" stroke="#f0f0f0"/>)"
        << R"(<text x=")" << number(tx) << R"(" y=")" << number(kTop + kPlotHeight + 18)
        << R"(" text-anchor="middle">)" << static_cast<long>(m) << "</text>\n";
  }
  // The second label's raw string has ~ in its delimiter because its text contains )" after
  // rotate(-90, which would end a plain raw string early.
  svg << R"(<text x=")" << number(kLeft + plotWidth / 2) << R"(" y=")"
      << number(kTop + kPlotHeight + 36)
      << R"(" text-anchor="middle" fill="#444">virtual time (minutes)</text>)"
      << "\n"
      << R"(<text transform="translate(22 )" << number(kTop + kPlotHeight / 2)
      << R"~() rotate(-90)" text-anchor="middle" fill="#444">cars in the house</text>)~"
      << "\n";
}

// The occupancy as a step line over a filled area.
void occupancy(std::ostream& svg, const RunAnalysis& analysis, const Frame& f) {
  const auto x = [&](uint64_t ms) { return f.x(ms); };
  const auto y = [&](int32_t b) { return f.y(b); };
  std::ostringstream path;
  path << "M " << number(x(0)) << ' ' << number(y(0));
  // H before V holds the previous count until the moment of change, then jumps. The steps must be
  // in time order, or the line would run backwards. In a 10-minute run with pladser 10, a first
  // car at 60000 ms adds "H 180.0 V 330.0".
  for (const CountStep& step : analysis.occupancy) {
    path << " H " << number(x(step.atMs)) << " V " << number(y(step.biler));
  }
  // Carries the last count to the end of the run. The path is left open here: the fill drops to
  // the baseline and closes it, while the stroke uses it as it is.
  path << " H " << number(x(analysis.durationMs));
  svg << R"(<path d=")" << path.str() << " V " << number(y(0))
      << R"( Z" fill="#cfe3f7" stroke="none"/>)"
      << "\n"
      << R"(<path d=")" << path.str() << R"(" fill="none" stroke="#1f77b4" stroke-width="1.2"/>)"
      << "\n";
}

// One lane per car thread: its waits as bars.
void lanes(std::ostream& svg, const RunAnalysis& analysis, const Frame& f) {
  const auto x = [&](uint64_t ms) { return f.x(ms); };
  const double plotWidth = f.plotWidth;
  const double lanesTop = f.lanesTop;
  svg << R"(<text x=")" << kLeft << R"(" y=")" << number(lanesTop - 12)
      << R"~(" fill="#444">waits of each car thread (hatched: cut short by the stop)</text>)~"
      << "\n"
      << R"~(<defs><pattern id="cut" width="6" height="6" patternUnits="userSpaceOnUse" patternTransform="rotate(45)"><rect width="3" height="6" fill="#888"/></pattern></defs>)~"
      << "\n";
  size_t lane = 0;
  for (const CarActivity& car : analysis.cars) {
    const double top = lanesTop + static_cast<double>(lane) * (kLaneHeight + kLaneGap);
    // Colours repeat after the fifth lane.
    const char* colour = kLaneColours[lane % (sizeof kLaneColours / sizeof kLaneColours[0])];
    svg << R"(<rect x=")" << kLeft << R"(" y=")" << number(top) << R"(" width=")"
        << number(plotWidth) << R"(" height=")" << kLaneHeight << R"(" fill="#f7f7f7"/>)"
        << R"(<text x=")" << kLeft - 8 << R"(" y=")" << number(top + kLaneHeight / 2 + 4)
        << R"(" text-anchor="end">)" << escapeMarkup(car.name) << "</text>\n";
    for (const WaitSpan& wait : car.waits) {
      const double from = x(wait.fromMs);
      // A short wait would be too thin to see: in an hour's run one second is about 0.3 units
      // wide. The bar is widened to 1.5, while its title gives the true length.
      const double width = std::max(1.5, x(wait.toMs) - from);
      svg << R"(<rect x=")" << number(from) << R"(" y=")" << number(top + 3) << R"(" width=")"
          << number(width) << R"(" height=")" << kLaneHeight - 6 << R"(" fill=")"
          << (wait.cutShort ? "url(#cut)" : colour) << R"("><title>)" << escapeMarkup(car.name)
          << " waits " << number(static_cast<double>(wait.toMs - wait.fromMs) / 1000.0)
          << " s from " << number(static_cast<double>(wait.fromMs) / 1000.0)
          << " s</title></rect>\n";
    }
    svg << R"(<text x=")" << number(kLeft + plotWidth + 4) << R"(" y=")"
        << number(top + kLaneHeight / 2 + 4) << R"(" font-size="11" fill="#444">)"
        << car.waits.size() << "</text>\n";
    ++lane;
  }
}

}  // namespace

std::string renderSvg(const RunAnalysis& analysis, int32_t pladser, const std::string& title) {
  Frame frame;
  // Keeps Frame::x() from dividing zero by zero when the run has no duration.
  frame.duration = std::max<double>(1.0, static_cast<double>(analysis.durationMs));
  frame.pladser = pladser;
  // Must use the same lane pitch as lanes(), or the last lanes are cut off. Three cars give 432 +
  // 3 * 34 + 20 = 554.
  const double height =
      frame.lanesTop + static_cast<double>(analysis.cars.size()) * (kLaneHeight + kLaneGap) + 20;
  std::ostringstream svg;
  header(svg, analysis, title, height);
  grid(svg, frame);
  occupancy(svg, analysis, frame);
  lanes(svg, analysis, frame);
  svg << "</svg>\n";
  return svg.str();
}

}  // namespace sim
