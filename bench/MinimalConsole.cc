// The yardstick for the program's start-up and memory: the least a C++
// console program of the same shape does before it waits for a person, one
// line written with iostream and one character read.
#include <iostream>

int main() {
  std::cout << "Start\n - tast et tegn og retur\n";
  char answer = 0;
  std::cin >> answer;
  return 0;
}
