#include "platform/win32/WinApi.h"
#include "tests/support/SharedCounter.h"

namespace testsupport {

SharedCounter::SharedCounter(const std::string& path) {
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return;
  }
  // The mapping keeps the file open; the file's own handle is not needed.
  const HANDLE mapping =
      CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, sizeof(int64_t), nullptr);
  CloseHandle(file);
  if (mapping == nullptr) {
    return;
  }
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(int64_t));
  if (view == nullptr) {
    CloseHandle(mapping);
    return;
  }
  mapping_ = mapping;
  value_ = static_cast<volatile int64_t*>(view);
}

SharedCounter::~SharedCounter() {
  if (value_ != nullptr) {
    UnmapViewOfFile(const_cast<int64_t*>(value_));  // NOLINT: the system's signature
    CloseHandle(mapping_);
  }
}

}  // namespace testsupport
