// Fibers on Windows are the system's own: CreateFiberEx() makes one with a
// stack the system reserves and grows, SwitchToFiber() saves and restores
// every register the Windows ABI asks to keep (and the floating-point state,
// with FIBER_FLAG_FLOAT_SWITCH), and the thread's own context becomes a fiber
// with ConvertThreadToFiber() before the first switch.
#include <cstdio>
#include <cstdlib>
#include <memory>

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

// A fiber's own state on Windows.
struct Fiber::Context {
  void* fiber = nullptr;   // the system's fiber to switch to
  bool created = false;    // this object created `fiber` and must delete it
  bool converted = false;  // this object turned the thread into a fiber
  Entry entry = nullptr;
  void* argument = nullptr;

  // The system calls a fiber's start routine with its own calling
  // convention (stdcall on 32-bit x86).
  static VOID WINAPI start(LPVOID self) {
    auto* c = static_cast<Context*>(self);
    c->entry(c->argument);
    die("a fiber's entry returned");
  }
};

Fiber::Fiber() : context_(std::make_unique<Context>()) {
  // A thread that is a fiber already (a second scheduler on it) keeps its
  // fiber; it must not be converted twice.
  if (threadFiber != nullptr) {
    context_->fiber = threadFiber;
    return;
  }
  context_->fiber = ConvertThreadToFiberEx(nullptr, FIBER_FLAG_FLOAT_SWITCH);
  if (context_->fiber == nullptr) {
    die("cannot make the thread a fiber");
  }
  threadFiber = context_->fiber;
  context_->converted = true;
}

Fiber::Fiber(size_t stackBytes, Entry entry, void* argument)
    : context_(std::make_unique<Context>()) {
  context_->entry = entry;
  context_->argument = argument;
  // The reservation is the stack's size; the system commits its pages as the
  // fiber uses them, as for a thread's stack.
  context_->fiber =
      CreateFiberEx(0, stackBytes, FIBER_FLAG_FLOAT_SWITCH, &Context::start, context_.get());
  if (context_->fiber == nullptr) {
    die("cannot create a fiber");
  }
  context_->created = true;
}

Fiber::~Fiber() {
  if (context_->created) {
    DeleteFiber(context_->fiber);
  } else if (context_->converted) {
    (void)ConvertFiberToThread();
    threadFiber = nullptr;
  }
}

void Fiber::switchTo(Fiber& from, Fiber& to) {
  (void)from;
  SwitchToFiber(to.context_->fiber);
}

void Fiber::exitTo(Fiber& from, Fiber& to) {
  // The fiber that ends is deleted by its owner later, from another fiber:
  // a running fiber cannot delete itself.
  (void)from;
  SwitchToFiber(to.context_->fiber);
  die("a finished fiber was resumed");
}

}  // namespace sim
