// What every Windows program of ours does before main(): the C runtime's
// standard output made byte-exact, and a console made to show the program's
// text. Linked into each executable as an object of its own (see
// platform/CMakeLists.txt), since nothing calls into it; phus-sim's
// executables link it as well, so that their logs are the same bytes.
//
// - The runtime's text mode turns each line feed into CR LF. The log is the
//   program's product and must be the same bytes on every platform, so that
//   one checker and one set of expectations hold everywhere; standard output
//   is switched to binary mode, and standard error too, so that the messages
//   end their lines as the log does. A Windows console starts a new line on a
//   bare line feed, so a person sees no difference. Standard input stays in text
//   mode: a person's Enter still reads as one line feed.
//
// - The program's text is single-byte, with the o-slash as 0xF8, and a
//   Windows program writes exactly that everywhere. A console shows bytes in
//   its own output code page, typically an OEM one where 0xF8 is a degree
//   sign, so while this process runs the console's output code page is
//   Windows-1252, where 0xF8 is the o-slash. (UTF-8 would not do: the C
//   runtime writes an unbuffered stream to a console in pieces that may split
//   a character's two bytes.) The code page is put back when the process
//   exits normally, calls exit(), or is ended by Ctrl-C or the console
//   closing; a process terminated from outside cannot put it back.
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <io.h>

#include "platform/win32/WinApi.h"

namespace {

// Windows-1252: the program's single-byte text, 0xF8 the o-slash.
constexpr UINT kProgramCodePage = 1252;

UINT savedOutputCodePage = 0;  // 0: the console's code page was not changed

void restoreCodePage() {
  if (savedOutputCodePage != 0) {
    SetConsoleOutputCP(savedOutputCodePage);
  }
}

BOOL WINAPI restoreOnConsoleEvent(DWORD /*event*/) {
  restoreCodePage();
  return FALSE;  // the default handling (ending the process) goes on
}

// As platform::stdoutIsTerminal(), asked here itself: the simulator's
// executables link this object too, with a platform of their own.
bool stdoutIsConsole() {
  DWORD mode = 0;
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  return out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) != 0;
}

struct Startup {
  Startup() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (!stdoutIsConsole()) {
      return;
    }
    const UINT current = GetConsoleOutputCP();
    if (current != kProgramCodePage && SetConsoleOutputCP(kProgramCodePage) != 0) {
      savedOutputCodePage = current;
      std::atexit(restoreCodePage);
      SetConsoleCtrlHandler(restoreOnConsoleEvent, TRUE);
    }
  }
};

const Startup startup;

}  // namespace
