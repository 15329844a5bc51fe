// A console for phus.exe as a person's would be, for the console tests under
// Wine (tests/win32/console_test.py). Runs PROGRAM on this process's own
// console and, once it has ended, says on that console how it ended and which
// output code page the console has then:
//   console_host [--code-page N] [--ctrl-z] [--block-name NAME] PROGRAM
//     --code-page N    the console's code pages (input and output) before
//                      PROGRAM starts, as chcp N sets them
//     --ctrl-z         Ctrl-Z and Enter typed ahead, as key presses (Wine
//                      does not pass a Ctrl-Z from its terminal on)
//     --block-name N   an event holds the name N while PROGRAM runs
// Output, after PROGRAM's own: "console_host: status S code page C".
// Ctrl-C at the console is PROGRAM's: this process outlives it to report.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/WinApi.h"

namespace {

void typeKey(HANDLE input, WORD key, wchar_t character, DWORD controls) {
  INPUT_RECORD records[2] = {};
  for (int i = 0; i < 2; ++i) {
    KEY_EVENT_RECORD& event = records[i].Event.KeyEvent;
    records[i].EventType = KEY_EVENT;
    event.bKeyDown = i == 0 ? TRUE : FALSE;
    event.wRepeatCount = 1;
    event.wVirtualKeyCode = key;
    event.uChar.UnicodeChar = character;
    event.dwControlKeyState = controls;
  }
  DWORD written = 0;
  if (WriteConsoleInputW(input, records, 2, &written) == 0 || written != 2) {
    std::fprintf(stderr, "console_host: cannot type ahead\n");
    std::exit(2);
  }
}

BOOL WINAPI outliveCtrlC(DWORD /*event*/) { return TRUE; }

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  HANDLE blocker = nullptr;
  for (; arg + 1 < argc && argv[arg][0] == '-'; ++arg) {
    if (std::strcmp(argv[arg], "--code-page") == 0) {
      // Both of the console's code pages, as chcp sets them.
      const auto page = static_cast<UINT>(std::atoi(argv[++arg]));
      if (SetConsoleOutputCP(page) == 0 || SetConsoleCP(page) == 0) {
        std::fprintf(stderr, "console_host: cannot set the code page\n");
        return 2;
      }
    } else if (std::strcmp(argv[arg], "--ctrl-z") == 0) {
      const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
      typeKey(input, 'Z', L'\x1a', LEFT_CTRL_PRESSED);
      typeKey(input, VK_RETURN, L'\r', 0);
    } else if (std::strcmp(argv[arg], "--block-name") == 0) {
      blocker = CreateEventA(nullptr, TRUE, FALSE, argv[++arg]);
      if (blocker == nullptr) {
        std::fprintf(stderr, "console_host: cannot create the event\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "console_host: unknown option %s\n", argv[arg]);
      return 2;
    }
  }
  if (arg + 1 != argc) {
    std::fprintf(stderr, "usage: console_host [OPTIONS] PROGRAM\n");
    return 2;
  }
  SetConsoleCtrlHandler(outliveCtrlC, TRUE);
  std::string command = std::string("\"") + argv[arg] + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &process) == 0) {
    std::fprintf(stderr, "console_host: cannot start %s\n", argv[arg]);
    return 2;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, platform::INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  if (blocker != nullptr) {
    CloseHandle(blocker);
  }
  std::printf("\nconsole_host: status %lu code page %u\n", static_cast<unsigned long>(status),
              GetConsoleOutputCP());
  std::fflush(stdout);
  return 0;
}
