// phus-logcheck on Windows. The arguments are read in wide characters and
// held in UTF-8, and a file is opened by its wide name: read narrow, a name
// with a letter outside the ANSI code page (Łódź, 東京) arrives with question
// marks and cannot be opened. Standard input is read as bytes, as a file is:
// text mode would drop a carriage return and end at the first Ctrl-Z.
// Double-clicked in Explorer, with no log named and a console window of its
// own, it would wait silently for standard input: it says how to use it and
// waits for Enter instead.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "checker/CommandLine.h"
#include "platform/win32/ConsoleTextWin32.h"
#include "platform/win32/Utf8Win32.h"

namespace logcheck {

std::FILE* openForReading(const std::string& name) {
  return _wfopen(platform::win32::wideOf(name).c_str(), L"rb");  // NOLINT
}

}  // namespace logcheck

extern "C" int wmain(int argc, wchar_t** wargv) {
  _setmode(_fileno(stdin), _O_BINARY);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.push_back(platform::win32::utf8Of(wargv[i]));
  }
  if (arguments.empty() && platform::win32::consoleIsItsOwn()) {
    platform::win32::waitForEnter(
        "phus-logcheck.exe checks a log of phus.exe, from a command prompt. Double-click\n"
        "Kommandoprompt.cmd in this folder and type:\n"
        "    phus.exe > log.txt\n"
        "    phus-logcheck.exe log.txt\n"
        "README.txt tells more.\n"
        "(Press Enter to close this window.)\n");
    return 2;
  }
  return logcheck::runCommandLine(arguments);
}
