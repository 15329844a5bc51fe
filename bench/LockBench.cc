// Uncontended lock + unlock, one thread: the monitor's named mutex against the
// other locks a program could use for the same job. Only std::mutex and the
// raw pthread mutex stay within one process; the rest, like ours, reach across
// processes, and flock() and SysV semaphores with SEM_UNDO also survive an
// owner that dies holding them.
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "kit/QelMutexMonitor.h"
#include "platform/Types.h"

namespace {

using bench::fail;

void stdMutex(benchmark::State& state) {
  std::mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
}
BENCHMARK(stdMutex);

void qelMutexMonitor(benchmark::State& state) {
  std::unique_ptr<QelMutexMonitor> monitor;
  {
    const bench::QuietCout quiet;
    monitor = std::make_unique<QelMutexMonitor>(bench::privateName("LOCK"), 1, 0);
  }
  for (auto _ : state) {
    monitor->lock(platform::INFINITE);
    monitor->unlock();
  }
  const bench::QuietCout quiet;
  monitor.reset();
}
BENCHMARK(qelMutexMonitor);

// A robust, process-shared pthread mutex in shared memory; `recursive` gives
// the exact kind that the named mutex is built on.
void lockUnlockRobust(benchmark::State& state, bool recursive) {
  const bench::SharedBlock<pthread_mutex_t> mutex;
  bench::initialiseRobustMutex(mutex.get(), recursive);
  for (auto _ : state) {
    pthread_mutex_lock(mutex.get());
    pthread_mutex_unlock(mutex.get());
  }
  pthread_mutex_destroy(mutex.get());
}

void robustPthread(benchmark::State& state) { lockUnlockRobust(state, false); }
BENCHMARK(robustPthread);

void robustRecursivePthread(benchmark::State& state) { lockUnlockRobust(state, true); }
BENCHMARK(robustRecursivePthread);

void semOpen(benchmark::State& state) {
  const std::string name = bench::privateName("lock", "/");
  sem_t* semaphore = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 1);
  if (semaphore == SEM_FAILED) {
    fail("sem_open");
  }
  for (auto _ : state) {
    sem_wait(semaphore);
    sem_post(semaphore);
  }
  sem_close(semaphore);
  sem_unlink(name.c_str());
}
BENCHMARK(semOpen);

void flockFile(benchmark::State& state) {
  std::string path = bench::privateName("flock", "/tmp/").append("-XXXXXX");
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    fail("mkstemp");
  }
  unlink(path.c_str());
  for (auto _ : state) {
    flock(fd, LOCK_EX);
    flock(fd, LOCK_UN);
  }
  close(fd);
}
BENCHMARK(flockFile);

void sysvSemUndo(benchmark::State& state) {
  const int id = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
  if (id < 0) {
    fail("semget");
  }
  if (semctl(id, 0, SETVAL, 1) != 0) {
    fail("semctl SETVAL");
  }
  sembuf take{0, -1, SEM_UNDO};
  sembuf give{0, 1, SEM_UNDO};
  for (auto _ : state) {
    semop(id, &take, 1);
    semop(id, &give, 1);
  }
  semctl(id, 0, IPC_RMID);
}
BENCHMARK(sysvSemUndo);

}  // namespace

BENCHMARK_MAIN();
