// The hand-over to another runner on Windows: the runner as a child with
// this command line and these standard handles, its status ours (see
// sim/host/Host.h).
#include <iostream>
#include <optional>
#include <string>

#include "platform/win32/Utf8Win32.h"
#include "platform/win32/WinApi.h"
#include "sim/host/Host.h"
#include "sim/host/windows/Processes.h"

namespace sim {

using win32::Handle;

namespace {

// The executable `runner` as a child with this command line and these
// standard handles; its status becomes ours.
std::optional<int> handOverToPath(const std::wstring& runner) {
  std::wstring command = win32::firstWord(runner) + win32::argumentsOfThisProcess();
  std::cout.flush();
  win32::Startup startup(GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                         GetStdHandle(STD_ERROR_HANDLE));
  PROCESS_INFORMATION info{};
  // Suspended until it is surely in the job: it starts runs of its own.
  if (startup.start(runner, command, CREATE_SUSPENDED, &info) == FALSE) {
    win32::sayCannotStart(runner);
    return std::nullopt;
  }
  (void)ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  const Handle process(info.hProcess);
  // As after exec on POSIX, Ctrl-C is the house's to handle: it shares our
  // console, stops its play and ends with its own status, which we pass on.
  // Set only now: a child would inherit it.
  (void)SetConsoleCtrlHandler(nullptr, TRUE);
  return static_cast<int>(win32::waitForExit(process.get()));
}

}  // namespace

std::optional<int> handOverTo(const std::string& path, char** /*argv*/) {
  return handOverToPath(platform::win32::wideOf(path));
}

std::optional<int> handOverToRunner(const std::string& house, char** /*argv*/) {
  const std::wstring directory = win32::directoryOf(win32::thisExecutable());
  const std::wstring name = L"\\phus-sim-broken-" + win32::widened(house) + L".exe";
  std::wstring runner = directory + name;
  // Where the runners lie apart from phus-sim (an install's own folder); a
  // ZIP keeps them beside it, and "." would only put "\.\" in a message.
  const std::wstring runnerDir = win32::widened(PHUS_SIM_RUNNER_DIR);
  if (runnerDir != L"." && GetFileAttributesW(runner.c_str()) == INVALID_FILE_ATTRIBUTES) {
    runner = directory + L"\\" + runnerDir + name;
  }
  return handOverToPath(runner);
}

}  // namespace sim
