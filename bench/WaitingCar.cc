// The cost of a waiting car: the house is full and stays full, one drive-in
// waits in it for a while, and we measure the CPU time that the process spends
// per second of waiting. The car polls its flag every 10 ms; what is ours to
// make small is the cost of one poll. As a floor, a thread that does nothing
// but sleep 10 ms at a time is measured the same way.
//
// Usage: waiting_car [SECONDS [JSON_FILE]]   (SECONDS defaults to 10)
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>

#include "kit/QelMutexMonitor.h"
#include "parking/PHus.h"
#include "platform/Clock.h"

namespace {

using Clock = std::chrono::steady_clock;

// Receives the house's log from any thread and tells when a waiting line has
// been written, so that the measurement starts only once the car waits.
class WaitSpotter : public std::streambuf {
 public:
  // False if no waiting line came within `limit`.
  bool awaitWaitingLine(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return seen_.wait_for(lock, limit,
                          [this] { return text_.find("venter") != std::string::npos; });
  }

 protected:
  int overflow(int c) override {
    if (c != traits_type::eof()) {
      const char ch = traits_type::to_char_type(c);
      xsputn(&ch, 1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      text_.append(s, static_cast<size_t>(n));
    }
    seen_.notify_all();
    return n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable seen_;
  std::string text_;
};

double cpuSeconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double threadCpuSeconds(pthread_t thread) {
  clockid_t clock{};
  timespec t{};
  if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &t) != 0) {
    return -1;
  }
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The number of times a thread of this process gave up the CPU of its own
// accord; every pause of a polling thread is one.
long voluntarySwitches(pid_t tid) {
  std::ifstream status(
      std::string("/proc/self/task/").append(std::to_string(tid)).append("/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
      return std::stol(line.substr(line.find(':') + 1));
    }
  }
  return -1;
}

pid_t currentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

struct Measurement {
  double wallSeconds = 0;
  double threadCpu = 0;    // the waiting thread alone
  double processUser = 0;  // the whole process, getrusage(RUSAGE_SELF)
  double processSystem = 0;
  long polls = 0;
};

// Measures the thread `waiter` (kernel id `tid`) for `seconds`; the caller has
// seen it start to wait. The main thread only sleeps meanwhile.
Measurement measure(std::thread& waiter, pid_t tid, double seconds) {
  rusage before{};
  rusage after{};
  Measurement m;
  const long switchesBefore = voluntarySwitches(tid);
  const double threadBefore = threadCpuSeconds(waiter.native_handle());
  getrusage(RUSAGE_SELF, &before);
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  getrusage(RUSAGE_SELF, &after);
  m.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  m.threadCpu = threadCpuSeconds(waiter.native_handle()) - threadBefore;
  m.polls = voluntarySwitches(tid) - switchesBefore;
  m.processUser = cpuSeconds(after.ru_utime) - cpuSeconds(before.ru_utime);
  m.processSystem = cpuSeconds(after.ru_stime) - cpuSeconds(before.ru_stime);
  return m;
}

void print(const char* what, const Measurement& m) {
  const double process = m.processUser + m.processSystem;
  std::printf(
      "%s: %.2f s, %ld polls; process CPU %.2f ms (user %.2f, system %.2f) = %.3f %% of one "
      "core; waiting thread %.2f ms = %.3f %%, %.2f us per poll\n",
      what, m.wallSeconds, m.polls, process * 1e3, m.processUser * 1e3, m.processSystem * 1e3,
      100.0 * process / m.wallSeconds, m.threadCpu * 1e3, 100.0 * m.threadCpu / m.wallSeconds,
      m.polls > 0 ? m.threadCpu * 1e6 / static_cast<double>(m.polls) : 0.0);
}

std::string json(const Measurement& m) {
  std::ostringstream out;
  out << "{\"wall_s\": " << m.wallSeconds << ", \"polls\": " << m.polls
      << ", \"process_cpu_s\": " << (m.processUser + m.processSystem)
      << ", \"process_user_s\": " << m.processUser << ", \"process_system_s\": " << m.processSystem
      << ", \"thread_cpu_s\": " << m.threadCpu << "}";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const std::string jsonPath = argc > 2 ? argv[2] : "";
  if (seconds <= 0) {
    std::cerr << "usage: waiting_car [SECONDS [JSON_FILE]]\n";
    return 2;
  }

  WaitSpotter log;
  std::streambuf* const console = std::cout.rdbuf(&log);

  // The house's mutex is always "_QelMutexMonitor_PHUS_<n>", with n the next
  // number of the process's unique monitors: 1 is the running program's, and
  // tests use the first few. Numbering a hundred private monitors first gives
  // this house a mutex that nobody else opens.
  for (int i = 0; i < 100; ++i) {
    const QelMutexMonitor spacer("WAITING_CAR_SPACER", 0, 1);
  }
  auto house = std::make_unique<PHus>(10);
  for (int i = 0; i < 10; ++i) {
    house->bilKoererInd();
  }

  std::atomic<pid_t> carTid{0};
  std::thread car([&house, &carTid] {
    carTid = currentTid();
    house->bilKoererInd();
  });
  if (!log.awaitWaitingLine(std::chrono::seconds(20))) {
    std::cout.rdbuf(console);
    std::cerr << "the car in the full house never started to wait\n";
    std::_Exit(2);  // the car still runs; it must not be joined
  }
  const Measurement waiting = measure(car, carTid, seconds);
  house->stop();
  car.join();
  house.reset();

  // The floor: nothing but the pause itself.
  std::atomic<int> stop{0};
  std::atomic<pid_t> sleeperTid{0};
  std::atomic<int> sleeping{0};
  std::thread sleeper([&stop, &sleeperTid, &sleeping] {
    sleeperTid = currentTid();
    sleeping = 1;
    while (stop == 0) {
      platform::sleepMs(10);
    }
  });
  while (sleeping == 0) {
    std::this_thread::yield();
  }
  const Measurement floor = measure(sleeper, sleeperTid, seconds);
  stop = 1;
  sleeper.join();

  std::cout.rdbuf(console);
  print("waiting car", waiting);
  print("bare 10 ms sleep loop", floor);
  if (!jsonPath.empty()) {
    std::ofstream out(jsonPath);
    out << "{\"waiting_car\": " << json(waiting) << ", \"sleep_loop\": " << json(floor) << "}\n";
  }
  return 0;
}
