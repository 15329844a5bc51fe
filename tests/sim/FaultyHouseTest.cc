// The faults that the simulator finds where the log cannot show them, each in
// a house of tests/sim/faulty/Houses.cmake: its runner, started as a student
// starts `phus-sim --house FILE --seed 1` (or --seeds 20), comes to status 1
// with the words that name the thread, what it did and where. Without its rule each
// house comes out clean, or its sweep never ends (then the bound of finish()
// below fails the case instead of the suite hanging).
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/Sanitizers.h"
#include "tests/support/Subprocess.h"

namespace {

using namespace std::chrono_literals;

struct FaultyHouse {
  const char* name;
  // What the sweep's list of runs says of at least one of them.
  const char* says;
  // ThreadSanitizer holds the watchdog's signal back while a loop makes no
  // call at all, so such a house is not stopped under it (sim/kernel/Guards.h).
  bool loopWithoutCalls = false;
  // A sweep of twenty seeds in parallel, where the prints of the runs could
  // cut into each other and into the summary; else the first seed alone,
  // which shows every fault here.
  bool sweep = false;
};

const FaultyHouse kHouses[] = {
    {"hold-poll",
     "(ind1|ind2) sleeps 10 ms while it holds the mutex, which it took at line [0-9]+ "
     "\\(at [0-9:.]+\\)"},
    {"lock-twice",
     "ud returned from bilKoererUd still owning the mutex: it took it 2 times and gave it back "
     "1 time"},
    {"spin",
     "(ind1|ind2) ran for 2 s of the machine's time without waiting or sleeping: a "
     "loop that never sleeps\\?"},
    {"sleep-for",
     "(ind1|ind2) called nanosleep; in the house a thread waits only through the "
     "monitor or platform::sleepMs"},
    {"for-ever", "(ind1|ind2) ran for 2 s of the machine's time without waiting or sleeping", true},
    {"pthread", "(ind1|ind2) called pthread_mutex_lock; in the house a thread waits only"},
    {"pause", "(ind1|ind2) called pause; in the house a thread waits only"},
    {"fill-return",
     "(ind1|ind2) returned from bilKoererInd still owning the mutex: it took it 1 time and gave "
     "it back 0 times"},
    {"unlock-twice", "ud gives back the mutex, which it does not own \\(no thread holds it\\)"},
    {"printf",
     "(ind1|ind2) printed past the program's console \\(at [0-9:.]+\\), which the real program's "
     "log would hold: the house printed [0-9]+ lines of its own: DEBUG [0-9]+ \\.\\.\\.",
     false, true},
    {"exit", "(ind1|ind2) ended the program from inside the house: it called exit \\(status 0\\)"},
    {"never-empty",
     "no car has driven in or out for 10 min: ud, ind1 and ind2 poll since lines [0-9]+, "
     "[0-9]+ and [0-9]+ \\(ind1 and ind2 wait for a free place, ud for a car\\); nothing can "
     "change the flags they wait for \\(at [0-9:.]+\\)"},
};

class FaultyHouseTest : public testing::TestWithParam<FaultyHouse> {};

TEST_P(FaultyHouseTest, TheRunNamesTheThreadWhatItDidAndWhere) {
  const FaultyHouse& house = GetParam();
  if (house.loopWithoutCalls && testsupport::kThreadSanitizer) {
    GTEST_SKIP() << "ThreadSanitizer delays the watchdog's signal until the loop makes a call";
  }
  const std::string runner = std::string(PHUS_FAULTY_DIR) + "/phus-sim-faulty-" + house.name;
  const std::vector<std::string> argv =
      house.sweep ? std::vector<std::string>{runner, "--seeds", "20", "--jobs", "4"}
                  : std::vector<std::string>{runner, "--seed", "1"};
  testsupport::Child child = testsupport::Child::start(argv);
  child.closeInput();
  const int status = child.finish(240s);
  const std::string& out = child.output();
  EXPECT_EQ(status, 1) << house.name << ":\n" << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("  seed [0-9]+: [0-9]+ violations?, first at line "
                                                "[0-9]+ \\(byte [0-9]+\\), [a-z0-9]+: " +
                                                std::string(house.says))))
      << house.name << " does not say /" << house.says << "/:\n"
      << out;
  // The summary is phus-sim's alone: nothing the house printed comes before
  // it or between its lines.
  EXPECT_EQ(out.rfind(house.sweep ? "phus-sim: 20 runs of 1 h" : "phus-sim: 1 run of 1 h", 0), 0U)
      << house.name << ":\n"
      << out;
  EXPECT_FALSE(std::regex_search(out, std::regex("(^|\n)DEBUG"))) << house.name << ":\n" << out;
}

INSTANTIATE_TEST_SUITE_P(Houses, FaultyHouseTest, testing::ValuesIn(kHouses),
                         [](const testing::TestParamInfo<FaultyHouse>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             c = c == '-' ? '_' : c;
                           }
                           return name;
                         });

}  // namespace
