// A class's report files and index page (see Reports.h).
#include "sim/app/Reports.h"

#include <algorithm>

#include "sim/app/ExitStatus.h"
#include "sim/app/OutputFile.h"
#include "sim/host/Host.h"
#include "sim/run/Markup.h"

namespace sim {
namespace {

// Turns a class's rows into report files, in the format each file name's ending picks, and into
// one HTML page. writeReports opens and writes its files itself, while indexPageOf only builds a
// string and leaves the writing to its caller. Text from a row passes through html() on its way
// into the page, and a page's file name through linkPart().
bool endsWith(const std::string& text, const std::string& tail) {
  // The size is compared first: for a shorter text the unsigned subtraction would wrap and
  // compare() would throw.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string html(const std::string& text) { return escapeMarkup(text); }

// A file name as one part of a link's address: what is not plain is
// percent-encoded.
std::string linkPart(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : name) {
    // A plain char may be negative, and its shifted value would then index outside kHex.
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.') {
      out += c;
    } else {
      out += '%';
      // High half first: a blank, 0x20, becomes "%20", and a slash "%2F", so it cannot split the
      // address.
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    }
  }
  return out;
}

}  // namespace

int writeReports(const std::vector<std::string>& files, const std::vector<HouseRow>& rows) {
  int status = kExitClean;
  for (const std::string& name : files) {
    OutputFile file(name);
    if (!file.open()) {
      status = kExitOutputFailed;
      // One file that cannot be opened does not keep the rest from being written.
      continue;
    }
    // A name without the .json ending gets CSV; max() keeps an earlier failure when a later file
    // succeeds.
    status = std::max(status, file.write(endsWith(name, ".json") ? jsonOf(rows) : csvOf(rows)));
  }
  return status;
}

std::string indexPageOf(const std::vector<HouseRow>& rows, const std::string& title) {
  size_t clean = 0;
  for (const HouseRow& r : rows) {
    clean += r.clean() ? 1 : 0;
  }
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
      html(title) +
      "</title>\n<style>\nbody { font-family: sans-serif; margin: 2em; }\n"
      "table { border-collapse: collapse; }\n"
      "td, th { border: 1px solid #bbb; padding: 0.3em 0.6em; text-align: left; "
      "vertical-align: top; }\n"
      ".clean { color: #176117; } .broken { color: #a11; font-weight: bold; }\n"
      "code { font-size: 0.9em; }\n</style>\n</head>\n<body>\n<h1>" +
      html(title) + "</h1>\n<p>" + std::to_string(clean) + " of " + std::to_string(rows.size()) +
      " houses clean.</p>\n<table>\n<tr><th>house</th><th>verdict</th><th>broken runs</th>"
      "<th>first</th><th>replay</th></tr>\n";
  for (const HouseRow& r : rows) {
    // A row without a page shows its house as plain text, not as a link.
    const std::string name = r.page.empty()
                                 ? html(r.house)
                                 : "<a href=\"" + linkPart(r.page) + "\">" + html(r.house) + "</a>";
    std::string first = r.firstViolation;
    if (!r.firstSeed.empty()) {
      // Joined before the escaping below, so the seed is escaped with the violation's text.
      first.insert(0, "seed " + r.firstSeed + ": ");
    }
    page += "<tr><td>" + name + "</td><td class=\"" + (r.clean() ? "clean" : "broken") + "\">" +
            html(r.verdict) + "</td><td>" + std::to_string(r.brokenRuns) + " of " +
            std::to_string(r.checkedRuns) + "</td><td>" + html(first) + "</td><td><code>" +
            html(r.replay) + "</code></td></tr>\n";
  }
  page += "</table>\n</body>\n</html>\n";
  return page;
}

}  // namespace sim
