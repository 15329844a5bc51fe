// A file an output writes (see OutputFile.h).
#include "sim/app/OutputFile.h"

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "sim/host/Host.h"

namespace sim {
namespace {

// "cannot write NAME: REASON", with the system's reason for the last failed
// call; read before anything else can change it.
void sayCannotWrite(const std::string& name) {
  const int error = errno;
  std::cerr << "phus-sim: cannot write " << name << ": "
            << (error != 0 ? std::generic_category().message(error) : "the write failed") << "\n";
}

}  // namespace

bool OutputFile::open() {
  errno = 0;
  file_.open(std::filesystem::path(std::u8string(name_.begin(), name_.end())), std::ios::binary);
  if (!file_) {
    sayCannotWrite(name_);
    return false;
  }
  return true;
}

int OutputFile::write(const std::string& text) {
  file_ << text;
  errno = 0;
  file_.close();
  if (!file_) {
    sayCannotWrite(name_);
    return kExitOutputFailed;
  }
  return kExitClean;
}

}  // namespace sim
