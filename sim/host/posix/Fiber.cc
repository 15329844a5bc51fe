// Fibers on POSIX: their stacks, the sanitizers' bookkeeping, and the switch
// between them: the system folder's own (FiberSwitch.cc) on x86-64, else
// swapcontext() (see sim/host/Host.h).
#include "sim/host/Host.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PHUS_SIM_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define PHUS_SIM_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PHUS_SIM_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define PHUS_SIM_TSAN 1
#endif

#if defined(PHUS_SIM_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#endif
#if defined(PHUS_SIM_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

// The fast switch where the system's folder has one for this processor
// (its FiberSwitch.cc); swapcontext() elsewhere.
#if defined(PHUS_SIM_HOST_SWITCH) && defined(__x86_64__)
#define PHUS_SIM_ASM_SWITCH 1
#else
#include <ucontext.h>
#endif

#if defined(PHUS_SIM_ASM_SWITCH)
extern "C" {
// Saves the callee-saved registers, the SSE and x87 control words and the
// stack pointer of the running code in *saveStackPointer, then continues the
// code whose stack pointer is `resumeStackPointer`. System V x86-64 ABI: every
// other register is the caller's to save, so nothing else needs keeping.
// NOLINTNEXTLINE(readability-identifier-naming): an assembler symbol
void phus_sim_switch_context(void** saveStackPointer, void* resumeStackPointer);
// Where a new stack's first switch lands: calls r13(r12) and never returns.
// NOLINTNEXTLINE(readability-identifier-naming): an assembler symbol
void phus_sim_fiber_start();
}

#endif

namespace sim {

// A fiber's own state on POSIX. A build without the sanitizers, or with the
// fast switch, never reads the fields that belong to the other case.
struct Fiber::Context {
  void* stackPointer = nullptr;  // saved while suspended (the fast switch)
  void* mapping = nullptr;       // the mapped stack with its guard page
  size_t mappingBytes = 0;
  Entry entry = nullptr;
  void* argument = nullptr;
  // For the sanitizers: the usable stack, and their per-fiber state.
  const void* stackBottom = nullptr;
  size_t stackBytes = 0;
  [[maybe_unused]] void* asanFakeStack = nullptr;
  [[maybe_unused]] void* tsanFiber = nullptr;
  [[maybe_unused]] bool ownsTsanFiber = false;
#if !defined(PHUS_SIM_ASM_SWITCH)
  ucontext_t context{};  // the portable switch's saved registers
#endif

  static void start(void* self);
  static void startPortable(unsigned int high, unsigned int low);
  static void finishSwitch(Context* from, Context* resumed);

  // The fiber a switch comes from, for the resumed side's sanitizer
  // bookkeeping.
  static thread_local Context* switchingFrom;
};

thread_local Fiber::Context* Fiber::Context::switchingFrom = nullptr;

namespace {

[[noreturn]] void die(const char* what) {
  (void)std::fprintf(stderr, "phus-sim: %s\n", what);
  std::abort();
}

size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

Fiber::Fiber() : context_(std::make_unique<Context>()) {
#if defined(PHUS_SIM_TSAN)
  context_->tsanFiber = __tsan_get_current_fiber();
#endif
}

Fiber::Fiber(size_t stackBytes, Entry entry, void* argument)
    : context_(std::make_unique<Context>()) {
  Context& c = *context_;
  c.entry = entry;
  c.argument = argument;
  const size_t page = pageSize();
  const size_t usable = (stackBytes + page - 1) / page * page;
  c.mappingBytes = usable + page;  // one guard page below the stack
  c.mapping = mmap(nullptr, c.mappingBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  if (c.mapping == MAP_FAILED) {
    die("cannot map a fiber stack");
  }
  if (mprotect(c.mapping, page, PROT_NONE) != 0) {
    die("cannot protect a fiber stack's guard page");
  }
  auto* bottom = static_cast<char*>(c.mapping) + page;
  c.stackBottom = bottom;
  c.stackBytes = usable;
#if defined(PHUS_SIM_ASAN)
  // Heap objects that only a suspended fiber's stack points to are alive.
  __lsan_register_root_region(bottom, usable);
#endif
#if defined(PHUS_SIM_TSAN)
  c.tsanFiber = __tsan_create_fiber(0);
  c.ownsTsanFiber = true;
#endif

#if defined(PHUS_SIM_ASM_SWITCH)
  // The frame phus_sim_switch_context pops on the first switch: control
  // words, r15..r12, rbx, rbp, and the return address. After the return the
  // stack pointer is the 16-byte aligned top, as a call expects.
  auto* top = reinterpret_cast<uint64_t*>(bottom + usable);
  uint64_t* frame = top - 8;
  std::memset(frame, 0, 8 * sizeof(uint64_t));
  const uint32_t mxcsr = 0x1F80;  // all exceptions masked, round to nearest
  const uint16_t fpuControl = 0x037F;
  std::memcpy(frame, &mxcsr, sizeof mxcsr);
  std::memcpy(reinterpret_cast<char*>(frame) + 4, &fpuControl, sizeof fpuControl);
  frame[4] = reinterpret_cast<uint64_t>(&c);               // r12
  frame[3] = reinterpret_cast<uint64_t>(&Context::start);  // r13
  frame[7] = reinterpret_cast<uint64_t>(&phus_sim_fiber_start);
  c.stackPointer = frame;
#else
  getcontext(&c.context);
  c.context.uc_stack.ss_sp = bottom;
  c.context.uc_stack.ss_size = usable;
  c.context.uc_link = nullptr;
  const auto bits = reinterpret_cast<uintptr_t>(&c);
  makecontext(&c.context, reinterpret_cast<void (*)()>(&Context::startPortable), 2,
              static_cast<unsigned int>(bits >> 32U), static_cast<unsigned int>(bits));
#endif
}

Fiber::~Fiber() {
  const Context& c = *context_;
#if defined(PHUS_SIM_TSAN)
  if (c.ownsTsanFiber) {
    __tsan_destroy_fiber(c.tsanFiber);
  }
#endif
  if (c.mapping != nullptr) {
#if defined(PHUS_SIM_ASAN)
    __lsan_unregister_root_region(c.stackBottom, c.stackBytes);
#endif
    munmap(c.mapping, c.mappingBytes);
  }
}

void Fiber::Context::finishSwitch(Context* from, Context* resumed) {
#if defined(PHUS_SIM_ASAN)
  const void* fromBottom = nullptr;
  size_t fromBytes = 0;
  __sanitizer_finish_switch_fiber(resumed == nullptr ? nullptr : resumed->asanFakeStack,
                                  &fromBottom, &fromBytes);
  // The OS thread's own stack is learnt the first time we leave it.
  if (from != nullptr && from->stackBottom == nullptr) {
    from->stackBottom = fromBottom;
    from->stackBytes = fromBytes;
  }
#else
  (void)from;
  (void)resumed;
#endif
}

// makecontext() passes int arguments only; the fiber travels in two halves.
void Fiber::Context::startPortable(unsigned int high, unsigned int low) {
  const uintptr_t bits = (static_cast<uintptr_t>(high) << 32U) | low;
  start(
      reinterpret_cast<void*>(bits));  // NOLINT(performance-no-int-to-ptr): the fiber's own address
}

void Fiber::Context::start(void* self) {
  auto* fiber = static_cast<Context*>(self);
  finishSwitch(switchingFrom, nullptr);
  fiber->entry(fiber->argument);
  die("a fiber's entry returned");
}

void Fiber::switchTo(Fiber& from, Fiber& to) {
  Context& f = *from.context_;
  Context& t = *to.context_;
#if defined(PHUS_SIM_ASAN)
  __sanitizer_start_switch_fiber(&f.asanFakeStack, t.stackBottom, t.stackBytes);
#endif
#if defined(PHUS_SIM_TSAN)
  __tsan_switch_to_fiber(t.tsanFiber, 0);
#endif
  Context::switchingFrom = &f;
#if defined(PHUS_SIM_ASM_SWITCH)
  phus_sim_switch_context(&f.stackPointer, t.stackPointer);
#else
  swapcontext(&f.context, &t.context);
#endif
  Context::finishSwitch(Context::switchingFrom, &f);
}

void Fiber::exitTo(Fiber& from, Fiber& to) {
  Context& f = *from.context_;
  Context& t = *to.context_;
#if defined(PHUS_SIM_ASAN)
  // No fake stack to keep: this fiber's frames are dead.
  __sanitizer_start_switch_fiber(nullptr, t.stackBottom, t.stackBytes);
#endif
#if defined(PHUS_SIM_TSAN)
  __tsan_switch_to_fiber(t.tsanFiber, 0);
#endif
  Context::switchingFrom = &f;
#if defined(PHUS_SIM_ASM_SWITCH)
  phus_sim_switch_context(&f.stackPointer, t.stackPointer);
#else
  swapcontext(&f.context, &t.context);
#endif
  die("a finished fiber was resumed");
}

}  // namespace sim
