// A 64-bit number at the start of a file, mapped so that several processes
// read and write the same memory without file-system work per step.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

class SharedCounter {
 public:
  // Maps the first 8 bytes of the existing file `path`; valid() tells
  // whether that worked.
  explicit SharedCounter(const std::string& path);
  ~SharedCounter();
  SharedCounter(const SharedCounter&) = delete;
  SharedCounter& operator=(const SharedCounter&) = delete;

  bool valid() const { return value_ != nullptr; }
  // The shared number; volatile, so that every read and write reaches memory.
  volatile int64_t* value() const { return value_; }

 private:
  volatile int64_t* value_ = nullptr;
  // Windows: the file mapping object; the POSIX side keeps only the mapping.
  [[maybe_unused]] void* mapping_ = nullptr;
};

}  // namespace testsupport
