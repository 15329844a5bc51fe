// Standard input read from a Windows console as a terminal gives it on Linux:
// Ctrl-Z then Enter ends one read, not every read after it. Linked into each
// executable with the start-up object (see platform/CMakeLists.txt), since
// nothing calls into it.
//
// The C runtime reads a console in text mode and takes the byte 0x1A (Ctrl-Z)
// as the end of the file; it then marks the descriptor itself as ended, and
// every later read returns nothing at once: neither clearerr() nor the
// stream's clear() reaches that mark. A person who ended one answer with
// Ctrl-Z could never answer again, while the same person on Linux, with
// Ctrl-D, ends one answer only. So while standard input is a console,
// std::cin reads it here, through the system, and a line that begins with
// Ctrl-Z (a real console hands it over as a read of no bytes; Wine's
// console as the byte itself) is an end of input for that one read. What
// was typed before a Ctrl-Z later in a line is kept, as Ctrl-D keeps it on
// Linux. CR LF becomes a line feed, as text mode made it.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <streambuf>

#include "platform/win32/WinApi.h"

namespace {

constexpr char kCtrlZ = '\x1a';

class ConsoleInput : public std::streambuf {
 public:
  explicit ConsoleInput(HANDLE console) : console_(console) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) {
      return traits_type::to_int_type(*gptr());
    }
    DWORD read = 0;
    if (ReadFile(console_, buffer_, sizeof buffer_, &read, nullptr) == 0 || read == 0) {
      return traits_type::eof();
    }
    char* end = std::find(buffer_, buffer_ + read, kCtrlZ);
    if (end == buffer_) {
      return traits_type::eof();
    }
    // CR LF to LF, in place.
    char* out = buffer_;
    for (char* in = buffer_; in < end; ++in) {
      if (!(*in == '\r' && in + 1 < end && in[1] == '\n')) {
        *out++ = *in;
      }
    }
    setg(buffer_, buffer_, out);
    return traits_type::to_int_type(*gptr());
  }

 private:
  HANDLE console_;
  char buffer_[4096] = {};
};

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

struct ConsoleInputSetup {
  ConsoleInputSetup() {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (isConsole(in)) {
      static ConsoleInput input(in);
      std::cin.rdbuf(&input);
    }
  }
};

const ConsoleInputSetup setup;

}  // namespace
