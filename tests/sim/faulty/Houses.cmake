# Houses with the faults that a student makes and that the log alone cannot
# show, each the real house with one change, as sim/broken/Houses.cmake writes
# its houses (the same phus_broken_house(), in a scope of its own): the
# fixtures of tests/sim/FaultyHouseTest.cc, one runner each.

# The drive-in polls for room while it still holds the mutex.
phus_broken_house(hold-poll "polls while holding the mutex"
  "    std::cout << kFuldVenter;\n    unlock();\n"
  "    std::cout << kFuldVenter;\n"
  "      }\n    }\n    lock(platform::INFINITE);\n  }\n  ++biler;"
  "      }\n    }\n  }\n  ++biler;")

# The drive-out takes the mutex twice and gives it back once.
phus_broken_house(lock-twice "locks twice, unlocks once"
  "  std::cout << \"Start paa bil koerer ud\\n\";\n  lock(platform::INFINITE);"
  "  std::cout << \"Start paa bil koerer ud\\n\";\n  lock(platform::INFINITE);\n  lock(platform::INFINITE);")

# The poll loop without its pause: a busy loop over the flags.
phus_broken_house(spin "polls without sleeping"
  "    while (fuld != 0) {\n      platform::sleepMs(pollMs);"
  "    while (fuld != 0) {")

# The pause of the poll taken from the standard library.
phus_broken_house(sleep-for "sleeps with std::this_thread::sleep_for"
  "#include <iostream>"
  "#include <chrono>\n#include <iostream>\n#include <thread>"
  "    while (fuld != 0) {\n      platform::sleepMs(pollMs);"
  "    while (fuld != 0) {\n      std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));")

# A loop without a call in it, once the house holds five cars.
phus_broken_house(for-ever "loops for ever at five cars"
  "  ++biler;\n  std::cout << \"Bil koert ind nu"
  "  if (biler == 5) {\n    for (;;) {\n    }\n  }\n  ++biler;\n  std::cout << \"Bil koert ind nu")

# A real mutex of the system, locked twice.
phus_broken_house(pthread "locks a real pthread mutex twice"
  "#include <iostream>"
  "#include <pthread.h>\n\n#include <iostream>"
  "  ++biler;\n  std::cout << \"Bil koert ind nu"
  "  static pthread_mutex_t real = PTHREAD_MUTEX_INITIALIZER;\n  pthread_mutex_lock(&real);\n  pthread_mutex_lock(&real);\n  ++biler;\n  std::cout << \"Bil koert ind nu")

# pause() once the house holds five cars.
phus_broken_house(pause "calls pause()"
  "#include <iostream>"
  "#include <unistd.h>\n\n#include <iostream>"
  "  ++biler;\n  std::cout << \"Bil koert ind nu"
  "  if (biler == 5) {\n    pause();\n  }\n  ++biler;\n  std::cout << \"Bil koert ind nu")

# The path that fills the house returns without unlock().
phus_broken_house(fill-return "returns without unlock when it fills the house"
  "    std::cout << \"P-hus fuld\\n\";\n    fuld = 1;\n"
  "    std::cout << \"P-hus fuld\\n\";\n    fuld = 1;\n    tomt = 0;\n    return;\n")

# unlock() twice at the end of the drive-out.
phus_broken_house(unlock-twice "unlocks twice"
  "  fuld = 0;\n  unlock();\n"
  "  fuld = 0;\n  unlock();\n  unlock();\n")

# A debugging printf.
phus_broken_house(printf "prints with printf"
  "#include <iostream>"
  "#include <cstdio>\n#include <iostream>"
  "  ++biler;\n  std::cout << \"Bil koert ind nu"
  "  std::printf(\"DEBUG %d\\n\", biler);\n  ++biler;\n  std::cout << \"Bil koert ind nu")

# exit(0) inside the house.
phus_broken_house(exit "calls exit(0) at five cars"
  "#include <iostream>"
  "#include <cstdlib>\n#include <iostream>"
  "  ++biler;\n  std::cout << \"Bil koert ind nu"
  "  if (biler == 5) {\n    std::exit(0);\n  }\n  ++biler;\n  std::cout << \"Bil koert ind nu")


# The drive-in never clears `tomt`: once the house is empty the drive-out
# polls for ever, and the drive-ins, once it is full, poll `fuld` for ever.
phus_broken_house(never-empty "never clears tomt"
  "  tomt = 0;\n  unlock();\n  std::cout << \"Slut paa bil koerer ind\\n\";"
  "  unlock();\n  std::cout << \"Slut paa bil koerer ind\\n\";")
