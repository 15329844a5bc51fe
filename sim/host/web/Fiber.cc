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

}  // namespace

// A fiber's own state in the browser.
struct Fiber::Context {
  emscripten_fiber_t fiber{};
  std::unique_ptr<char[]> stack;
  std::unique_ptr<char[]> unwind{new char[kUnwindBytes]};
  Entry entry = nullptr;
  void* argument = nullptr;

  static void start(void* self) {
    auto* c = static_cast<Context*>(self);
    c->entry(c->argument);
    (void)std::fprintf(stderr, "phus-sim: a fiber's entry returned\n");
    std::abort();
  }
};

Fiber::Fiber() : context_(std::make_unique<Context>()) {
  emscripten_fiber_init_from_current_context(&context_->fiber, context_->unwind.get(),
                                             kUnwindBytes);
}

Fiber::Fiber(size_t stackBytes, Entry entry, void* argument)
    : context_(std::make_unique<Context>()) {
  Context& c = *context_;
  c.entry = entry;
  c.argument = argument;
  c.stack.reset(new char[stackBytes]);
  emscripten_fiber_init(&c.fiber, &Context::start, &c, c.stack.get(), stackBytes, c.unwind.get(),
                        kUnwindBytes);
}

Fiber::~Fiber() = default;

void Fiber::switchTo(Fiber& from, Fiber& to) {
  emscripten_fiber_swap(&from.context_->fiber, &to.context_->fiber);
}

void Fiber::exitTo(Fiber& from, Fiber& to) {
  emscripten_fiber_swap(&from.context_->fiber, &to.context_->fiber);
  (void)std::fprintf(stderr, "phus-sim: a finished fiber was resumed\n");
  std::abort();
}

}  // namespace sim
