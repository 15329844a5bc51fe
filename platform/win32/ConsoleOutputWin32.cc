// Standard output and standard error of our programs written to a Windows
// console through its wide interface (platform/win32/ConsoleTextWin32.h),
// while a file or a pipe gets the bytes unchanged. Linked into each
// executable with the start-up object (see platform/CMakeLists.txt), since
// nothing calls into it.
//
// Each insertion is one write to the console, under a lock, as the C stream
// beneath std::cout made it: the car threads' lines come out whole.
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string_view>

#include "platform/win32/ConsoleTextWin32.h"
#include "platform/win32/WinApi.h"

namespace {

class ConsoleOutput : public std::streambuf {
 public:
  explicit ConsoleOutput(HANDLE console) : console_(console) {}

 protected:
  std::streamsize xsputn(const char* text, std::streamsize size) override {
    return write(text, static_cast<size_t>(size)) ? size : 0;
  }

  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return traits_type::not_eof(c);
    }
    const char byte = traits_type::to_char_type(c);
    return write(&byte, 1) ? c : traits_type::eof();
  }

 private:
  bool write(const char* text, size_t size) {
    const std::lock_guard<std::mutex> guard(mutex_);
    return platform::win32::writeConsole(console_, std::string_view(text, size));
  }

  HANDLE console_;
  std::mutex mutex_;
};

struct ConsoleOutputSetup {
  ConsoleOutputSetup() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (platform::win32::isConsole(out)) {
      static ConsoleOutput output(out);
      std::cout.rdbuf(&output);
    }
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (platform::win32::isConsole(error)) {
      static ConsoleOutput output(error);
      std::cerr.rdbuf(&output);
    }
  }
};

const ConsoleOutputSetup setup;

}  // namespace
