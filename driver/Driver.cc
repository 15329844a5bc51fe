#include "driver/Driver.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>

#include "parking/IndkoerselThread.h"
#include "parking/PHus.h"
#include "parking/UdkoerselThread.h"
#include "platform/Clock.h"

namespace {

constexpr uint32_t kStopGraceMs = 1000;
constexpr const char* kLogLost = "phus: cannot write the log to standard output; it is not whole\n";

}  // namespace

char prompt(const std::string& text) {
  std::ostringstream composed;
  composed << text << "\n - tast et tegn og retur\n";
  std::cout << composed.str();
  char answer = 0;
  std::cin >> answer;
  std::cin.clear();
  // The C stream under std::cin keeps an end-of-file mark of its own, and
  // while it is set every read fails at once; without this a person who ended
  // one answer with Ctrl-D could never answer again.
  std::clearerr(stdin);
  return answer;
}

int phusMain() {
  std::cout << "test" << std::endl;

  // Created in this order, destroyed in the reverse one and the house last, so
  // that no car thread can reach the house after it is gone.
  auto house = std::make_unique<PHus>(kPladser);
  auto ind1 = std::make_unique<IndkoerselThread>(house.get());
  auto ind2 = std::make_unique<IndkoerselThread>(house.get());
  auto ud = std::make_unique<UdkoerselThread>(house.get());

  prompt("Start");
  ud->start();
  ind1->start();
  ind2->start();

  prompt("Signal stop");
  ind1->stop();
  ind2->stop();
  ud->stop();
  // A car waiting in the house may still complete during the grace period;
  // only waits still going on after it are cut short.
  platform::sleepMs(kStopGraceMs);
  house->stop();
  std::cout << "Vent paa exit\n";
  ind1->join(platform::INFINITE);
  ind2->join(platform::INFINITE);
  ud->join(platform::INFINITE);

  ud.reset();
  ind2.reset();
  ind1.reset();
  house.reset();

  prompt("Afsluttet");
  // The log is all the program produces. If standard output failed on the way
  // (a full disk, a closed descriptor, a reader that went away while SIGPIPE
  // was ignored), part or all of it is lost, and the exit status must say so
  // rather than report a clean run, as a line on standard error does for the
  // person who sees only a short file. The stream keeps no reason: the
  // system's last one may come from a later call.
  std::cout.flush();
  if (std::cout.fail()) {
    std::cerr << kLogLost;
    return 1;
  }
  return 0;
}
