// Child processes on Windows: CreateProcess with anonymous pipes. There is no
// fork, so runInChild() runs the test program anew on the current test (see
// Subprocess.h).
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32/Utf8Win32.h"
#include "platform/win32/WinApi.h"
#include "tests/support/Subprocess.h"

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Names the runInChild() call a child was started for: "<test>#<call>".
constexpr const char* kChildVariable = "PHUS_TEST_RUN_IN_CHILD";
// What a child writes just before the body, so that the parent can drop what
// GoogleTest itself wrote first.
constexpr const char* kBodyMarker = "\x01phus-child-body\x01\n";

[[noreturn]] void die(const char* what) {
  std::cerr << platform::win32::lastErrorText(what) << "\n";
  std::abort();
}

// The build machine's paths reach a cross-built test as POSIX paths in UTF-8
// (a checkout may lie in a folder such as "Øvelser"); under Wine the drive Z:
// is the root of that file system. The system takes them in wide characters.
std::string systemPath(const std::string& path) {
  return !path.empty() && path[0] == '/' ? "Z:" + path : path;
}

// One argument as the C runtime's command-line parser reads it back.
void appendQuoted(std::string& line, const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
    line += argument;
    return;
  }
  line += '"';
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');
  line += '"';
}

// This test program's path, in UTF-8.
std::string thisExecutable() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    die("GetModuleFileName");
  }
  return platform::win32::utf8Of(std::wstring_view(path, n));
}

HANDLE inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                      DUPLICATE_SAME_ACCESS) == 0) {
    die("DuplicateHandle");
  }
  return copy;
}

HANDLE osHandle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }  // NOLINT

// Every child inherits every inheritable handle of the moment it starts, so
// the child's ends are made inheritable only while that one child starts, and
// only one child starts at a time; otherwise a child started from another
// thread could keep a sibling's input open.
std::mutex& startMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

const char* const kNullDevice = "NUL";

Child Child::start(const std::vector<std::string>& argv, Console console,
                   const std::string& stdinPath) {
  if (console == Console::kTerminal) {
    std::cerr << "Child::start: Windows has no pseudo-terminal\n";
    std::abort();
  }
  HANDLE inRead = nullptr;
  HANDLE inWrite = nullptr;
  HANDLE outRead = nullptr;
  HANDLE outWrite = nullptr;
  if ((stdinPath.empty() && CreatePipe(&inRead, &inWrite, nullptr, 0) == 0) ||
      CreatePipe(&outRead, &outWrite, nullptr, 0) == 0) {
    die("CreatePipe");
  }
  if (!stdinPath.empty()) {
    inRead = CreateFileW(platform::win32::wideOf(systemPath(stdinPath)).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (inRead == INVALID_HANDLE_VALUE) {
      die("open stdin");
    }
  }
  std::string line;
  for (const std::string& argument : argv) {
    if (!line.empty()) {
      line += ' ';
    }
    appendQuoted(line, &argument == argv.data() ? systemPath(argument) : argument);
  }

  std::wstring wideLine = platform::win32::wideOf(line);
  PROCESS_INFORMATION info{};
  {
    const std::lock_guard<std::mutex> guard(startMutex());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(inRead);
    startup.hStdOutput = inheritable(outWrite);
    startup.hStdError = inheritable(GetStdHandle(STD_ERROR_HANDLE));
    const BOOL started = CreateProcessW(nullptr, wideLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &info);
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    if (started == 0) {
      die(("CreateProcess " + line).c_str());
    }
  }
  CloseHandle(info.hThread);
  CloseHandle(inRead);
  CloseHandle(outWrite);

  Child child;
  child.pid_ = static_cast<pid_t>(info.dwProcessId);
  child.process_ = info.hProcess;
  if (inWrite != nullptr) {
    child.input_ = _open_osfhandle(reinterpret_cast<intptr_t>(inWrite), _O_BINARY);  // NOLINT
  }
  child.output_fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(outRead), _O_BINARY);  // NOLINT
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_),
      process_(other.process_),
      input_(other.input_),
      output_fd_(other.output_fd_),
      eof_(other.eof_),
      output_(std::move(other.output_)) {
  other.pid_ = -1;
  other.process_ = nullptr;
  other.input_ = -1;
  other.output_fd_ = -1;
}

Child::~Child() {
  if (process_ != nullptr) {
    TerminateProcess(process_, 137);
    WaitForSingleObject(process_, platform::INFINITE);
    CloseHandle(process_);
  }
  if (input_ >= 0) {
    _close(input_);
  }
  if (output_fd_ >= 0) {
    _close(output_fd_);
  }
}

void Child::send(std::string_view text) {
  while (!text.empty()) {
    const int n = _write(input_, text.data(), static_cast<unsigned>(text.size()));
    if (n <= 0) {
      return;  // the child has gone; the test's checks will tell
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void Child::closeInput() {
  if (input_ >= 0) {
    _close(input_);
    input_ = -1;
  }
}

bool Child::readSome(milliseconds timeout) {
  if (eof_) {
    return false;
  }
  // An anonymous pipe cannot be waited on with a timeout; look at it in short
  // steps until something is there, the writer has gone, or time is up.
  const HANDLE pipe = osHandle(output_fd_);
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    DWORD available = 0;
    if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) == 0) {
      eof_ = true;  // broken: every writer has closed its end
      return false;
    }
    if (available > 0) {
      char buffer[65536];
      DWORD n = 0;
      const DWORD wanted = available < sizeof buffer ? available : DWORD{sizeof buffer};
      if (ReadFile(pipe, buffer, wanted, &n, nullptr) == 0 || n == 0) {
        eof_ = true;
        return false;
      }
      output_.append(buffer, n);
      return true;
    }
    if (Clock::now() >= deadline) {
      return true;
    }
    Sleep(1);
  }
}

int Child::finish(milliseconds timeout) {
  const auto deadline = Clock::now() + scaled(timeout);
  while (!eof_) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      break;
    }
    readSome(left);
  }
  if (process_ == nullptr) {
    return -1;
  }
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  const DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
  int status = -1;
  if (WaitForSingleObject(process_, wait) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    status = static_cast<int>(code);
  } else {
    TerminateProcess(process_, 137);
    WaitForSingleObject(process_, platform::INFINITE);
  }
  CloseHandle(process_);
  process_ = nullptr;
  pid_ = -1;
  return status;
}

void Child::kill(int signal) {
  if (process_ != nullptr) {
    TerminateProcess(process_, static_cast<UINT>(128 + signal));
  }
}

void Child::terminate() { kill(9); }

ChildResult runInChild(const std::function<void()>& body, milliseconds timeout) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) {
    std::cerr << "runInChild: called outside a test\n";
    std::abort();
  }
  // Counts this test's calls, in the parent and in the child alike.
  static const ::testing::TestInfo* countedTest = nullptr;
  static int call = 0;
  if (countedTest != test) {
    countedTest = test;
    call = 0;
  }
  const std::string testName = std::string(test->test_suite_name()) + "." + test->name();
  const std::string key = testName + "#" + std::to_string(call++);

  char wanted[512] = {};
  const DWORD length = GetEnvironmentVariableA(kChildVariable, wanted, sizeof wanted);
  if (length > 0 && length < sizeof wanted) {
    if (key != wanted) {
      return {};  // a call before the one this child is for
    }
    std::cout.flush();
    std::fputs(kBodyMarker, stdout);
    std::fflush(stdout);
    body();
    std::cout.flush();
    std::fflush(stdout);
    std::_Exit(0);
  }

  const std::string self = thisExecutable();
  // The variable reaches the child through the environment it inherits.
  Child child = [&] {
    SetEnvironmentVariableA(kChildVariable, key.c_str());
    Child started = Child::start({self, "--gtest_filter=" + testName});
    SetEnvironmentVariableA(kChildVariable, nullptr);
    return started;
  }();
  child.closeInput();
  ChildResult result;
  result.status = child.finish(timeout);
  const size_t marker = child.output().find(kBodyMarker);
  result.output = marker == std::string::npos
                      ? child.output()
                      : child.output().substr(marker + std::char_traits<char>::length(kBodyMarker));
  return result;
}

std::string executableDirectory() {
  const std::string full = thisExecutable();
  return full.substr(0, full.find_last_of("\\/"));
}

}  // namespace testsupport
