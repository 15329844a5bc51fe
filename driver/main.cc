/*
 * Hands the main thread to phusMain() and returns its status as the exit code.
 */
#include "driver/Driver.h"

int main() { return phusMain(); }
