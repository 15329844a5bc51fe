// Captures standard output on Windows: the C runtime's descriptor 1 goes to
// a temporary file, which text() reads through a handle of its own so that
// the writers' file position is never moved.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "platform/Process.h"
#include "platform/win32/WinApi.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Subprocess.h"

namespace testsupport {

LogCapture::LogCapture() {
  std::cout.flush();
  (void)std::fflush(stdout);
  char directory[MAX_PATH];
  char file[MAX_PATH];
  if (GetTempPathA(sizeof directory, directory) == 0 ||
      GetTempFileNameA(directory, "log", 0, file) == 0) {
    std::cerr << platform::win32::lastErrorText("GetTempFileName") << "\n";
    std::abort();
  }
  path_ = file;
  file_ = _open(file, _O_RDWR | _O_BINARY | _O_TRUNC, _S_IREAD | _S_IWRITE);
  if (file_ < 0) {
    std::perror("open capture file");
    std::abort();
  }
  saved_ = _dup(1);
  _dup2(file_, 1);
}

LogCapture::~LogCapture() {
  std::cout.flush();
  (void)std::fflush(stdout);
  _dup2(saved_, 1);
  _close(saved_);
  _close(file_);
  DeleteFileA(path_.c_str());
}

std::string LogCapture::text() const {
  (void)std::fflush(stdout);
  std::ifstream in(path_, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A Windows program writes the single byte wherever its output goes.
std::string oe() { return platform::stdoutTakesUtf8() ? "\xC3\xB8" : "\xF8"; }

}  // namespace testsupport
