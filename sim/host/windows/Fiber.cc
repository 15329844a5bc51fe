// Fibers on Windows are the system's own: CreateFiberEx() makes one with a
// stack the system reserves and grows, SwitchToFiber() saves and restores
// every register the Windows ABI asks to keep (and the floating-point state,
// with FIBER_FLAG_FLOAT_SWITCH), and the thread's own context becomes a fiber
// with ConvertThreadToFiber() before the first switch.
//
// The fields of Fiber are used thus: context_ is the system's fiber to switch
// to; mapping_ is the fiber this object created and must delete; for the
// thread's own context, stackPointer_ is set when this object turned the
// thread into a fiber and must turn it back.
#include <cstdio>
#include <cstdlib>

#include "platform/win32/WinApi.h"
#include "sim/host/Host.h"

namespace sim {
namespace {

// The fiber this thread was turned into by a Fiber that still exists. Kept
// here rather than asked of the system: GetCurrentFiber() reads the thread's
// block in a way that GCC's -Warray-bounds takes for an overrun.
thread_local void* threadFiber = nullptr;

[[noreturn]] void die(const char* what) {
  (void)std::fprintf(stderr, "phus-sim: %s (error %lu)\n", what,
                     static_cast<unsigned long>(GetLastError()));
  std::abort();
}

}  // namespace

// The system calls a fiber's start routine with its own calling convention
// (stdcall on 32-bit x86), which a member function of our own cannot be
// declared with in a header that does not see <windows.h>.
struct FiberHostStart {
  static VOID WINAPI run(LPVOID self) { Fiber::start(self); }
};

Fiber::Fiber() {
  // A thread that is a fiber already (a second scheduler on it) keeps its
  // fiber; it must not be converted twice.
  if (threadFiber != nullptr) {
    context_ = threadFiber;
    return;
  }
  context_ = ConvertThreadToFiberEx(nullptr, FIBER_FLAG_FLOAT_SWITCH);
  if (context_ == nullptr) {
    die("cannot make the thread a fiber");
  }
  threadFiber = context_;
  stackPointer_ = context_;
}

Fiber::Fiber(size_t stackBytes, Entry entry, void* argument) : entry_(entry), argument_(argument) {
  // The reservation is the stack's size; the system commits its pages as the
  // fiber uses them, as for a thread's stack.
  mapping_ = CreateFiberEx(0, stackBytes, FIBER_FLAG_FLOAT_SWITCH, FiberHostStart::run, this);
  if (mapping_ == nullptr) {
    die("cannot create a fiber");
  }
  context_ = mapping_;
  stackBytes_ = stackBytes;
}

Fiber::~Fiber() {
  if (mapping_ != nullptr) {
    DeleteFiber(mapping_);
  } else if (stackPointer_ != nullptr) {
    (void)ConvertFiberToThread();
    threadFiber = nullptr;
  }
}

void Fiber::start(void* self) {
  auto* fiber = static_cast<Fiber*>(self);
  fiber->entry_(fiber->argument_);
  die("a fiber's entry returned");
}

void Fiber::switchTo(Fiber& from, Fiber& to) {
  (void)from;
  SwitchToFiber(to.context_);
}

void Fiber::exitTo(Fiber& from, Fiber& to) {
  // The fiber that ends is deleted by its owner later, from another fiber:
  // a running fiber cannot delete itself.
  (void)from;
  SwitchToFiber(to.context_);
  die("a finished fiber was resumed");
}

}  // namespace sim
