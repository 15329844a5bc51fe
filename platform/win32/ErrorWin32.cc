/*
 * Turns the calling thread's last Win32 error into one line of text that starts with the failing
 * step.
 */
#include <string>

#include "platform/win32/WinApi.h"

namespace platform::win32 {

std::string lastErrorText(const char* step) {
  // Read before anything else, since the calls below can overwrite the thread's last error.
  const DWORD code = GetLastError();
  char* message = nullptr;
  // The system allocates the text; LocalFree gives it back.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&message), 0, nullptr);
  std::string text = std::string(step) + ": ";
  if (length == 0 || message == nullptr) {
    // Without a system text, code 1234 reads "error 1234" after the step.
    text += "error " + std::to_string(code);
  } else {
    text.append(message, length);
    LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
      text.pop_back();
    }
  }
  return text;
}

}  // namespace platform::win32
