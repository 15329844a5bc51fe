// Fibers in the browser: emscripten's own, which switch by unwinding the
// running fiber's wasm stack into a buffer of its own and rewinding the other
// one's (the program is built with -sASYNCIFY). Each fiber has a C stack for
// what the compiled code keeps in memory and a buffer for what the unwinding
// saves; both come from the heap (see sim/host/Host.h).
#include <emscripten/fiber.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "sim/host/Host.h"

namespace sim {
namespace {

// What an unwound fiber keeps: its calls' locals, as deep as a car thread's
// calls go into the kit and the scheduler. Too small shows as a trap at the
// first switch, never as a wrong run.
constexpr size_t kUnwindBytes = size_t{64} * 1024;

struct WebFiber {
  emscripten_fiber_t fiber{};
  std::unique_ptr<char[]> stack;
  std::unique_ptr<char[]> unwind{new char[kUnwindBytes]};
};

WebFiber* webFiber(void* context) { return static_cast<WebFiber*>(context); }

}  // namespace

Fiber::Fiber() {
  auto* own = new WebFiber;  // NOLINT(cppcoreguidelines-owning-memory): freed by ~Fiber
  emscripten_fiber_init_from_current_context(&own->fiber, own->unwind.get(), kUnwindBytes);
  context_ = own;
}

Fiber::Fiber(size_t stackBytes, Entry entry, void* argument) : entry_(entry), argument_(argument) {
  auto* own = new WebFiber;  // NOLINT(cppcoreguidelines-owning-memory): freed by ~Fiber
  own->stack.reset(new char[stackBytes]);
  stackBottom_ = own->stack.get();
  stackBytes_ = stackBytes;
  emscripten_fiber_init(&own->fiber, &Fiber::start, this, own->stack.get(), stackBytes,
                        own->unwind.get(), kUnwindBytes);
  context_ = own;
}

Fiber::~Fiber() { delete webFiber(context_); }  // NOLINT(cppcoreguidelines-owning-memory)

void Fiber::start(void* self) {
  auto* fiber = static_cast<Fiber*>(self);
  fiber->entry_(fiber->argument_);
  (void)std::fprintf(stderr, "phus-sim: a fiber's entry returned\n");
  std::abort();
}

void Fiber::switchTo(Fiber& from, Fiber& to) {
  emscripten_fiber_swap(&webFiber(from.context_)->fiber, &webFiber(to.context_)->fiber);
}

void Fiber::exitTo(Fiber& from, Fiber& to) {
  emscripten_fiber_swap(&webFiber(from.context_)->fiber, &webFiber(to.context_)->fiber);
  (void)std::fprintf(stderr, "phus-sim: a finished fiber was resumed\n");
  std::abort();
}

}  // namespace sim
