// Child processes for tests: the real binary and small helpers, driven through
// a pipe or a pseudo-terminal. Implemented for POSIX (Subprocess.cc) and for
// Windows (SubprocessWin32.cc), where there are pipes but no pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using std::chrono::milliseconds;

// How the child's standard input and output are connected.
enum class Console {
  kPipes,  // stdin and stdout are pipes; stderr is inherited
  // stdin, stdout and stderr are one pseudo-terminal, with echo off so that
  // the output is the program's alone. POSIX only.
  kTerminal,
};

// A running child process. Its output is collected as it is read; every wait
// is bounded, so a hang shows as a failed wait rather than a stuck test. The
// destructor kills (SIGKILL) and reaps a child that is still running.
struct ChildResult;

class Child {
 public:
  // Starts argv[0] (a path) with `argv`. `stdinPath`, when not empty, is
  // opened read-only as the child's standard input instead of a pipe (only
  // with kPipes; kNullDevice is the empty file of every system). Aborts the
  // test program if the process cannot be started.
  static Child start(const std::vector<std::string>& argv, Console console = Console::kPipes,
                     const std::string& stdinPath = "");

  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }

  // Writes to the child's standard input (or types on its terminal).
  void send(std::string_view text);
  // Closes the child's standard input (a pipe): it then reads end of input.
  void closeInput();
  // Waits until the child has read everything sent so far on its standard
  // input (a pipe), so that the next send() arrives in a read of its own; false
  // when `timeout` passes first or the input is not a pipe of ours. POSIX only:
  // a Windows pipe cannot tell its writer what is still unread.
  bool waitUntilInputRead(milliseconds timeout);

  // Reads until the output holds `text` at least `times` times or `timeout`
  // has passed; true when it does.
  bool waitForOutput(std::string_view text, milliseconds timeout, size_t times = 1);
  // Everything read so far.
  const std::string& output() const { return output_; }

  // Reads to the end of the output and reaps the child. Returns its exit
  // status, 128 + signal when a signal ended it, or -1 when it had not ended
  // within `timeout` (it is then killed).
  int finish(milliseconds timeout);

  // POSIX: sends `signal`. Windows: terminates the process with exit code
  // 128 + `signal`, so that finish() reports what it reports on POSIX.
  void kill(int signal);
  // Ends the child at once, however busy: SIGKILL, or TerminateProcess.
  void terminate();

 private:
  friend ChildResult runInChild(const std::function<void()>& body, milliseconds timeout);
  Child() = default;
  // Reads what is available within `timeout`; false at end of output.
  bool readSome(milliseconds timeout);

  pid_t pid_ = -1;
  void* process_ = nullptr;  // Windows: the process's handle
  int input_ = -1;           // our end of the child's stdin, or the terminal
  int output_fd_ = -1;
  bool eof_ = false;
  std::string output_;
};

// Runs `body` in a child whose standard output goes to a pipe, and returns
// what it wrote and how it ended. The child flushes and exits 0 after `body`
// returns, so a body that calls exit(1) shows as status 1.
//
// On POSIX the child is forked. Windows has no fork: the child is this test
// program run anew on the current test alone, which walks the same way to
// the same call of runInChild() and runs `body` there (earlier calls of the
// test return a result with status -1 in the child). So the test must reach
// its calls the same way each time, and `body` must not depend on what the
// parent did before the call.
struct ChildResult {
  int status = -1;  // as Child::finish()
  std::string output;
};
ChildResult runInChild(const std::function<void()>& body, milliseconds timeout);

// The directory of the running test binary, to find helper executables.
std::string executableDirectory();

// The path of the system's empty input: /dev/null, or NUL on Windows.
extern const char* const kNullDevice;

// A bound a test waits within, scaled for a slow machine. The bounds only turn
// a hang into a failure (a pass never waits for them), so they are generous;
// where even they are too short (valgrind, an emulator, a machine of one busy
// CPU), PHUS_TEST_TIME_SCALE=N (a whole number from 1 to 100, default 1)
// multiplies every one of them. Every wait of Child and LogCapture applies it.
milliseconds scaled(milliseconds bound);

// Counts the non-overlapping occurrences of `needle` in `haystack`.
size_t countOf(std::string_view haystack, std::string_view needle);

}  // namespace testsupport
