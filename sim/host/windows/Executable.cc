// This executable's place and the name a replay line gives it, on Windows
// (see sim/host/Host.h). Paths are asked of the system in wide characters
// and held in UTF-8, so that a folder outside the ANSI code page keeps its
// name in a replay line and on the page.
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/Utf8Win32.h"
#include "platform/win32/WinApi.h"
#include "sim/host/Host.h"

namespace sim {
namespace {

// `path` made absolute, without a trailing separator, in lower case: Windows
// names are compared without regard to case. Empty when it cannot be made.
std::string comparable(const std::string& path) {
  const std::wstring wide = platform::win32::wideOf(path);
  std::vector<wchar_t> full(32768);
  const DWORD n =
      GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) {
    return {};
  }
  std::wstring text(full.data(), n);
  while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) {
    text.pop_back();
  }
  for (wchar_t& c : text) {
    c = c == L'/' ? L'\\' : c;
  }
  // The system's own case rules (kernel32's), which know Ł as well as L.
  std::wstring lower(text.size(), L'\0');
  const int mapped =
      LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, text.data(), static_cast<int>(text.size()),
                   lower.data(), static_cast<int>(lower.size()));
  return mapped > 0 ? platform::win32::utf8Of(std::wstring_view(lower.data(), mapped))
                    : std::string();
}

// An entry of PATH that names one directory wherever the person is.
bool absolute(const std::string& path) {
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 &&
                     path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  return drive || path.rfind("\\\\", 0) == 0;
}

}  // namespace

std::string executableDirectory() {
  std::vector<wchar_t> path(32768);
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) {
    return ".";
  }
  const std::string text = platform::win32::utf8Of(std::wstring_view(path.data(), n));
  return text.substr(0, text.find_last_of("\\/"));
}

std::string commandName(const std::string& /*handedOverFrom*/) {
  const std::string directory = executableDirectory();
  const std::string mine = comparable(directory);
  // The system's own call: the C runtime's getenv() is one MSVC warns of.
  std::wstring widePath(32768, L'\0');
  const DWORD n =
      GetEnvironmentVariableW(L"PATH", widePath.data(), static_cast<DWORD>(widePath.size()));
  widePath.resize(n < widePath.size() ? n : 0);
  const std::string path = platform::win32::utf8Of(widePath);
  std::string_view rest = path;
  while (!rest.empty()) {
    const size_t semicolon = rest.find(';');
    const std::string entry(rest.substr(0, semicolon));
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    // A relative entry moves with the person: a replay line does not rely on
    // it.
    if (absolute(entry) && !mine.empty() && comparable(entry) == mine) {
      return "phus-sim";
    }
  }
  return shellWord(directory + "\\phus-sim.exe");
}

std::string shellWord(const std::string& text) {
  // The command prompt splits at blanks and gives these characters meanings
  // of its own; inside double quotes they are plain. A double quote itself
  // cannot be in a Windows file name.
  const bool plain = !text.empty() && text.find_first_of(" \t\"&|<>^%()!;,=") == std::string::npos;
  return plain ? text : "\"" + text + "\"";
}

}  // namespace sim
