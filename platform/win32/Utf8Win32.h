// Windows only. Our programs hold file names in UTF-8 on every system,
// as a Linux command line gives them; the Windows code turns them into the
// system's wide characters where it hands one to the system, and back where
// the system gives one.
#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// `wide` in UTF-8. A lone surrogate, which no file name of a person's holds,
// becomes U+FFFD.
std::string utf8Of(std::wstring_view wide);

// `text`, UTF-8, in wide characters. Bytes that are not UTF-8 become U+FFFD.
std::wstring wideOf(std::string_view text);

}  // namespace platform::win32
