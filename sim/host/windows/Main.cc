// The entry of phus-sim and each phus-sim-broken-NAME on Windows: the command
// line read in the system's wide characters and passed on in UTF-8 to the
// application's entry (sim/app/main.cc). The C runtime's narrow argv is in the
// ANSI code page, which silently turns a file name such as "łódź.svg" into
// "lódz.svg"; UTF-8 holds every name, as it does on Linux.
//
// Double-clicked in Explorer, phus-sim.exe gets no options and a console
// window of its own, which would close the moment the usage is shown: it
// says how to run it with options and waits for Enter.
#include <string>
#include <vector>

#include "platform/win32/ConsoleTextWin32.h"
#include "platform/win32/Utf8Win32.h"
#include "sim/host/Host.h"

namespace {

constexpr const char* kFromExplorer =
    "\nphus-sim.exe runs from a command prompt, with options. Double-click\n"
    "Kommandoprompt.cmd in this folder and type, for example:\n"
    "    phus-sim.exe --seed 30 --play --speed 60\n"
    "README.txt tells more.\n"
    "(Press Enter to close this window.)\n";

}  // namespace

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
  const bool fromExplorer = argc == 1 && platform::win32::consoleIsItsOwn();
  const int status = sim::applicationMain(argc, argv.data());
  if (fromExplorer) {
    platform::win32::waitForEnter(kFromExplorer);
  }
  return status;
}
