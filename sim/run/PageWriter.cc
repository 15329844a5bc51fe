// The page of one run: the picture kept encoded as it arrives, and the page's
// sources with the run's data set into them (see PageWriter.h and
// sim/page/format.md).
#include "sim/run/PageWriter.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "sim/run/Markup.h"
#include "sim/run/PageSources.h"

namespace sim {
namespace {

// The length of the UTF-8 sequence that starts `text`, 0 if none does.
size_t utf8Length(std::string_view text) {
  // Reads the first byte unchecked, so `text` must not be empty; putString() only passes a tail
  // that starts at a valid index. Bytes 0x80 to 0xC1 and 0xF5 to 0xFF start no sequence here.
  const auto lead = static_cast<unsigned char>(text[0]);
  const size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                                                       : 0;
  // A sequence cut short by the end of the text counts as none, which also keeps the loop below
  // within the text.
  if (length == 0 || text.size() < length) {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    // Each byte after the lead must have the form 10xxxxxx.
    if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U) {
      return 0;
    }
  }
  return length;
}

// A JSON string. UTF-8 passes as it is (a file name on the command line);
// any other byte above 0x7F is the program's single-byte text (its only one
// is the o-slash), so it stands for the character of that number. '<', '>'
// and '&' are escaped so that no text can end the script element it sits in.
void putString(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    const auto c = static_cast<unsigned char>(ch);
    const size_t utf8 = c >= 0x80 ? utf8Length(text.substr(i)) : 0;
    if (utf8 > 0) {
      out.append(text.substr(i, utf8));
      // The loop's own ++i steps over the last byte of the sequence.
      i += utf8 - 1;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7F || c == '<' || c == '>' || c == '&') {
      char escaped[8];
      (void)std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  out += '"';
}

// Text for the page's markup: & < > " as entities, UTF-8 as it is, and the
// program's single-byte o-slash (any other byte above 0x7F) as the letter of
// that number, so that the page, which is UTF-8, shows it.
std::string markupText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t utf8 = c >= 0x80 ? utf8Length(text.substr(i)) : 0;
    if (utf8 > 0) {
      out.append(text.substr(i, utf8));
      i += utf8 - 1;
    } else if (c >= 0x80) {
      out += static_cast<char>(0xC0U | (c >> 6U));
      out += static_cast<char>(0x80U | (c & 0x3FU));
    } else {
      out += escapeMarkup(text.substr(i, 1));
    }
  }
  return out;
}

std::string jsonString(std::string_view text) {
  std::string out;
  putString(out, text);
  return out;
}

// Seven bits a byte, the lowest group first, with the high bit set on each byte but the last: 300
// becomes 0xAC 0x02, and 0 is one zero byte.
void putVarint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7FU) | 0x80U);
    value >>= 7U;
  }
  out += static_cast<char>(value);
}

// Base64 of `bytes`, written as it is made, so that no second copy of a long
// run's data is ever held.
void putBase64(std::ostream& out, std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string chunk;
  chunk.reserve(4096 + 4);
  // Goes through unsigned char because a negative char would otherwise spread its sign bits over
  // the neighbouring bytes of `v`.
  const auto byte = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]));
  };
  size_t i = 0;
  // Written as i + 2 < size, not i < size - 2, which would wrap round for input shorter than two
  // bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = byte(i) << 16U | byte(i + 1) << 8U | byte(i + 2);
    for (unsigned shift : {18U, 12U, 6U, 0U}) {
      chunk += kDigits[(v >> shift) & 63U];
    }
    if (chunk.size() >= 4096) {
      out << chunk;
      chunk.clear();
    }
  }
  if (i < bytes.size()) {
    // One or two bytes are left. One gives two digits and "==", two give three digits and "=": the
    // single byte 0x01 becomes "AQ==".
    uint32_t v = byte(i) << 16U;
    if (i + 1 < bytes.size()) {
      v |= byte(i + 1) << 8U;
    }
    chunk += kDigits[(v >> 18U) & 63U];
    chunk += kDigits[(v >> 12U) & 63U];
    chunk += i + 1 < bytes.size() ? kDigits[(v >> 6U) & 63U] : '=';
    chunk += '=';
  }
  out << chunk;
}

// The page's frame cut at its markers, which stand in this order.
struct Frame {
  std::string_view beforeTitle, beforeStyle, beforePlain, beforeData, beforeScript, rest;
};
Frame cutFrame() {
  std::string_view page = kPageHtml;
  Frame frame;
  std::string_view* parts[] = {&frame.beforeTitle, &frame.beforeStyle, &frame.beforePlain,
                               &frame.beforeData, &frame.beforeScript};
  const std::string_view markers[] = {"@@TITLE@@", "/*@@STYLE@@*/", "@@PLAIN@@", "@@DATA@@",
                                      "/*@@SCRIPT@@*/"};
  for (size_t m = 0; m < std::size(markers); ++m) {
    const size_t at = page.find(markers[m]);
    *parts[m] = page.substr(0, at);
    page.remove_prefix(at == std::string_view::npos ? page.size() : at + markers[m].size());
  }
  frame.rest = page;
  return frame;
}

// rfind() with position 0 matches only at the start of the name. A name that fits no case, such as
// the fallback "T3" from write(), has an empty kind.
const char* threadKind(const std::string& name) {
  if (name == "main") {
    return "main";
  }
  if (name.rfind("ind", 0) == 0) {
    return "drive-in";
  }
  if (name.rfind("ud", 0) == 0) {
    return "drive-out";
  }
  return "";
}

// What a browser without JavaScript shows: the title, the checker's verdict,
// each violation kept in detail with its story, and the run's summary.
void writePlain(std::ostream& out, const logcheck::CheckReport& report, const HtmlAbout& about) {
  out << "<div class=\"plain\">\n<h1>" << markupText(about.title) << "</h1>\n";
  if (report.violations.empty()) {
    out << "<p><strong>Checked: " << report.stats.lines << " lines, no violation.</strong></p>\n";
  } else {
    out << "<p><strong>The checker found " << report.totalViolations
        << (report.totalViolations == 1 ? " violation" : " violations") << " in "
        << report.stats.lines << " lines.</strong></p>\n";
  }
  if (!about.fault.empty()) {
    out << "<p>Broken on purpose: " << markupText(about.fault) << ".</p>\n";
  }
  if (!report.violations.empty()) {
    out << "<ol class=\"plain-violations\">\n";
  }
  for (const logcheck::Violation& v : report.violations) {
    const std::string thread = !v.thread.empty() ? v.thread
                               : v.writer >= 0   ? carName(report.stats, v.writer)
                                                 : "";
    out << "<li>Line " << v.line << (thread.empty() ? "" : ", written by " + markupText(thread))
        << ": " << markupText(v.what) << '.';
    if (!v.story.empty()) {
      out << "\n<ol>";
      for (const logcheck::StoryLine& step : v.story) {
        out << "<li>line " << step.line
            << (step.thread.empty() ? "" : " (" + markupText(step.thread) + ")") << ": "
            << markupText(step.what) << "</li>";
      }
      out << "</ol>";
    }
    out << "</li>\n";
  }
  if (!report.violations.empty()) {
    out << "</ol>\n";
  }
  out << "<h2>The run's summary</h2>\n<pre>" << markupText(about.summary) << "</pre>\n</div>";
}

}  // namespace

// An id is the key's index in `list`, so a map and its list must only grow together, through here.
// A known key leaves both untouched and returns its first id.
uint32_t PageWriter::idOf(std::unordered_map<std::string, uint32_t>& ids,
                          std::vector<std::string>& list, std::string key) {
  const auto [it, added] = ids.try_emplace(std::move(key), static_cast<uint32_t>(list.size()));
  if (added) {
    list.push_back(it->first);
  }
  return it->second;
}

void PageWriter::line(std::string_view text, const LineState& s) {
  const uint32_t textId = idOf(textIds_, texts_, std::string(text));
  const std::string state =
      std::to_string(textId) + ',' + std::to_string(s.writers) + ',' + std::to_string(s.owner) +
      ',' + std::to_string(s.waiters) + ',' + std::to_string(s.pollers) + ',' +
      std::to_string(s.pausers) + ',' + std::to_string(s.unguarded) + ',' +
      std::to_string((s.fuld ? 1 : 0) | (s.tomt ? 2 : 0)) + ',' + std::to_string(s.biler);
  putVarint(lineData_, s.atMs - std::min(lastMs_, s.atMs));
  putVarint(lineData_, idOf(stateIds_, states_, state));
  lastMs_ = std::max(lastMs_, s.atMs);
  ++lines_;
}

// Each span is stored relative to the end of the one before it in the same lane: after a span that
// ended at 1000, one from 1200 to 1500 stores a gap of 200 and a length of 300. The six values
// must keep the order of the lanes' "fields" in write().
void PageWriter::span(int thread, const PhaseSpan& span) {
  Lane& lane = lanes_[thread];
  putVarint(lane.data, span.fromMs - std::min(lane.lastMs, span.fromMs));
  // Needs toMs >= fromMs, and likewise for the lines below; RunPicturer::close() raises both ends
  // to at least their starts.
  putVarint(lane.data, span.toMs - span.fromMs);
  putVarint(lane.data, span.fromLine - std::min(lane.lastLine, span.fromLine));
  putVarint(lane.data, span.toLine - span.fromLine);
  putVarint(lane.data, static_cast<uint8_t>(span.phase));
  putVarint(lane.data, span.polls);
  lane.lastMs = std::max(lane.lastMs, span.toMs);
  lane.lastLine = std::max(lane.lastLine, span.toLine);
  ++lane.count;
}

void PageWriter::write(std::ostream& out, const logcheck::CheckReport& report,
                       const RunAnalysis& analysis, const HtmlAbout& about, int32_t pladser) const {
  const Frame frame = cutFrame();
  out << frame.beforeTitle << escapeMarkup(about.title) << frame.beforeStyle << kPageCss
      << frame.beforePlain;
  writePlain(out, report, about);
  out << frame.beforeData;

  out << "{\"format\":2,\"title\":" << jsonString(about.title)
      << ",\"command\":" << jsonString(about.command)
      << ",\"summary\":" << jsonString(about.summary) << ",\"fault\":" << jsonString(about.fault)
      << ",\"pladser\":" << pladser << ",\"durationMs\":" << analysis.durationMs
      << ",\"linesChecked\":" << report.stats.lines
      << ",\"totalViolations\":" << report.totalViolations;

  out << ",\"phases\":[";
  for (int p = 0; p < kLanePhases; ++p) {
    out << (p > 0 ? "," : "") << '"' << lanePhaseName(static_cast<LanePhase>(p)) << '"';
  }
  out << "],\"flags\":{\"fuld\":1,\"tomt\":2}";

  // Threads by id: the main thread, then the car threads by their driver's names.
  const int threads = lanes_.empty() ? 1 : std::max(1, lanes_.rbegin()->first + 1);
  out << ",\"threads\":[";
  for (int t = 0; t < threads; ++t) {
    std::string name = t == 0 ? "main" : "T" + std::to_string(t);
    for (const CarActivity& car : analysis.cars) {
      if (car.writer == t) {
        name = car.name;
      }
    }
    out << (t > 0 ? "," : "") << "{\"name\":" << jsonString(name)
        << ",\"kind\":" << jsonString(threadKind(name)) << '}';
  }
  out << ']';

  out << ",\"texts\":[";
  for (size_t i = 0; i < texts_.size(); ++i) {
    out << (i > 0 ? "," : "") << jsonString(texts_[i]);
  }
  out << "],\"states\":{\"fields\":[\"text\",\"writers\",\"owner\",\"waiters\",\"pollers\","
         "\"pausers\",\"unguarded\",\"flags\",\"count\"],\"values\":[";
  for (size_t i = 0; i < states_.size(); ++i) {
    out << (i > 0 ? "," : "") << states_[i];
  }
  out << "]},\"lines\":{\"count\":" << lines_ << ",\"fields\":[\"dtMs\",\"state\"],\"data\":\"";
  putBase64(out, lineData_);
  out << "\"},\"lanes\":[";
  bool first = true;
  for (const auto& [thread, lane] : lanes_) {
    out << (first ? "" : ",") << "{\"thread\":" << thread << ",\"count\":" << lane.count
        << ",\"fields\":[\"gapMs\",\"lengthMs\",\"gapLines\",\"lengthLines\",\"phase\",\"polls\"],"
           "\"data\":\"";
    putBase64(out, lane.data);
    out << "\"}";
    first = false;
  }
  out << ']';

  // Only a page asked for them has the choices, so that every other page
  // stays as it was, byte for byte.
  if (!choices_.empty()) {
    out << ",\"choices\":[";
    for (size_t i = 0; i < choices_.size(); ++i) {
      const PageChoice& c = choices_[i];
      out << (i > 0 ? "," : "") << "{\"thread\":" << c.thread << ",\"ms\":" << c.timeMs
          << ",\"line\":" << c.afterLine << ",\"what\":" << jsonString(c.words) << '}';
    }
    out << ']';
  }

  out << ",\"violations\":[";
  for (size_t i = 0; i < report.violations.size(); ++i) {
    const logcheck::Violation& v = report.violations[i];
    const std::string thread = !v.thread.empty() ? v.thread
                               : v.writer >= 0   ? carName(report.stats, v.writer)
                                                 : "";
    out << (i > 0 ? "," : "") << "{\"line\":" << v.line << ",\"thread\":" << jsonString(thread)
        << ",\"what\":" << jsonString(v.what) << ",\"story\":[";
    for (size_t k = 0; k < v.story.size(); ++k) {
      const logcheck::StoryLine& step = v.story[k];
      out << (k > 0 ? "," : "") << "{\"line\":" << step.line
          << ",\"thread\":" << jsonString(step.thread) << ",\"what\":" << jsonString(step.what)
          << '}';
    }
    out << "]}";
  }
  out << "]}";
  out << frame.beforeScript << kPageJs << frame.rest;
}

}  // namespace sim
