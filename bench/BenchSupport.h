// Small helpers shared by the benchmark programs.
#pragma once

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <new>
#include <streambuf>
#include <string>
#include <string_view>

namespace bench {

// A benchmark whose setup failed measures nothing: say what and leave.
[[noreturn]] inline void fail(const char* what) {
  std::cerr << what << " failed\n";
  std::exit(2);
}

// Makes `mutex` a robust, process-shared pthread mutex, recursive when asked:
// the exact kind that the named mutex is built on.
inline void initialiseRobustMutex(pthread_mutex_t* mutex, bool recursive) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  if (recursive) {
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  }
  if (pthread_mutex_init(mutex, &attributes) != 0) {
    fail("pthread_mutex_init");
  }
  pthread_mutexattr_destroy(&attributes);
}

// A stream buffer that swallows everything, cheaply.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char* /*s*/, std::streamsize n) override { return n; }
};

// While alive, std::cout goes nowhere. The monitors write their "CreateMutex"
// and "Closed" lines to std::cout; a benchmark must neither pay for a terminal
// nor mix those lines into its report. Use it only around code that runs while
// Google Benchmark itself writes nothing.
class QuietCout {
 public:
  QuietCout() : saved_(std::cout.rdbuf(&null_)) {}
  ~QuietCout() { std::cout.rdbuf(saved_); }
  QuietCout(const QuietCout&) = delete;
  QuietCout& operator=(const QuietCout&) = delete;

 private:
  NullBuffer null_;
  std::streambuf* saved_;
};

// One T in anonymous shared memory: what a parent writes before fork() and
// what parent and children write afterwards is seen by all of them. T must be
// usable across processes (atomics that are lock-free, plain data).
template <typename T>
class SharedBlock {
 public:
  SharedBlock() {
    void* memory =
        mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
      fail("mmap of a shared block");
    }
    // Placement into the mapping, which this object owns and unmaps.
    value_ = new (memory) T();  // NOLINT(cppcoreguidelines-owning-memory)
  }
  ~SharedBlock() {
    value_->~T();
    munmap(value_, sizeof(T));
  }
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;

  T* get() const { return value_; }
  T* operator->() const { return value_; }

 private:
  T* value_ = nullptr;
};

// A name that no other run of the benchmarks (and no run of the program) uses:
// `prefix` "BENCH_" `what` "_" <process id>. Built by appending: GCC 12 warns
// falsely (-Wrestrict) about `"literal" + std::string` at -O3.
inline std::string privateName(std::string_view what, std::string_view prefix = "") {
  std::string name(prefix);
  name.append("BENCH_").append(what).append("_").append(std::to_string(getpid()));
  return name;
}

}  // namespace bench
