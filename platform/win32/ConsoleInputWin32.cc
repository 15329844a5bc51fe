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
// Ctrl-Z (a real console hands it over as a read of nothing; Wine's
// console as the character itself) is an end of input for that one read.
// What was typed before a Ctrl-Z later in a line is kept, as Ctrl-D keeps it
// on Linux. CR LF becomes a line feed, as text mode made it.
//
// The console is read in wide characters, and each letter outside ASCII
// becomes one byte (its byte in Windows-1252, the program's own code page,
// or '?'): a prompt takes one character, and read as bytes at code page
// 65001 the ø a person types would be two, answering two prompts. ASCII
// arrives as the very bytes a narrow read gives.
#include <algorithm>
#include <iostream>
#include <streambuf>

#include "platform/win32/ConsoleTextWin32.h"
#include "platform/win32/WinApi.h"

namespace {

constexpr wchar_t kCtrlZ = L'\x1a';
constexpr UINT kProgramCodePage = 1252;

bool isLeadSurrogate(wchar_t c) { return c >= 0xD800 && c < 0xDC00; }
bool isTrailSurrogate(wchar_t c) { return c >= 0xDC00 && c < 0xE000; }

class ConsoleInput : public std::streambuf {
 public:
  explicit ConsoleInput(HANDLE console) : console_(console) {}

 protected:
  int_type underflow() override {
    while (gptr() == egptr()) {
      DWORD read = 0;
      if (ReadConsoleW(console_, wide_, kSize, &read, nullptr) == 0 || read == 0) {
        return traits_type::eof();
      }
      const wchar_t* end = std::find(wide_, wide_ + read, kCtrlZ);
      if (end == wide_) {
        return traits_type::eof();
      }
      setg(buffer_, buffer_, narrowed(wide_, end));
    }
    return traits_type::to_int_type(*gptr());
  }

 private:
  // [in, end) into buffer_, one byte a letter; returns the end of the bytes.
  char* narrowed(const wchar_t* in, const wchar_t* end) {
    char* out = buffer_;
    for (; in < end; ++in) {
      if (*in == L'\r' && in + 1 < end && in[1] == L'\n') {
        continue;
      }
      if (*in < 0x80) {
        *out++ = static_cast<char>(*in);
        continue;
      }
      // A letter beyond the first plane comes as two units.
      const bool pair = isLeadSurrogate(*in) && in + 1 < end && isTrailSurrogate(in[1]);
      char byte = '?';
      BOOL lost = FALSE;
      if (pair || WideCharToMultiByte(kProgramCodePage, WC_NO_BEST_FIT_CHARS, in, 1, &byte, 1, "?",
                                      &lost) != 1) {
        byte = '?';
      }
      *out++ = byte;
      in += pair ? 1 : 0;
    }
    return out;
  }

  static constexpr DWORD kSize = 4096;
  HANDLE console_;
  wchar_t wide_[kSize] = {};
  char buffer_[kSize] = {};
};

struct ConsoleInputSetup {
  ConsoleInputSetup() {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (platform::win32::isConsole(in)) {
      static ConsoleInput input(in);
      std::cin.rdbuf(&input);
    }
  }
};

const ConsoleInputSetup setup;

}  // namespace
