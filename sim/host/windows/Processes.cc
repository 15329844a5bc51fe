// Processes as phus-sim starts them on Windows (see Processes.h).
#include "sim/host/windows/Processes.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/host/Host.h"

namespace sim::win32 {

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
    return static_cast<DWORD>(kHostProcessFailed);
  }
  return status;
}

}  // namespace sim::win32
