// Standard output and standard error written to a Windows console through
// its wide interface, so that every letter shows as itself at whatever code
// page the console is: a replay line with a folder such as "Øvelser" in it
// shows, and pastes back into cmd, as the folder is named. Linked into each
// executable with the start-up object (see platform/CMakeLists.txt), since
// nothing calls into it. A file or a pipe gets the bytes unchanged.
//
// The bytes are read as the program means them: UTF-8 where they are UTF-8
// (the simulator's names of files and folders), and every other byte in
// Windows-1252, the program's own single-byte text, whose o-slash 0xF8 can
// be no part of UTF-8. So the program's log shows the very characters its
// bytes show at code page 1252.
//
// Each insertion is one write to the console, under a lock, as the C stream
// beneath std::cout made it: the car threads' lines come out whole.
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include "platform/win32/WinApi.h"

namespace {

constexpr UINT kProgramCodePage = 1252;

// The length of the UTF-8 sequence at `text` (of `size` bytes), or 0 when
// none begins there.
size_t utf8Length(const unsigned char* text, size_t size) {
  const unsigned char lead = text[0];
  const size_t length = (lead >> 5U) == 6 ? 2 : (lead >> 4U) == 14 ? 3 : (lead >> 3U) == 30 ? 4 : 0;
  if (length == 0 || length > size) {
    return 0;
  }
  for (size_t k = 1; k < length; ++k) {
    if ((text[k] >> 6U) != 2) {
      return 0;
    }
  }
  // Overlong forms and surrogates are no UTF-8.
  if ((length == 2 && lead < 0xC2) || (length == 3 && lead == 0xE0 && text[1] < 0xA0) ||
      (length == 3 && lead == 0xED && text[1] >= 0xA0) ||
      (length == 4 && lead == 0xF0 && text[1] < 0x90) || (length == 4 && lead > 0xF4) ||
      (length == 4 && lead == 0xF4 && text[1] >= 0x90)) {
    return 0;
  }
  return length;
}

void appendWide(std::wstring& out, UINT codePage, const char* text, size_t size) {
  const int n = MultiByteToWideChar(codePage, 0, text, static_cast<int>(size), nullptr, 0);
  if (n > 0) {
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(n));
    (void)MultiByteToWideChar(codePage, 0, text, static_cast<int>(size), &out[at], n);
  }
}

std::wstring wideOfBytes(const char* text, size_t size) {
  std::wstring out;
  out.reserve(size);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);  // NOLINT
  size_t i = 0;
  while (i < size) {
    if (bytes[i] < 0x80) {
      out += static_cast<wchar_t>(bytes[i]);
      ++i;
    } else if (const size_t length = utf8Length(bytes + i, size - i); length > 0) {
      appendWide(out, CP_UTF8, text + i, length);
      i += length;
    } else {
      appendWide(out, kProgramCodePage, text + i, 1);
      ++i;
    }
  }
  return out;
}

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
    const std::wstring wide = wideOfBytes(text, size);
    const std::lock_guard<std::mutex> guard(mutex_);
    const wchar_t* at = wide.data();
    size_t left = wide.size();
    while (left > 0) {
      DWORD written = 0;
      const DWORD piece = left < 16384 ? static_cast<DWORD>(left) : DWORD{16384};
      if (WriteConsoleW(console_, at, piece, &written, nullptr) == 0 || written == 0) {
        return false;
      }
      at += written;
      left -= written;
    }
    return true;
  }

  HANDLE console_;
  std::mutex mutex_;
};

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

struct ConsoleOutputSetup {
  ConsoleOutputSetup() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (isConsole(out)) {
      static ConsoleOutput output(out);
      std::cout.rdbuf(&output);
    }
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (isConsole(error)) {
      static ConsoleOutput output(error);
      std::cerr.rdbuf(&output);
    }
  }
};

const ConsoleOutputSetup setup;

}  // namespace
