// The program's runs on Windows, where there is no fork: each is this
// executable started anew with the one argument kRunArgument, its settings
// written to its standard input and its record read from its standard output
// (see sim/host/Host.h).
//
// Processes are started by their wide-character paths and command lines, so
// that a directory whose name lies outside the system's ANSI code page does
// not stop them.
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win32/WinApi.h"
#include "sim/host/Frame.h"
#include "sim/host/Host.h"
#include "sim/host/windows/Processes.h"

namespace sim {
namespace {

using win32::Handle;

// The command line of a run's process; no person types it, and the
// command-line reader refuses it as an unknown option.
constexpr char kRunArgument[] = "--serve-run";

// A started process with the ends of its two pipes that stay with us.
struct RunProcess {
  Handle process;
  Handle settings;  // its standard input
  Handle record;    // its standard output
};

std::optional<RunProcess> startRunProcess() {
  // A started process inherits every inheritable handle open at that moment,
  // so another job's run would hold this run's pipe ends and our read would
  // wait for that process as well. A run makes its pipes, starts its process
  // and closes the process's ends before another may start one.
  static std::mutex starting;
  const std::lock_guard<std::mutex> lock(starting);
  SECURITY_ATTRIBUTES inherit{};
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  HANDLE raw[4] = {};
  if (CreatePipe(&raw[0], &raw[1], &inherit, 0) == FALSE) {
    win32::sayFailed("CreatePipe");
    return std::nullopt;
  }
  Handle settingsRead(raw[0]);
  Handle settingsWrite(raw[1]);
  if (CreatePipe(&raw[2], &raw[3], &inherit, 0) == FALSE) {
    win32::sayFailed("CreatePipe");
    return std::nullopt;
  }
  Handle recordRead(raw[2]);
  Handle recordWrite(raw[3]);
  (void)SetHandleInformation(settingsWrite.get(), HANDLE_FLAG_INHERIT, 0);
  (void)SetHandleInformation(recordRead.get(), HANDLE_FLAG_INHERIT, 0);

  const std::wstring self = win32::thisExecutable();
  std::wstring command = win32::firstWord(self) + L" " + win32::widened(kRunArgument);
  win32::Startup startup(settingsRead.get(), recordWrite.get(), GetStdHandle(STD_ERROR_HANDLE));
  PROCESS_INFORMATION info{};
  // A group of its own: Ctrl-C at the console is for phus-sim, which ends its
  // runs itself. A start that fails is tried again a few times: Wine has been
  // seen to fail one start in thousands at many jobs, with an internal error.
  constexpr int kAttempts = 3;
  BOOL started = FALSE;
  for (int attempt = 1; attempt <= kAttempts && started == FALSE; ++attempt) {
    started = startup.start(self, command, CREATE_NEW_PROCESS_GROUP, &info);
    if (started == FALSE && attempt < kAttempts) {
      Sleep(static_cast<DWORD>(20 * attempt));
    }
  }
  if (started == FALSE) {
    win32::sayCannotStart(self);
    return std::nullopt;
  }
  CloseHandle(info.hThread);
  return RunProcess{Handle(info.hProcess), std::move(settingsWrite), std::move(recordRead)};
}

}  // namespace

ProcessEnd runInOwnProcess(std::string_view settings, const RunServer& /*serve*/,
                           const RecordTaker& take) {
  std::optional<RunProcess> started = startRunProcess();
  if (!started) {
    return {};
  }
  // Its settings are small and it reads them whole before it writes a byte,
  // so writing them all first cannot block on its record.
  const bool sent = win32::writeHandle(started->settings.get(), framed(settings));
  started->settings.reset();
  bool wanted = true;
  std::vector<char> chunk(size_t{64} * 1024);
  DWORD n = 0;
  while (sent && wanted &&
         ReadFile(started->record.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &n,
                  nullptr) != FALSE &&
         n > 0) {
    wanted = take(std::string_view(chunk.data(), n));
  }
  if (!sent || !wanted) {
    (void)TerminateProcess(started->process.get(), static_cast<UINT>(kHostProcessFailed));
  }
  ProcessEnd end;
  end.started = true;
  end.exited = true;
  end.exitStatus = static_cast<int>(win32::waitForExit(started->process.get()));
  return end;
}

void serveRunIfAsked(int argc, char** argv, const RunServer& serve) {
  if (argc != 2 || std::strcmp(argv[1], kRunArgument) != 0) {
    return;
  }
  if (isTerminal(0)) {
    // A person typed it: the settings would be waited for at their console.
    std::cerr << "phus-sim: " << kRunArgument << " is phus-sim's own, not for a person\n";
    std::_Exit(kHostProcessRefused);
  }
  // The settings and the record are bytes, not text.
  (void)_setmode(_fileno(stdin), _O_BINARY);
  (void)_setmode(_fileno(stdout), _O_BINARY);
  std::string settings;
  const FrameRead read = readFrame(0, &settings);
  if (read == FrameRead::kEnd) {
    // Nothing came: phus-sim ended before it sent them, and nobody waits for
    // this run.
    std::_Exit(kHostProcessRefused);
  }
  if (read == FrameRead::kFrame) {
    serve(settings, _fileno(stdout));  // returns only when they do not read
  }
  std::cerr << "phus-sim: " << kRunArgument << " is phus-sim's own; its settings did not arrive\n";
  std::_Exit(kHostProcessRefused);
}

}  // namespace sim
