// The program's runs on Windows, where there is no fork: each is this
// executable started anew with the one argument kRunArgument, its settings
// written to its standard input and its record read from its standard
// output; and the hand-over to another executable as a child process (see
// ProgramRuns.h).
#include <fcntl.h>
#include <io.h>

#include <algorithm>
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
#include "sim/internal/Cli.h"
#include "sim/internal/Io.h"
#include "sim/internal/OneRun.h"
#include "sim/internal/ProgramRuns.h"
#include "sim/internal/Records.h"

namespace sim {
namespace {

// The command line of a run's process; no person types it, and the
// command-line reader refuses it as an unknown option.
constexpr char kRunArgument[] = "--serve-run";

// A handle closed with its owner.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  void reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// One argument as the C runtime of the child splits its command line again:
// quoted, with the backslashes before a quote (and before the closing quote)
// doubled.
std::string quoted(const std::string& argument) {
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
    } else if (c == '"') {
      out.append(2 * backslashes + 1, '\\');
      backslashes = 0;
    } else {
      backslashes = 0;
    }
    out += c;
  }
  out.append(backslashes, '\\');
  return out + "\"";
}

std::string thisExecutable() {
  std::vector<char> path(32768);
  const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
  return n == 0 || n >= path.size() ? std::string() : std::string(path.data(), n);
}

// The system's reason is read first: writing to the stream may reset it.
void sayFailed(const std::string& what, const char* step) {
  const std::string reason = platform::win32::lastErrorText(step);
  std::cerr << "phus-sim: " << what << reason << "\n";
}

void sayCannotStart(const std::string& path) {
  sayFailed("cannot run " + path + ": ", "CreateProcess");
}

// The job that holds every run's process, so that none outlives phus-sim
// however phus-sim ends (Ctrl-C in a sweep, the console closed, killed): the
// system closes the job's one handle with this process and ends what is in
// it. Kept open for the process's lifetime on purpose. Null when the system
// refuses a job; the runs then work all the same.
HANDLE runJob() {
  static const HANDLE job = [] {
    HANDLE made = CreateJobObjectA(nullptr, nullptr);
    if (made != nullptr) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      (void)SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits,
                                    sizeof limits);
    }
    return made;
  }();
  return job;
}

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
    sayFailed("", "CreatePipe");
    return std::nullopt;
  }
  Handle settingsRead(raw[0]);
  Handle settingsWrite(raw[1]);
  if (CreatePipe(&raw[2], &raw[3], &inherit, 0) == FALSE) {
    sayFailed("", "CreatePipe");
    return std::nullopt;
  }
  Handle recordRead(raw[2]);
  Handle recordWrite(raw[3]);
  (void)SetHandleInformation(settingsWrite.get(), HANDLE_FLAG_INHERIT, 0);
  (void)SetHandleInformation(recordRead.get(), HANDLE_FLAG_INHERIT, 0);

  const std::string self = thisExecutable();
  std::string command = quoted(self) + " " + kRunArgument;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = settingsRead.get();
  startup.hStdOutput = recordWrite.get();
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  // A group of its own: Ctrl-C at the console is for phus-sim, which ends
  // its runs itself. Suspended until it is in the job.
  if (CreateProcessA(self.c_str(), command.data(), nullptr, nullptr, TRUE,
                     CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, nullptr, nullptr, &startup,
                     &info) == FALSE) {
    sayCannotStart(self);
    return std::nullopt;
  }
  if (runJob() != nullptr) {
    (void)AssignProcessToJobObject(runJob(), info.hProcess);
  }
  (void)ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  return RunProcess{Handle(info.hProcess), std::move(settingsWrite), std::move(recordRead)};
}

bool writeHandle(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1U << 30U));
    if (WriteFile(handle, bytes.data(), size, &written, nullptr) == FALSE || written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

DWORD waitForExit(HANDLE process) {
  DWORD status = static_cast<DWORD>(kExitRunFailed);
  if (WaitForSingleObject(process, platform::INFINITE) != WAIT_OBJECT_0 ||
      GetExitCodeProcess(process, &status) == FALSE) {
    return static_cast<DWORD>(kExitRunFailed);
  }
  return status;
}

}  // namespace

RunEnd runProgramAlone(const RunConfig& config, RunSink& sink) {
  std::optional<RunProcess> started = startRunProcess();
  if (!started) {
    return {};
  }
  // Its settings are small and it reads them whole before it writes a byte,
  // so writing them all first cannot block on its record.
  const bool sent = writeHandle(started->settings.get(), encodeConfig(config));
  started->settings.reset();
  RunEnd end;
  NoteEnd noting(sink, &end);
  RecordDecoder decoder(noting);
  std::vector<char> chunk(size_t{64} * 1024);
  DWORD n = 0;
  while (sent &&
         ReadFile(started->record.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &n,
                  nullptr) != FALSE &&
         n > 0) {
    decoder.feed(std::string_view(chunk.data(), n));
    if (sink.stopped()) {
      break;
    }
  }
  if (!sent || sink.stopped()) {
    (void)TerminateProcess(started->process.get(), static_cast<UINT>(kExitRunFailed));
  }
  const DWORD status = waitForExit(started->process.get());
  // As a forked child's: the status counts where the record has no end of
  // its own to give, or where the program called exit().
  if (!end.recorded || end.endReason == EndReason::kExitCalled) {
    end.exitCode = static_cast<int>(status);
  }
  return end;
}

struct ProgramRuns::Pool {};

ProgramRuns::ProgramRuns() = default;

ProgramRuns::~ProgramRuns() = default;

RunEnd ProgramRuns::run(const RunConfig& config, RunSink& sink) {
  // Each run is a process started afresh from the executable, as cheap as a
  // pool's would be.
  return runProgramAlone(config, sink);
}

void serveRunIfAsked(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], kRunArgument) != 0) {
    return;
  }
  if (isTerminal(0)) {
    // A person typed it: the settings would be waited for at their console.
    std::cerr << "phus-sim: " << kRunArgument << " is phus-sim's own, not for a person\n";
    std::_Exit(kExitUsage);
  }
  // The settings and the record are bytes, not text.
  (void)_setmode(_fileno(stdin), _O_BINARY);
  (void)_setmode(_fileno(stdout), _O_BINARY);
  uint64_t size = 0;
  std::string body;
  RunConfig config;
  bool whole = readExactly(0, &size, sizeof size) && size <= (uint64_t{1} << 30U);
  if (whole) {
    body.resize(static_cast<size_t>(size));
    whole = readExactly(0, body.data(), body.size()) && decodeConfig(body, &config);
  }
  if (!whole) {
    std::cerr << "phus-sim: " << kRunArgument
              << " is phus-sim's own; its settings did not arrive\n";
    std::_Exit(kExitUsage);
  }
  runInThisProcess(config, runProgram, _fileno(stdout));
}

int handOver(const std::string& path, char** argv) {
  // The house's executable runs as a child with this command line and these
  // standard handles, and its status becomes ours.
  std::cout.flush();
  std::string command = quoted(path);
  for (char** argument = argv + 1; *argument != nullptr; ++argument) {
    command += " " + quoted(*argument);
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                     &startup, &info) == FALSE) {
    sayCannotStart(path);
    return kExitRunFailed;
  }
  CloseHandle(info.hThread);
  const Handle process(info.hProcess);
  return static_cast<int>(waitForExit(process.get()));
}

}  // namespace sim
