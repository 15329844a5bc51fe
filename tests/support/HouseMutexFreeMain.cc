// The suite's first test: whether the house's mutex is free for it. Every
// test that needs the name to itself requires this one (a CTest fixture), so
// a phus left at its prompt is named once, here, and the rest are not run.
// The message is also kept in the file given as the argument, for the end of
// `make test` to repeat where a person looks last.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/support/HouseMutexGuard.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: house_mutex_free FILE\n";
    return 2;
  }
  static_cast<void>(std::remove(argv[1]));  // a report of an earlier run
  const std::string trouble = testsupport::houseMutexTrouble();
  if (trouble.empty()) {
    return 0;
  }
  std::cout << trouble << std::flush;
  std::ofstream(argv[1]) << trouble;
  return 1;
}
