// What the house's tests share: its log lines, a car on a thread of its own,
// a scoped hold of the house's mutex, and a fixture that captures the log.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "kit/ThreadAnnotations.h"
#include "parking/PHus.h"
#include "tests/support/LogCapture.h"

namespace housetest {

using namespace std::chrono_literals;

inline const std::string kFuldVenter = "P-hus fuld indk" + testsupport::oe() + "rsel venter\n";
inline const std::string kTomtVenter = "P-hus tomt udk" + testsupport::oe() + "rsel venter\n";
inline const std::string kSlutInd = "Slut paa bil koerer ind\n";
inline const std::string kSlutUd = "Slut paa bil koerer ud\n";

// A car driven from a thread of its own; finished() waits for the call to
// return, bounded so that a car stuck in the house fails the test instead of
// hanging it. A car still waiting when the test ends (it failed) is released
// by stopping the house. `onThread`, when given, runs first on the car's
// thread.
class Car {
 public:
  Car(PHus& house, bool in, std::function<void()> onThread = {})
      : house_(house),
        done_(std::async(std::launch::async, [this, in, onThread = std::move(onThread)] {
          if (onThread) {
            onThread();
          }
          in ? house_.bilKoererInd() : house_.bilKoererUd();
        })) {}
  ~Car() {
    if (done_.wait_for(0s) != std::future_status::ready) {
      house_.stop();
    }
    done_.wait();
  }
  Car(const Car&) = delete;
  Car& operator=(const Car&) = delete;

  bool finished() { return done_.wait_for(20s) == std::future_status::ready; }

 private:
  PHus& house_;
  std::future<void> done_;
};

// Holds the house's mutex for a test's own steps until the end of its scope.
// A failed assertion returns from the test at once; with the mutex still held
// the cars blocked on it would never return and the test would hang until
// CTest's timeout instead of failing. Declare it after the cars it blocks, so
// that it lets go before their destructors wait for them.
class SCOPED_CAPABILITY HeldMutex {
 public:
  explicit HeldMutex(QelMutexMonitor& monitor) ACQUIRE(monitor) : monitor_(monitor) {
    monitor_.lock(platform::INFINITE);
  }
  ~HeldMutex() RELEASE() { monitor_.unlock(); }
  HeldMutex(const HeldMutex&) = delete;
  HeldMutex& operator=(const HeldMutex&) = delete;

 private:
  QelMutexMonitor& monitor_;
};

class HouseTest : public ::testing::Test {
 protected:
  std::string log() const { return capture_.text(); }

  testsupport::LogCapture capture_;
};

}  // namespace housetest
