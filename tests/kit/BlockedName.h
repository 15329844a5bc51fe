// Occupies the place of a named mutex with something that is not a mutex of
// ours, so that opening that name must fail; gives the place back when
// destroyed. POSIX: a fifo where the mutex's file would go. Windows: an event
// of that name, which CreateMutex cannot open as a mutex.
#pragma once

#include <string>

namespace testsupport {

class BlockedName {
 public:
  explicit BlockedName(const std::string& mutexName);
  ~BlockedName();
  BlockedName(const BlockedName&) = delete;
  BlockedName& operator=(const BlockedName&) = delete;

  bool ok() const { return ok_; }

 private:
  std::string place_;
  [[maybe_unused]] void* object_ = nullptr;  // used by the Windows side only
  bool ok_ = false;
};

}  // namespace testsupport
