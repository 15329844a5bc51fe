// Captures this process's standard output in a file while a test drives the
// program's objects from its own threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

namespace testsupport {

// While alive, file descriptor 1 goes to a temporary file. The program's
// writes keep their own buffering; text() flushes first, so it holds every
// insertion completed so far (std::cout writes straight into stdout's buffer).
//
// GoogleTest writes its own messages to standard output too, so while a
// capture is alive they land in it. When the running test has failed by the
// time the capture ends, the destructor therefore writes everything captured
// to the real standard output, between two marker lines: the failures'
// messages in their place among the program's lines.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const;
  // Waits until the text holds `needle` at least `times` times; false when
  // `timeout` passes first.
  bool waitFor(std::string_view needle, size_t times = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  void replay() const;

  int saved_ = -1;
  int file_ = -1;
};

// Waits until the thread `tid` of this process is blocked in a futex wait
// (a mutex it cannot get), as opposed to sleeping or running; false when
// `timeout` passes first. Reads /proc, so it needs Linux.
bool waitUntilBlockedOnFutex(pid_t tid,
                             std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The program's spelling of the o-slash in this process: it decided once, at
// start-up, from whether standard output was a terminal.
std::string oe();

}  // namespace testsupport
