/*
 * Keeps a mutex's name taken by an event whose handle stays open from constructor to destructor;
 * null means failure.
 */
#include "platform/win32/WinApi.h"
#include "tests/kit/BlockedName.h"

namespace testsupport {

BlockedName::BlockedName(const std::string& mutexName) : place_(mutexName) {
  object_ = CreateEventA(nullptr, TRUE, FALSE, mutexName.c_str());
  ok_ = object_ != nullptr;
}

BlockedName::~BlockedName() {
  if (object_ != nullptr) {
    CloseHandle(object_);
  }
}

}  // namespace testsupport
