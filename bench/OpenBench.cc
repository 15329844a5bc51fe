// Open and close of a named mutex: what the existence and liveness machinery
// costs, against a POSIX named semaphore.
//
// Two situations:
// - Create: nobody has the name, so the open creates it and the close, being
//   the last, removes it again (for a semaphore: sem_open with O_CREAT|O_EXCL,
//   sem_close and sem_unlink).
// - Existing: another process keeps the name open, so the open only joins it
//   and the close leaves it in place (for a semaphore: sem_open of an existing
//   one and sem_close).
#include <fcntl.h>
#include <semaphore.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "kit/QelMutexMonitor.h"
#include "platform/NamedMutex.h"

namespace {

using bench::fail;

// A child process that holds the named mutex `name` open until destroyed.
class Holder {
 public:
  explicit Holder(const std::string& name) {
    int ready[2];
    int release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) {
      fail("pipe");
    }
    child_ = fork();
    if (child_ < 0) {
      fail("fork");
    }
    if (child_ == 0) {
      close(ready[0]);
      close(release[1]);
      const platform::OpenedMutex opened = platform::openOrCreateMutex(name);
      const char answer = opened.handle != nullptr ? '+' : '-';
      (void)!write(ready[1], &answer, 1);
      char ignored = 0;
      (void)!read(release[0], &ignored, 1);  // returns when the parent lets go
      platform::closeMutex(opened.handle);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char answer = 0;
    if (read(ready[0], &answer, 1) != 1 || answer != '+') {
      fail("the holder's open");
    }
    close(ready[0]);
  }
  ~Holder() {
    close(release_);
    int status = 0;
    waitpid(child_, &status, 0);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

 private:
  pid_t child_ = -1;
  int release_ = -1;
};

void createQelMutexMonitor(benchmark::State& state) {
  const std::string name = bench::privateName("OPEN");
  const bench::QuietCout quiet;
  for (auto _ : state) {
    const QelMutexMonitor monitor(name, 1, 0);
  }
}
BENCHMARK(createQelMutexMonitor);

// The same without the monitor's name composition and log lines.
void createPlatformMutex(benchmark::State& state) {
  const std::string name = bench::privateName("OPEN");
  for (auto _ : state) {
    platform::closeMutex(platform::openOrCreateMutex(name).handle);
  }
}
BENCHMARK(createPlatformMutex);

void createSemOpen(benchmark::State& state) {
  const std::string name = bench::privateName("open", "/");
  for (auto _ : state) {
    sem_t* semaphore = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 1);
    if (semaphore == SEM_FAILED) {
      fail("sem_open");
    }
    sem_close(semaphore);
    sem_unlink(name.c_str());
  }
}
BENCHMARK(createSemOpen);

void existingQelMutexMonitor(benchmark::State& state) {
  const std::string name = bench::privateName("OPEN_EXISTING");
  const Holder holder(std::string("_QelMutexMonitor_").append(name).append("_0"));
  const bench::QuietCout quiet;
  for (auto _ : state) {
    const QelMutexMonitor monitor(name, 1, 0);
  }
}
BENCHMARK(existingQelMutexMonitor);

void existingPlatformMutex(benchmark::State& state) {
  const std::string name = bench::privateName("OPEN_EXISTING");
  const Holder holder(name);
  for (auto _ : state) {
    platform::closeMutex(platform::openOrCreateMutex(name).handle);
  }
}
BENCHMARK(existingPlatformMutex);

void existingSemOpen(benchmark::State& state) {
  const std::string name = bench::privateName("open_existing", "/");
  // A semaphore outlives its handles; this process keeps none open between
  // the rounds, so that each open maps it anew, as the other process's holder
  // makes ours do.
  sem_t* created = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 1);
  if (created == SEM_FAILED) {
    fail("sem_open");
  }
  sem_close(created);
  for (auto _ : state) {
    sem_t* semaphore = sem_open(name.c_str(), 0);
    if (semaphore == SEM_FAILED) {
      fail("sem_open");
    }
    sem_close(semaphore);
  }
  sem_unlink(name.c_str());
}
BENCHMARK(existingSemOpen);

}  // namespace

BENCHMARK_MAIN();
