// A house's row: made from a sweep, written as CSV, JSON and a table, and
// read back from CSV (see HouseRow.h).
#include "sim/app/HouseRow.h"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

// Written by csvOf() and compared whole by readCsv(), which takes the fields by position: a change
// of column here needs the same change in both.
constexpr const char* kCsvHeader =
    "house,verdict,broken_runs,checked_runs,first_seed,first_violation,replay,page";

// Text with nothing to quote comes back as it is; say "hi" becomes "say ""hi""".
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    return text;
  }
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c;
    if (c == '"') {
      quoted += '"';
    }
  }
  return quoted + "\"";
}

// The fields of the records of `text`, each record a vector; false when a
// quoted field does not end.
bool csvRecords(std::string_view text, std::vector<std::vector<std::string>>* records) {
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  // True once the current record has a character, so that the end of the text can tell an
  // unfinished last line from nothing at all.
  bool any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // The doubled quote has to be tested first: taken alone, its first half would end the field.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
      continue;
    }
    any = true;
    if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      record.push_back(std::move(field));
      // A moved-from string holds no promised value, so it is cleared before the next field
      // gathers in it.
      field.clear();
    } else if (c == '\n' || c == '\r') {
      // CR LF counts as one line end; otherwise the LF would add a record of one empty field,
      // which readCsv() refuses.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      }
      record.push_back(std::move(field));
      field.clear();
      records->push_back(std::move(record));
      record.clear();
      any = false;
    } else {
      field += c;
    }
  }
  if (quoted) {
    return false;
  }
  // The last record may lack its line end; after a final line end nothing is added.
  if (any) {
    record.push_back(std::move(field));
    records->push_back(std::move(record));
  }
  return true;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a byte such as F8 would be negative and pass for a control character
    // in the test below.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20) {
      char escaped[8];
      (void)std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Nineteen digits are at most 9999999999999999999, which fits in 64 bits, so stoull cannot throw.
// The digit test keeps out the signs and leading blanks that stoull would accept. On false, the
// value is left as it was.
bool readCount(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 19 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  *value = std::stoull(text);
  return true;
}

}  // namespace

HouseRow rowOf(Totals& totals, const RunRequest& request) {
  HouseRow row;
  row.house = request.house.name();
  row.checkedRuns = totals.runs;
  row.brokenRuns = totals.failed.size();
  // A run that failed outranks a violation, so a sweep with both is worded as failed.
  row.verdict = totals.failedRuns > 0   ? kVerdictRunFailed
                : totals.violations > 0 ? kVerdictViolation
                                        : kVerdictClean;
  if (!totals.failed.empty()) {
    // The lowest seed is sought, whatever order the outcomes stand in, and the replay command is
    // made for that same seed.
    const auto first = std::min_element(
        totals.failed.begin(), totals.failed.end(),
        [](const SeedOutcome& a, const SeedOutcome& b) { return a.seed < b.seed; });
    row.firstSeed = std::to_string(first->seed);
    row.firstViolation = first->firstViolation;
    row.replay = request.replayCommand(first->seed);
  }
  return row;
}

std::string csvOf(const std::vector<HouseRow>& rows) {
  std::string text = std::string(kCsvHeader) + "\n";
  for (const HouseRow& r : rows) {
    // The two counts are bare digits and need no quoting; the text fields go through csvField().
    text += csvField(r.house) + "," + csvField(r.verdict) + "," + std::to_string(r.brokenRuns) +
            "," + std::to_string(r.checkedRuns) + "," + csvField(r.firstSeed) + "," +
            csvField(r.firstViolation) + "," + csvField(r.replay) + "," + csvField(r.page) + "\n";
  }
  return text;
}

// Rows are appended as they are read, so after a false return the vector may already hold those
// before the bad record.
bool readCsv(std::string_view text, std::vector<HouseRow>* rows) {
  std::vector<std::vector<std::string>> records;
  if (!csvRecords(text, &records) || records.empty()) {
    return false;
  }
  std::string header;
  // The names are joined again after parsing, so the comparison does not depend on which line end
  // the file uses.
  for (const std::string& name : records.front()) {
    header += (header.empty() ? "" : ",") + name;
  }
  if (header != kCsvHeader) {
    return false;
  }
  for (size_t i = 1; i < records.size(); ++i) {
    const std::vector<std::string>& f = records[i];
    HouseRow row;
    // Only the number of fields and the two counts are checked; the other fields are taken as
    // text.
    if (f.size() != 8 || !readCount(f[2], &row.brokenRuns) || !readCount(f[3], &row.checkedRuns)) {
      return false;
    }
    row.house = f[0];
    row.verdict = f[1];
    row.firstSeed = f[4];
    row.firstViolation = f[5];
    row.replay = f[6];
    row.page = f[7];
    rows->push_back(std::move(row));
  }
  return true;
}

std::string jsonOf(const std::vector<HouseRow>& rows) {
  std::string text = "{\n  \"houses\": [";
  size_t clean = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const HouseRow& r = rows[i];
    clean += r.clean() ? 1 : 0;
    // The seed goes in without quotes, as a JSON number, so firstSeed must be digits or empty;
    // empty gives null.
    text += std::string(i == 0 ? "\n" : ",\n") + "    {\"house\": " + jsonString(r.house) +
            ", \"verdict\": " + jsonString(r.verdict) +
            ", \"broken_runs\": " + std::to_string(r.brokenRuns) +
            ", \"checked_runs\": " + std::to_string(r.checkedRuns) +
            ", \"first_seed\": " + (r.firstSeed.empty() ? "null" : r.firstSeed) +
            ", \"first_violation\": " + jsonString(r.firstViolation) +
            ", \"replay\": " + jsonString(r.replay) + ", \"page\": " + jsonString(r.page) + "}";
  }
  // With no rows the bracket closes at once, giving an empty array on one line.
  text += std::string(rows.empty() ? "" : "\n  ") + "],\n  \"clean\": " + std::to_string(clean) +
          ",\n  \"houses_checked\": " + std::to_string(rows.size()) + "\n}\n";
  return text;
}

std::string tableOf(const std::vector<HouseRow>& rows) {
  // The least widths are the lengths of the headings "house" and "verdict".
  size_t nameWidth = 5;
  size_t verdictWidth = 7;
  for (const HouseRow& r : rows) {
    nameWidth = std::max(nameWidth, r.house.size());
    verdictWidth = std::max(verdictWidth, r.verdict.size());
  }
  const auto padded = [](std::string text, size_t width) {
    // Text is never cut: resizing to the larger of the two lengths only adds blanks, and two more
    // keep the columns apart. With width 12, "3/100" becomes 14 characters.
    text.resize(std::max(width, text.size()) + 2, ' ');
    return text;
  };
  std::string text = padded("house", nameWidth) + padded("verdict", verdictWidth) +
                     padded("broken", 12) + "first\n";
  for (const HouseRow& r : rows) {
    // A house that never ran shows a dash rather than 0/0; the verdicts of a stopped check still
    // show their counts.
    const std::string runs =
        r.verdict == kVerdictNotBuilt || r.verdict == kVerdictNotChecked
            ? "-"
            : std::to_string(r.brokenRuns) + "/" + std::to_string(r.checkedRuns);
    std::string first = r.firstViolation;
    // Without a seed the text stands alone, as for a row that holds only a reason.
    if (!r.firstSeed.empty()) {
      first.insert(0, "seed " + r.firstSeed + ": ");
    }
    text += padded(r.house, nameWidth) + padded(r.verdict, verdictWidth) + padded(runs, 12) +
            (first.empty() ? "-" : first) + "\n";
  }
  // The heading is written with the first replay command found, so a table without any ends after
  // its rows.
  bool anyReplay = false;
  for (const HouseRow& r : rows) {
    if (!r.replay.empty()) {
      text += std::string(anyReplay ? "" : "replay:\n") + "  " + r.house + ": " + r.replay + "\n";
      anyReplay = true;
    }
  }
  return text;
}

}  // namespace sim
