// A test suite that starts the real program, or opens the house's mutex by its
// real name, must have that name to itself: a copy of phus left running
// elsewhere (at its prompt, say) makes every run of the suite write the
// remark line, and the suite's tests then fail one after the other on their
// timeouts with nothing that says why.
//
// Linking the object library house_mutex_guard into a GoogleTest program
// registers a global environment that, before the first test of any run that
// has tests to run, calls houseMutexTrouble() and, when there is trouble,
// prints it on standard output and ends the program with status 1 (no test
// then runs). Listing the tests (--gtest_list_tests) does not check.
#pragma once

#include <string>

namespace testsupport {

// The house's mutex as every copy of the program names it.
inline constexpr const char* kHouseMutexName = "_QelMutexMonitor_PHUS_1";

// Opens the house's mutex by its real name through the platform, notes whether
// it already existed, and closes it again. Returns "" when this process was
// the only one to have it open; otherwise a message for the person at the
// terminal that says so and how to find the holder: the listing of the
// mutex's directory and each process of this user that has the mutex's file
// open (its pid and command line, found through /proc/*/fd). Also returns a
// message when the mutex cannot be opened at all.
std::string houseMutexTrouble();

}  // namespace testsupport
