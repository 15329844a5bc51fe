// The program's runs on Windows, where there is no fork: each is this
// executable started anew with the one argument kRunArgument, its settings
// written to its standard input and its record read from its standard
// output; and the hand-over to another executable as a child process (see
// ProgramRuns.h).
//
// Processes are started by their wide-character paths and command lines, so
// that a directory whose name lies outside the system's ANSI code page does
// not stop them.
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
#include "sim/app/Cli.h"
#include "sim/app/OneRun.h"
#include "sim/host/Host.h"
#include "sim/kernel/Io.h"
#include "sim/run/Records.h"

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

std::wstring widened(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// For messages, in the code page the rest of phus-sim's text is in.
std::string narrowed(const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string text(static_cast<size_t>(std::max(n, 0)), '\0');
  (void)WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), text.data(), n,
                            nullptr, nullptr);
  return text;
}

std::wstring thisExecutable() {
  std::vector<wchar_t> path(32768);
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  return n == 0 || n >= path.size() ? std::wstring() : std::wstring(path.data(), n);
}

std::wstring directoryOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

// A program's path as the first word of a command line. The C runtime reads
// that word without escapes, and a Windows path cannot hold a quote.
std::wstring firstWord(const std::wstring& path) { return L"\"" + path + L"\""; }

// This process's command line after its first word, exactly as the system
// holds it: passed on as it is, it reaches the child as the same arguments,
// with nothing split or joined by quoting them anew.
std::wstring argumentsOfThisProcess() {
  const wchar_t* line = GetCommandLineW();
  if (*line == L'"') {
    for (++line; *line != L'\0' && *line != L'"'; ++line) {
    }
    if (*line == L'"') {
      ++line;
    }
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') {
      ++line;
    }
  }
  return line;
}

// Each reads the system's reason first: any later call, the stream's writes
// among them, may reset it.
void sayFailed(const char* step) {
  const std::string reason = platform::win32::lastErrorText(step);
  std::cerr << "phus-sim: " << reason << "\n";
}

void sayCannotStart(const std::wstring& path) {
  const std::string reason = platform::win32::lastErrorText("CreateProcess");
  std::cerr << "phus-sim: cannot run " << narrowed(path) << ": " << reason << "\n";
}

// The job that holds every process phus-sim starts, so that none outlives
// phus-sim however phus-sim ends (Ctrl-C in a sweep, the console closed,
// killed): the system closes the job's one handle with this process and ends
// what is in it. Kept open for the process's lifetime on purpose. Null when
// the system refuses a job; the runs then work all the same.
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

// What a process is started with: its standard handles and, where the
// system takes it, the job as part of its creation, so that there is no
// moment in which its creator could end and leave it outside the job. (Under
// Wine a process whose creator is killed while creating it hangs half made.)
// Where the system refuses that, the process is put into the job right after.
class Startup {
 public:
  Startup(HANDLE input, HANDLE output, HANDLE error) {
    info_.StartupInfo.cb = sizeof info_;
    info_.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info_.StartupInfo.hStdInput = input;
    info_.StartupInfo.hStdOutput = output;
    info_.StartupInfo.hStdError = error;
    job_ = runJob();
    SIZE_T bytes = 0;
    (void)InitializeProcThreadAttributeList(nullptr, 1, 0, &bytes);
    list_.resize(bytes);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_.data());
    if (job_ == nullptr || list_.empty() ||
        InitializeProcThreadAttributeList(list, 1, 0, &bytes) == FALSE) {
      return;
    }
    initialised_ = true;
    if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job_, sizeof job_,
                                  nullptr, nullptr) != FALSE) {
      info_.lpAttributeList = list;
    }
  }
  ~Startup() {
    if (initialised_) {
      DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_.data()));
    }
  }
  Startup(const Startup&) = delete;
  Startup& operator=(const Startup&) = delete;

  // Starts `path` with `command` (its first word included) and `flags`.
  BOOL start(const std::wstring& path, std::wstring& command, DWORD flags,
             PROCESS_INFORMATION* info) {
    if (info_.lpAttributeList != nullptr &&
        CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE,
                       flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &info_.StartupInfo,
                       info) != FALSE) {
      return TRUE;
    }
    if (CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE, flags, nullptr,
                       nullptr, &info_.StartupInfo, info) == FALSE) {
      return FALSE;
    }
    if (job_ != nullptr) {
      (void)AssignProcessToJobObject(job_, info->hProcess);
    }
    return TRUE;
  }

 private:
  HANDLE job_ = nullptr;
  std::vector<unsigned char> list_;
  bool initialised_ = false;
  STARTUPINFOEXW info_{};
};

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
    sayFailed("CreatePipe");
    return std::nullopt;
  }
  Handle settingsRead(raw[0]);
  Handle settingsWrite(raw[1]);
  if (CreatePipe(&raw[2], &raw[3], &inherit, 0) == FALSE) {
    sayFailed("CreatePipe");
    return std::nullopt;
  }
  Handle recordRead(raw[2]);
  Handle recordWrite(raw[3]);
  (void)SetHandleInformation(settingsWrite.get(), HANDLE_FLAG_INHERIT, 0);
  (void)SetHandleInformation(recordRead.get(), HANDLE_FLAG_INHERIT, 0);

  const std::wstring self = thisExecutable();
  std::wstring command = firstWord(self) + L" " + widened(kRunArgument);
  Startup startup(settingsRead.get(), recordWrite.get(), GetStdHandle(STD_ERROR_HANDLE));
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
    sayCannotStart(self);
    return std::nullopt;
  }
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
  DWORD status = 0;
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
  // Without fork a process cannot start from another's state: each run is a
  // process started afresh from the executable.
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
  if (!readExactly(0, &size, sizeof size)) {
    // Nothing whole came: phus-sim ended before it sent them, and nobody
    // waits for this run.
    std::_Exit(kExitUsage);
  }
  bool whole = size <= (uint64_t{1} << 30U);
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

int handOverToRunner(const std::string& house, char** /*argv*/) {
  // The house's executable runs as a child with this command line and these
  // standard handles, and its status becomes ours.
  const std::wstring directory = directoryOf(thisExecutable());
  const std::wstring name = L"\\phus-sim-broken-" + widened(house) + L".exe";
  std::wstring runner = directory + name;
  // Where the runners lie apart from phus-sim (an install's own folder); a
  // ZIP keeps them beside it, and "." would only put "\.\" in a message.
  const std::wstring runnerDir = widened(PHUS_SIM_RUNNER_DIR);
  if (runnerDir != L"." && GetFileAttributesW(runner.c_str()) == INVALID_FILE_ATTRIBUTES) {
    runner = directory + L"\\" + runnerDir + name;
  }
  std::wstring command = firstWord(runner) + argumentsOfThisProcess();
  std::cout.flush();
  Startup startup(GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                  GetStdHandle(STD_ERROR_HANDLE));
  PROCESS_INFORMATION info{};
  // Suspended until it is surely in the job: it starts runs of its own.
  if (startup.start(runner, command, CREATE_SUSPENDED, &info) == FALSE) {
    sayCannotStart(runner);
    return kExitRunFailed;
  }
  (void)ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  const Handle process(info.hProcess);
  // As after exec on POSIX, Ctrl-C is the house's to handle: it shares our
  // console, stops its play and ends with its own status, which we pass on.
  // Set only now: a child would inherit it.
  (void)SetConsoleCtrlHandler(nullptr, TRUE);
  return static_cast<int>(waitForExit(process.get()));
}

}  // namespace sim
