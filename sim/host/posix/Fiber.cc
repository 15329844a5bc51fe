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
namespace {

// The fiber a switch comes from, for the resumed side's sanitizer bookkeeping.
thread_local Fiber* switchingFrom = nullptr;

[[noreturn]] void die(const char* what) {
  (void)std::fprintf(stderr, "phus-sim: %s\n", what);
  std::abort();
}

size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

Fiber::Fiber() {
#if defined(PHUS_SIM_TSAN)
  tsanFiber_ = __tsan_get_current_fiber();
#endif
#if !defined(PHUS_SIM_ASM_SWITCH)
  context_ = new ucontext_t;  // NOLINT(cppcoreguidelines-owning-memory)
#endif
}

Fiber::Fiber(size_t stackBytes, Entry entry, void* argument) : entry_(entry), argument_(argument) {
  const size_t page = pageSize();
  const size_t usable = (stackBytes + page - 1) / page * page;
  mappingBytes_ = usable + page;  // one guard page below the stack
  mapping_ = mmap(nullptr, mappingBytes_, PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  if (mapping_ == MAP_FAILED) {
    die("cannot map a fiber stack");
  }
  if (mprotect(mapping_, page, PROT_NONE) != 0) {
    die("cannot protect a fiber stack's guard page");
  }
  auto* bottom = static_cast<char*>(mapping_) + page;
  stackBottom_ = bottom;
  stackBytes_ = usable;
#if defined(PHUS_SIM_ASAN)
  // Heap objects that only a suspended fiber's stack points to are alive.
  __lsan_register_root_region(bottom, usable);
#endif
#if defined(PHUS_SIM_TSAN)
  tsanFiber_ = __tsan_create_fiber(0);
  ownsTsanFiber_ = true;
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
  frame[4] = reinterpret_cast<uint64_t>(this);           // r12
  frame[3] = reinterpret_cast<uint64_t>(&Fiber::start);  // r13
  frame[7] = reinterpret_cast<uint64_t>(&phus_sim_fiber_start);
  stackPointer_ = frame;
#else
  auto* context = new ucontext_t;  // NOLINT(cppcoreguidelines-owning-memory)
  context_ = context;
  getcontext(context);
  context->uc_stack.ss_sp = bottom;
  context->uc_stack.ss_size = usable;
  context->uc_link = nullptr;
  const auto bits = reinterpret_cast<uintptr_t>(this);
  makecontext(context, reinterpret_cast<void (*)()>(&Fiber::startPortable), 2,
              static_cast<unsigned int>(bits >> 32U), static_cast<unsigned int>(bits));
#endif
}

Fiber::~Fiber() {
#if defined(PHUS_SIM_TSAN)
  if (ownsTsanFiber_) {
    __tsan_destroy_fiber(tsanFiber_);
  }
#endif
  if (mapping_ != nullptr) {
#if defined(PHUS_SIM_ASAN)
    __lsan_unregister_root_region(stackBottom_, stackBytes_);
#endif
    munmap(mapping_, mappingBytes_);
  }
#if !defined(PHUS_SIM_ASM_SWITCH)
  delete static_cast<ucontext_t*>(context_);  // NOLINT(cppcoreguidelines-owning-memory)
#endif
}

void Fiber::finishSwitch(Fiber* from, Fiber* resumed) {
#if defined(PHUS_SIM_ASAN)
  const void* fromBottom = nullptr;
  size_t fromBytes = 0;
  __sanitizer_finish_switch_fiber(resumed == nullptr ? nullptr : resumed->asanFakeStack_,
                                  &fromBottom, &fromBytes);
  // The OS thread's own stack is learnt the first time we leave it.
  if (from != nullptr && from->stackBottom_ == nullptr) {
    from->stackBottom_ = fromBottom;
    from->stackBytes_ = fromBytes;
  }
#else
  (void)from;
  (void)resumed;
#endif
}

// makecontext() passes int arguments only; the fiber travels in two halves.
void Fiber::startPortable(unsigned int high, unsigned int low) {
  const uintptr_t bits = (static_cast<uintptr_t>(high) << 32U) | low;
  start(
      reinterpret_cast<void*>(bits));  // NOLINT(performance-no-int-to-ptr): the fiber's own address
}

void Fiber::start(void* self) {
  auto* fiber = static_cast<Fiber*>(self);
  finishSwitch(switchingFrom, nullptr);
  fiber->entry_(fiber->argument_);
  die("a fiber's entry returned");
}

void Fiber::switchTo(Fiber& from, Fiber& to) {
#if defined(PHUS_SIM_ASAN)
  __sanitizer_start_switch_fiber(&from.asanFakeStack_, to.stackBottom_, to.stackBytes_);
#endif
#if defined(PHUS_SIM_TSAN)
  __tsan_switch_to_fiber(to.tsanFiber_, 0);
#endif
  switchingFrom = &from;
#if defined(PHUS_SIM_ASM_SWITCH)
  phus_sim_switch_context(&from.stackPointer_, to.stackPointer_);
#else
  swapcontext(static_cast<ucontext_t*>(from.context_), static_cast<ucontext_t*>(to.context_));
#endif
  finishSwitch(switchingFrom, &from);
}

void Fiber::exitTo(Fiber& from, Fiber& to) {
#if defined(PHUS_SIM_ASAN)
  // No fake stack to keep: this fiber's frames are dead.
  __sanitizer_start_switch_fiber(nullptr, to.stackBottom_, to.stackBytes_);
#endif
#if defined(PHUS_SIM_TSAN)
  __tsan_switch_to_fiber(to.tsanFiber_, 0);
#endif
  switchingFrom = &from;
#if defined(PHUS_SIM_ASM_SWITCH)
  phus_sim_switch_context(&from.stackPointer_, to.stackPointer_);
#else
  swapcontext(static_cast<ucontext_t*>(from.context_), static_cast<ucontext_t*>(to.context_));
#endif
  die("a finished fiber was resumed");
}

}  // namespace sim
