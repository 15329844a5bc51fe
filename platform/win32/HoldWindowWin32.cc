// phus.exe started from Explorer has a console window of its own, which
// closes the moment the program ends: the person would never read the last
// lines. So a process alone on its console waits for Enter before it ends,
// after a normal end and after a fatal error alike (Ctrl-C and the window's
// close button end it at once). Started from cmd or PowerShell, it shares the
// console and ends as it always does. Linked into phus.exe alone, as an
// object of its own (see platform/CMakeLists.txt), since nothing calls into
// it; the notice goes to the console itself, never into the log.
#include <cstdlib>

#include "platform/win32/ConsoleTextWin32.h"

namespace {

void holdWindow() { platform::win32::waitForEnter("\n(Tryk Enter for at lukke vinduet.)\n"); }

struct HoldWindow {
  HoldWindow() {
    if (platform::win32::consoleIsItsOwn()) {
      std::atexit(holdWindow);
    }
  }
};

const HoldWindow hold;

}  // namespace
