// Windows only. Processes as phus-sim starts them: an owner for a handle, the
// job that ends every process phus-sim started when phus-sim ends, and the
// start of a process with chosen standard handles inside that job. Shared by
// the runs' processes (RunProcesses.cc) and the hand-over (Runner.cc).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win32/WinApi.h"

namespace sim::win32 {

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

// `ascii` in wide characters, each byte one.
std::wstring widened(const std::string& ascii);

// For messages, in the code page the rest of phus-sim's text is in.
std::string narrowed(const std::wstring& wide);

// The path of this executable; empty when the system does not say.
std::wstring thisExecutable();

// The directory of `path`; "." when it names none.
std::wstring directoryOf(const std::wstring& path);

// A program's path as the first word of a command line. The C runtime reads
// that word without escapes, and a Windows path cannot hold a quote.
std::wstring firstWord(const std::wstring& path);

// This process's command line after its first word, exactly as the system
// holds it: passed on as it is, it reaches the child as the same arguments,
// with nothing split or joined by quoting them anew.
std::wstring argumentsOfThisProcess();

// Each reads the system's reason first: any later call, the stream's writes
// among them, may reset it.
void sayFailed(const char* step);
void sayCannotStart(const std::wstring& path);

// The job that holds every process phus-sim starts (see Processes.cc); null
// when the system refuses one.
HANDLE runJob();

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

// Writes all of `bytes` to `handle`; false when it fails first.
bool writeHandle(HANDLE handle, std::string_view bytes);

// Waits for `process` to end; its exit status, or kHostProcessFailed when the
// wait fails.
DWORD waitForExit(HANDLE process);

}  // namespace sim::win32
