// The kit's monitors and threads. Cases whose outcome is process-wide (the
// monitor sequence, a fatal exit) run in a child process of their own.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/QelMutexMonitor.h"
#include "kit/QelThread.h"
#include "platform/NamedMutex.h"
#include "platform/posix/NamedMutexPosix.h"
#include "tests/support/Subprocess.h"

// These tests end processes on purpose while threads run: exit() does not
// wait for them, so ThreadSanitizer's leak report on them is expected.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming): its hook
extern "C" const char* __tsan_default_options() { return "report_thread_leaks=0"; }

namespace {

using namespace std::chrono_literals;
using testsupport::runInChild;

TEST(QelMutexMonitorTest, ComposesNamesFromGlobalUniqueAndTheSharedSequence) {
  const std::string pid = std::to_string(getpid());
  struct Case {
    const char* name;
    int32_t global;
    int32_t unique;
  };
  // One process, monitors constructed in this order and kept open.
  const Case cases[] = {
      {"KitTestA", 1, 1},  // the first numbered monitor of the process
      {"KitTestA", 1, 1},  // the sequence goes on, so a new mutex
      {"KitTestB", 1, 1},  // one sequence whatever the name
      {"KitTestB", 1, 0},  // unnumbered
      {"KitTestB", 1, 0},  // the same name again: the same mutex
      {"KitTestB", 0, 1},  // local to the process, numbered
      {"KitTestB", 0, 0},  // local, unnumbered
  };
  const testsupport::ChildResult result = runInChild(
      [&] {
        std::vector<std::unique_ptr<QelMutexMonitor>> monitors;
        for (const Case& c : cases) {
          monitors.push_back(std::make_unique<QelMutexMonitor>(c.name, c.global, c.unique));
        }
        std::cout << "--\n";
        while (!monitors.empty()) {
          monitors.pop_back();
        }
      },
      20s);
  ASSERT_EQ(result.status, 0) << result.output;
  // The child's pid is in the local names; find it from the output.
  const size_t p = result.output.find("CreateMutex 'P");
  ASSERT_NE(p, std::string::npos) << result.output;
  const std::string child = result.output.substr(p + 14, result.output.find('_', p) - p - 14);
  const std::string local = "P" + child;
  EXPECT_EQ(result.output,
            "CreateMutex '_QelMutexMonitor_KitTestA_1'\n"
            "CreateMutex '_QelMutexMonitor_KitTestA_2'\n"
            "CreateMutex '_QelMutexMonitor_KitTestB_3'\n"
            "CreateMutex '_QelMutexMonitor_KitTestB_0'\n"
            "CreateMutex '_QelMutexMonitor_KitTestB_0'\n"
            "Remark: Mutex fantes i forvejen '_QelMutexMonitor_KitTestB_0'\n"
            "CreateMutex '" +
                local +
                "_QelMutexMonitor_KitTestB_4'\n"
                "CreateMutex '" +
                local +
                "_QelMutexMonitor_KitTestB_0'\n"
                "--\n"
                "Mutex '" +
                local +
                "_QelMutexMonitor_KitTestB_0' Closed\n"
                "Mutex '" +
                local +
                "_QelMutexMonitor_KitTestB_4' Closed\n"
                "Mutex '_QelMutexMonitor_KitTestB_0' Closed\n"
                "Mutex '_QelMutexMonitor_KitTestB_0' Closed\n"
                "Mutex '_QelMutexMonitor_KitTestB_3' Closed\n"
                "Mutex '_QelMutexMonitor_KitTestA_2' Closed\n"
                "Mutex '_QelMutexMonitor_KitTestA_1' Closed\n");
  EXPECT_NE(child, pid) << "the child's own process id";
}

TEST(QelMutexMonitorTest, AMutexThatCannotBeCreatedIsFatal) {
  // Something that is not ours sits where the mutex's file would go.
  const platform::OpenedMutex probe = platform::openOrCreateMutex("KitTestProbe");
  ASSERT_NE(probe.handle, nullptr);
  platform::closeMutex(probe.handle);
  const std::string place = platform::defaultMutexDirectory() + "/m-_QelMutexMonitor_KitTestBad_0";
  unlink(place.c_str());
  ASSERT_EQ(mkfifo(place.c_str(), 0600), 0);

  const testsupport::ChildResult result =
      runInChild([] { QelMutexMonitor monitor("KitTestBad", 1, 0); }, 20s);
  unlink(place.c_str());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output,
            "CreateMutex '_QelMutexMonitor_KitTestBad_0'\n"
            "Error ved create mutex '_QelMutexMonitor_KitTestBad_0'\n");
}

// A thread whose run() says it has begun and then waits to be let go. The
// gate lives outside the thread object, so that destroying the object cannot
// let the thread go on its own (and end run()) before the destructor looks.
struct Gate {
  std::promise<void> begun;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
};

class Parked : public QelThread {
 public:
  explicit Parked(Gate& gate) : QelThread("parked"), gate(gate) {}
  int32_t run() override {
    ranOn = getThread();
    gate.begun.set_value();
    gate.released.wait();
    return 7;
  }
  Gate& gate;
  QelThread* ranOn = nullptr;
};

TEST(QelThreadTest, FatalMisuseEndsTheProcess) {
  struct Case {
    const char* what;
    std::function<void()> body;
    const char* output;
  };
  const Case cases[] = {
      {"run() not overridden",
       [] {
         QelThread thread("plain");
         thread.start();
         thread.join(platform::INFINITE);
       },
       "Error - run metode er ikke implementeret\n"},
      {"destroyed while run() executes",
       [] {
         // Never opened, and never destroyed: the thread still waits on it
         // while exit() runs the process's destructors.
         static Gate& gate = *new Gate;  // NOLINT(cppcoreguidelines-owning-memory)
         auto thread = std::make_unique<Parked>(gate);
         thread->start();
         gate.begun.get_future().wait();
         thread.reset();
       },
       "Error - Destructer called on running Thread object\n"},
      {"the platform refuses the thread",
       [] {
         // No more processes or threads for this user; root is exempt from
         // the limit, so become nobody first.
         if (geteuid() == 0 && setuid(65534) != 0) {
           std::perror("setuid");
         }
         const rlimit none{0, 0};
         setrlimit(RLIMIT_NPROC, &none);
         QelThread thread("never");
         thread.start();
       },
       "Error - Thread not started\n"},
  };
  for (const Case& c : cases) {
    const testsupport::ChildResult result = runInChild(c.body, 20s);
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_EQ(result.output, c.output) << c.what;
  }
}

TEST(QelThreadTest, RunsItsRunOnItsOwnThreadAndEndsCleanly) {
  const testsupport::ChildResult result = runInChild(
      [] {
        Gate gate;
        Parked thread(gate);
        thread.start();
        gate.begun.get_future().wait();
        gate.release.set_value();
        thread.join(platform::INFINITE);
        std::cout << (thread.ranOn == &thread ? "self" : "other") << "\n";
      },
      20s);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "self\n") << "destroyed after join without a word";
}

TEST(QelThreadTest, StopBeforeStartIsSeenByRun) {
  class Counting : public QelThread {
   public:
    Counting() : QelThread("") {}
    int32_t run() override {
      while (getThread()->isStopped() == 0) {
        ++rounds;
      }
      return 0;
    }
    int rounds = 0;
  };
  Counting thread;
  EXPECT_EQ(thread.isStopped(), 0);
  thread.stop();
  EXPECT_NE(thread.isStopped(), 0);
  thread.start();
  thread.join(platform::INFINITE);
  EXPECT_EQ(thread.rounds, 0);
}

}  // namespace
