// A file an output writes (see OutputFile.h).
#include "sim/app/OutputFile.h"

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "sim/app/ExitStatus.h"
#include "sim/host/Host.h"

namespace sim {

void sayCannotWrite(const std::string& name) {
  const int error = errno;
  std::cerr << "phus-sim: cannot write " << name << ": "
            << (error != 0 ? std::generic_category().message(error) : "the write failed") << "\n";
}

int closeOutput(const std::string& name, std::ofstream& file) {
  errno = 0;
  file.close();
  if (!file) {
    sayCannotWrite(name);
    return kExitOutputFailed;
  }
  return kExitClean;
}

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
  return closeOutput(name_, file_);
}

}  // namespace sim
