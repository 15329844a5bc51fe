// phus-logcheck on Windows. The arguments are read in wide characters and
// held in UTF-8, and a file is opened by its wide name: read narrow, a name
// with a letter outside the ANSI code page (Łódź, 東京) arrives with question
// marks and cannot be opened. Standard input is read as bytes, as a file is:
// text mode would drop a carriage return and end at the first Ctrl-Z.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "checker/CommandLine.h"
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
  return logcheck::runCommandLine(arguments);
}
