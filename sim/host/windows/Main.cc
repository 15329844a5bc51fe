// The entry of phus-sim and each phus-sim-broken-NAME on Windows: the command
// line read in the system's wide characters and passed on in UTF-8 to the
// application's entry (sim/app/main.cc). The C runtime's narrow argv is in the
// ANSI code page, which silently turns a file name such as "łódź.svg" into
// "lódz.svg"; UTF-8 holds every name, as it does on Linux.
#include <string>
#include <vector>

#include "sim/host/Host.h"
#include "platform/win32/Utf8Win32.h"

extern "C" int wmain(int argc, wchar_t** wargv) {
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    arguments.push_back(platform::win32::utf8Of(wargv[i]));
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  return sim::applicationMain(argc, argv.data());
}
