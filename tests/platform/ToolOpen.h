// Internal to mutex_tool: how it opens a name. On POSIX a tool may be given a
// directory of its own, so that a test's namespace is private; Windows has one
// namespace per session, so there the directory must be empty.
#pragma once

#include <string>

#include "platform/NamedMutex.h"

namespace mutextool {

// Opens `name` in `directory`, or in the platform's own namespace when
// `directory` is empty.
platform::OpenedMutex openNamed(const std::string& directory, const std::string& name);

}  // namespace mutextool
