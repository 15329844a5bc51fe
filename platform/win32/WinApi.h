// Internal to platform/win32 (and the Windows test helpers): the one place
// that includes <windows.h>.
//
// The platform's own headers name a constant INFINITE and the upper layers
// must never see the system's macros, so this header is included only by .cc
// files. The platform's constant is declared before <windows.h> can turn its
// name into a number; then the system's macro, which has the same value, is
// dropped, so platform::INFINITE stands for both in the Win32 sources.
#pragma once

#include <cstdint>

#include "platform/Types.h"

namespace platform::win32::detail {
inline constexpr uint32_t kPlatformInfinite = platform::INFINITE;
}  // namespace platform::win32::detail

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

static_assert(INFINITE == platform::win32::detail::kPlatformInfinite,
              "the platform's timeout means what Win32's means");
#undef INFINITE

namespace platform::win32 {

// "<step>: <the system's message for GetLastError()>", without the trailing
// line break the system appends.
std::string lastErrorText(const char* step);

}  // namespace platform::win32
