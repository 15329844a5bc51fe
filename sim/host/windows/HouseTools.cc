// What a house of one's own is built with on Windows: nothing, since
// phus-sim.exe builds no house (see sim/host/Host.h). A student on Windows
// checks a house in the source tree instead, with the CMake option
// PHUS_HOUSE_FILE (see parking/CMakeLists.txt). The environment is the
// system's own, in wide characters.
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/Utf8Win32.h"
#include "platform/win32/WinApi.h"
#include "sim/host/Host.h"

namespace sim {

bool buildsHouses(std::string* why) {
  *why =
      "--house is not available on Windows: check your own house with the Linux build in WSL"
      " (README.txt, \"Your own house\"), or configure the source tree with"
      " -DPHUS_HOUSE_FILE=FILE and build and run its phus-sim";
  return false;
}

std::string_view houseHelpHere() {
  return "not on Windows: phus-sim.exe builds no house. Check your own\n"
         "version of parking/PHus.cc with the Linux build of phus in\n"
         "WSL, where phus-sim --house FILE builds and runs it\n"
         "(README.txt, \"Your own house\")";
}

std::optional<std::string> environmentValue(const char* name) {
  const std::wstring wideName = platform::win32::wideOf(name);
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) {
    return std::nullopt;
  }
  std::wstring value(size, L'\0');
  const DWORD n = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  value.resize(n < size ? n : 0);
  return platform::win32::utf8Of(value);
}

bool setEnvironment(const char* name, const std::string& value) {
  return SetEnvironmentVariableW(platform::win32::wideOf(name).c_str(),
                                 platform::win32::wideOf(value).c_str()) != FALSE;
}

}  // namespace sim
