/*
 * Turns the program's bytes into wide characters, writes them to a console, and can hold a console
 * open until Enter. consoleTextOf() walks the bytes; at each one outside ASCII, utf8Length()
 * decides whether a whole sequence or a single byte goes through appendWide(). writeConsole()
 * converts its whole input before the first write. No state is kept between calls, so a UTF-8
 * sequence must arrive whole in one call to be read as one.
 */
#include "platform/win32/ConsoleTextWin32.h"

#include <string>
#include <string_view>

namespace platform::win32 {
namespace {

constexpr UINT kProgramCodePage = 1252;

// The length of the UTF-8 sequence at `text` (of `size` bytes), or 0 when
// none begins there.
size_t utf8Length(const unsigned char* text, size_t size) {
  const unsigned char lead = text[0];
  // The top bits of the lead give the length: 0xC3 >> 5 is 6, so two bytes. 0xF8 matches no
  // pattern and gives 0, as does a stray continuation byte such as 0x80.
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
  // The first call only measures; where it gives 0, nothing is appended.
  const int n = MultiByteToWideChar(codePage, 0, text, static_cast<int>(size), nullptr, 0);
  if (n > 0) {
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(n));
    (void)MultiByteToWideChar(codePage, 0, text, static_cast<int>(size), &out[at], n);
  }
}

}  // namespace

std::wstring consoleTextOf(std::string_view bytes) {
  const char* text = bytes.data();
  const size_t size = bytes.size();
  std::wstring out;
  // Enough for the result: even a four-byte sequence becomes only two UTF-16 units.
  out.reserve(size);
  const auto* units = reinterpret_cast<const unsigned char*>(text);  // NOLINT
  size_t i = 0;
  while (i < size) {
    if (units[i] < 0x80) {
      out += static_cast<wchar_t>(units[i]);
      ++i;
    } else if (const size_t length = utf8Length(units + i, size - i); length > 0) {
      appendWide(out, CP_UTF8, text + i, length);
      i += length;
    } else {
      // Only one byte is used up, so the next is tried afresh as a possible lead.
      appendWide(out, kProgramCodePage, text + i, 1);
      ++i;
    }
  }
  return out;
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool writeConsole(HANDLE console, std::string_view bytes) {
  const std::wstring wide = consoleTextOf(bytes);
  const wchar_t* at = wide.data();
  size_t left = wide.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD piece = left < 16384 ? static_cast<DWORD>(left) : DWORD{16384};
    if (WriteConsoleW(console, at, piece, &written, nullptr) == 0 || written == 0) {
      return false;
    }
    // The console may take less than the piece offered, so go on from what it took.
    at += written;
    left -= written;
  }
  return true;
}

bool consoleIsItsOwn() {
  // With more than two processes the call returns their number, not 2, so only 1 means alone; a
  // failure returns 0.
  DWORD processes[2] = {};
  return GetConsoleProcessList(processes, 2) == 1;
}

void waitForEnter(std::string_view notice) {
  // The console's own handles: standard input and output may be redirected.
  const HANDLE output =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  const HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (output != INVALID_HANDLE_VALUE && input != INVALID_HANDLE_VALUE) {
    (void)writeConsole(output, notice);
    // A line at a time, as the console gives it once Enter is pressed.
    wchar_t line[256];
    DWORD read = 0;
    // A line longer than the buffer comes in several reads, and only the last ends in the line
    // feed. Testing read > 0 first keeps line[read - 1] inside the buffer.
    while (ReadConsoleW(input, line, 256, &read, nullptr) != 0 && read > 0 &&
           line[read - 1] != L'\n') {
    }
  }
  if (output != INVALID_HANDLE_VALUE) {
    CloseHandle(output);
  }
  if (input != INVALID_HANDLE_VALUE) {
    CloseHandle(input);
  }
}

}  // namespace platform::win32
