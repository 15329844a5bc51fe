// phus-logcheck, the checker's command line: what people and shell-driven
// tests see, run as a real process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/checker/LogText.h"
#include "tests/support/Subprocess.h"

namespace {

using namespace logtext;
using std::chrono::seconds;
using testsupport::Child;

// The cases below pin figures of this text, "11 lines" and "1 drive-ins", so a change to it has to
// change those fragments too.
const std::string kCleanRun =
    kTest + kCreate + kStartPrompt + driveIn(0, 10) + kStopPrompt + kVent + kClosed + kEndPrompt;
// A house of two places driven by a test, with one wait in UTF-8.
const std::string kSmallHouse =
    kCreate + driveIn(0, 2) + driveIn(1, 2) + kOpenIn + critical(2, 2) + kFullWaitUtf8;

struct CliResult {
  // The checker's own exit status, since the shell that starts it is replaced by exec.
  int status;
  std::string output;
};

// Runs the command line with its standard error joined to its output.
CliResult runCli(std::vector<std::string> args, const std::string& input) {
  // After -c and its script, sh takes the next word as $0 and the rest as "$@": the checker's path
  // becomes $0, and the case's arguments follow it. The quotes keep an argument such as " 1" or ""
  // whole, where unquoted it would be trimmed or vanish and the number cases would test something
  // else.
  args.insert(args.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", PHUS_LOGCHECK_PATH});
  Child child = Child::start(args);
  child.send(input);
  // Closing the pipe is what gives the checker its end of input; without it a read to the end
  // would wait until the time limit.
  child.closeInput();
  // The child has to end before its output is taken, or the report could be cut short. A child
  // killed by a signal gives 128 plus the signal's number, so a crash cannot pass for one of the
  // statuses expected here.
  const int status = child.finish(seconds(30));
  return {status, child.output()};
}

// A log in a temporary file, removed at the end of the test.
class TempLog {
 public:
  explicit TempLog(const std::string& text) {
    // mkstemp writes the name it picked over the six X's, so this must be a writable array and not
    // a pointer to a literal.
    char name[] = "/tmp/phus-logcheck-test-XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    close(fd);
    path_ = name;
    // The unnamed stream is flushed and closed at the end of this statement, so the whole log is
    // on disk before a checker opens it. Binary mode keeps the bytes, and with them the reported
    // offsets, as given.
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~TempLog() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(LogcheckCliTest, ExitStatusAndReport) {
  const TempLog file(kCleanRun);
  const std::string faulty = kTest + kCreate + kStartPrompt + kOpenIn + critical(0, 10) +
                             countIn(2) + kCloseIn + kStopPrompt + kVent + kClosed + kEndPrompt;
  const size_t faultAt = (kTest + kCreate + kStartPrompt + kOpenIn + critical(0, 10)).size();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string fragment;
  } cases[] = {
      {"clean log on standard input", {}, kCleanRun, 0, "0 violation(s); 11 lines"},
      {"clean log on standard input named -", {"-"}, kCleanRun, 0, "0 violation(s)"},
      {"clean log in a file", {file.path()}, "", 0, "1 drive-ins"},
      {"a fault with its offset and line",
       {},
       faulty,
       1,
       "offset " + std::to_string(faultAt) + " (line 7): drive-in count 2 after 0"},
      {"a house without its options is a fault", {}, kSmallHouse, 1, "violation"},
      {"a log copied from a terminal names the option that reads it",
       {"--house", "--pladser", "2"},
       kSmallHouse,
       1,
       "for a log copied from a terminal, check it with --oe utf8"},
      {"a house with its options",
       {"--house", "--pladser", "2", "--oe", "utf8"},
       kSmallHouse,
       0,
       "0 violation(s)"},
      {"a running program's output so far",
       {"--partial"},
       kTest + kCreate + kStartPrompt + kOpenIn,
       0,
       "0 violation(s)"},
      {"the same output as a whole log",
       {},
       kTest + kCreate + kStartPrompt + kOpenIn,
       1,
       "the log ends before"},
      {"strict stop",
       {"--strict-stop"},
       kTest + kCreate + kStartPrompt + kStopPrompt + kVent + kOpenOut + kEmptyWait + kClosed +
           kEndPrompt,
       1,
       "after \"Vent paa exit\""},
      {"help", {"--help"}, "", 0, "usage: phus-logcheck"},
      {"an unknown option", {"--fast"}, kCleanRun, 2, "unknown option --fast"},
      {"a malformed place count", {"--pladser", "ti"}, kCleanRun, 2, "--pladser needs"},
      {"a missing option value", {"--oe"}, kCleanRun, 2, "--oe needs"},
      {"an unknown encoding", {"--oe", "latin1"}, kCleanRun, 2, "--oe needs"},
      {"two logs", {file.path(), file.path()}, "", 2, "more than one log"},
      {"a file that cannot be read", {"/nonexistent/phus.log"}, "", 2, "cannot read"},
      // Every number is decimal digits alone, within its range.
      {"a place count with a space before", {"--pladser", " 1"}, kCleanRun, 2, "--pladser needs"},
      {"a place count with a space after", {"--pladser", "1 "}, kCleanRun, 2, "--pladser needs"},
      {"a place count with a sign", {"--pladser", "+10"}, kCleanRun, 2, "--pladser needs"},
      {"a place count in hex", {"--pladser", "0xA"}, kCleanRun, 2, "--pladser needs"},
      {"an empty place count", {"--pladser", ""}, kCleanRun, 2, "--pladser needs"},
      {"a place count beyond its range",
       {"--pladser", "18446744073709551617"},
       kCleanRun,
       2,
       "--pladser needs"},
      {"a place count with leading zeros", {"--pladser", "010"}, kCleanRun, 0, "0 violation(s)"},
  };
  // A fault in a log without a UTF-8 o-slash is not put down to one.
  EXPECT_EQ(runCli({}, faulty).output.find("--oe utf8"), std::string::npos);
  for (const Case& c : cases) {
    const CliResult r = runCli(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << c.name << ":\n" << r.output;
    EXPECT_NE(r.output.find(c.fragment), std::string::npos)
        << c.name << ": wanted \"" << c.fragment << "\" in:\n"
        << r.output;
  }
}

// A log saved anew by a shell: CR LF line ends; the o-slash byte read in a
// code page (ø at 1252, ° at 850) and written as UTF-16 (PowerShell 5.1) or
// UTF-8 (PowerShell 7).
std::string withCrLf(const std::string& log) {
  std::string out;
  for (const char c : log) {
    out += c == '\n' ? "\r\n" : std::string(1, c);
  }
  return out;
}

std::string asUtf16(const std::string& log, char16_t oSlash, bool bigEndian = false) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char c : log) {
    const char16_t unit = c == '\xF8' ? oSlash : static_cast<char16_t>(c);
    const char low = static_cast<char>(unit & 0xFFU);
    const char high = static_cast<char>(unit >> 8U);
    out += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return out;
}

std::string asUtf8(const std::string& log, const std::string& oSlash) {
  std::string out;
  for (const char c : log) {
    out += c == '\xF8' ? oSlash : std::string(1, c);
  }
  return out;
}

TEST(LogcheckCliTest, LogsSavedAnewByAShellAreReadAsTheProgramWroteThem) {
  const std::string withWait = kTest + kCreate + kStartPrompt + kStopPrompt + kVent + kOpenOut +
                               kEmptyWait + kClosed + kEndPrompt;
  const std::string faulty = kTest + kCreate + kStartPrompt + kOpenIn + critical(0, 10) +
                             countIn(2) + kCloseIn + kStopPrompt + kVent + kClosed + kEndPrompt;
  const size_t faultAt = (kTest + kCreate + kStartPrompt + kOpenIn + critical(0, 10)).size();
  const std::string fault = "offset " + std::to_string(faultAt) + " (line 7): drive-in count 2";
  const std::string kBom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string file;
    int status;
    std::vector<std::string> said;  // each in the output
  } cases[] = {
      {"CR LF line ends",
       {},
       withCrLf(kCleanRun),
       0,
       {"0 violation(s); 11 lines", "(CR LF line ends)"}},
      {"PowerShell 5.1 at code page 850",
       {},
       asUtf16(withCrLf(withWait), u'\u00B0'),
       0,
       {"0 violation(s); 9 lines", "(UTF-16, CR LF line ends)"}},
      {"PowerShell 5.1 at code page 1252",
       {},
       asUtf16(withCrLf(withWait), u'\u00F8'),
       0,
       {"0 violation(s)"}},
      {"UTF-16 read as a terminal's log",
       {"--oe", "utf8"},
       asUtf16(withWait, u'\u00F8'),
       0,
       {"0 violation(s)", "(UTF-16)"}},
      {"PowerShell 7 at code page 850",
       {},
       withCrLf(asUtf8(withWait, "\xC2\xB0")),
       0,
       {"0 violation(s)", "(UTF-8, CR LF line ends)"}},
      {"UTF-8 with a byte order mark",
       {},
       kBom + asUtf8(withWait, "\xC3\xB8"),
       0,
       {"0 violation(s)", "(UTF-8 with a byte order mark)"}},
      {"the program's own byte with CR LF", {}, withCrLf(withWait), 0, {"0 violation(s)"}},
      // A fault is the same fault, at the offset and line of the program's
      // bytes.
      {"a fault in UTF-16", {}, asUtf16(withCrLf(faulty), u'\u00B0'), 1, {fault}},
      {"a fault with CR LF", {}, withCrLf(faulty), 1, {fault}},
      // Some lines with CR LF and some without: not a file saved anew.
      {"mixed line ends",
       {},
       withCrLf(kTest + kCreate) + kStartPrompt + kStopPrompt + kVent + kClosed + kEndPrompt,
       1,
       {"violation"}},
      // Refused in one line that says what the file is and how to save it.
      {"UTF-16 with a letter the program never writes",
       {},
       asUtf16(withWait, u'\u00E9'),
       2,
       {"is UTF-16 text and line 9 holds U+00E9, a letter the program never writes; "
        "save the log from cmd instead: phus.exe > log.txt"}},
      {"UTF-16 cut in two",
       {},
       asUtf16(withWait, u'\u00F8').substr(0, 9),
       2,
       {"cut or damaged; save the log from cmd"}},
      {"UTF-16 big-endian",
       {},
       asUtf16(withWait, u'\u00F8', true),
       2,
       {"UTF-16 big-endian text; save the log from cmd"}},
      {"a byte order mark before bytes that are no UTF-8",
       {},
       kBom + withWait,
       2,
       {"begins as UTF-8 text but is none"}},
  };
  for (const Case& c : cases) {
    const TempLog file(c.file);
    std::vector<std::string> args = c.args;
    args.push_back(file.path());
    const CliResult r = runCli(args, "");
    EXPECT_EQ(r.status, c.status) << c.name << ":\n" << r.output;
    for (const std::string& said : c.said) {
      EXPECT_NE(r.output.find(said), std::string::npos)
          << c.name << ": wanted \"" << said << "\" in:\n"
          << r.output;
    }
  }
  // Saved by cmd or a Unix shell, a log is read as it stands, without a note.
  const TempLog plain(withWait);
  const CliResult r = runCli({plain.path()}, "");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("saved anew"), std::string::npos) << r.output;
}

// Input that opens but cannot be read, input without end, and a report with
// nowhere to go: each ends with its status and the reason, never an abort.
TEST(LogcheckCliTest, UnreadableInputAndUnwritableReportEndWithTheirStatus) {
  const TempLog file(kCleanRun);
  struct Case {
    std::string args;      // words for the shell
    std::string redirect;  // the standard output and input; standard error is the test's
    int status;
    std::string said;
  } cases[] = {
      {"/tmp", "", 2, "phus-logcheck: cannot read /tmp: Is a directory\n"},
      {"-", "</tmp", 2, "phus-logcheck: cannot read standard input: Is a directory\n"},
      {"", "</tmp", 2, "phus-logcheck: cannot read standard input: Is a directory\n"},
      {"/proc/self/mem", "", 2, "phus-logcheck: cannot read /proc/self/mem: Input/output error\n"},
      {"/dev/zero", "", 2,
       "phus-logcheck: cannot read /dev/zero: it holds more than 256 MiB, the most a log may "
       "have\n"},
      {"", "</dev/full", 2, "cannot read standard input: it holds more than 256 MiB"},
      {"'" + file.path() + "'", ">/dev/full", 3,
       "phus-logcheck: cannot write the report: No space left on device\n"},
      {"'" + file.path() + "'", ">&-", 3,
       "phus-logcheck: cannot write the report: Bad file descriptor\n"},
      {"--help", ">/dev/full", 3, "cannot write the report"},
      {"'" + file.path() + "'", ">/dev/null", 0, ""},
  };
  for (const Case& c : cases) {
    const std::string shell =
        "exec \"$0\" " + c.args + " 2>&1 " + (c.redirect.empty() ? ">/dev/null" : c.redirect);
    Child child = Child::start({"/bin/sh", "-c", shell, PHUS_LOGCHECK_PATH});
    child.closeInput();
    const int status = child.finish(seconds(60));
    EXPECT_EQ(status, c.status) << shell << ":\n" << child.output();
    EXPECT_NE(child.output().find(c.said), std::string::npos)
        << shell << ": wanted \"" << c.said << "\" in:\n"
        << child.output();
  }
}

}  // namespace
