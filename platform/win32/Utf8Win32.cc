/*
 * Converts text between UTF-8 and wide characters, asking the system first for the length and then
 * to fill a string of it.
 */
#include "platform/win32/Utf8Win32.h"

#include "platform/win32/WinApi.h"

namespace platform::win32 {

std::string utf8Of(std::wstring_view wide) {
  // The system call rejects a length of zero.
  if (wide.empty()) {
    return {};
  }
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    (void)WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), n, nullptr, nullptr);
  }
  return text;
}

std::wstring wideOf(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  // The given length covers no terminator, so n counts none: two bytes of "é" give 1. A failed
  // call gives an empty string.
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    (void)MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), n);
  }
  return wide;
}

}  // namespace platform::win32
