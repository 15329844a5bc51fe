# The houses broken on purpose, for tests and for teaching. Each is the real
# house, parking/PHus.cc, with one change, and the change is all that is
# written here: the exact text it replaces and what it puts there, in pairs.
# The real house keeps its one copy (sim/broken/Edit.cmake applies the
# changes); a house whose change no longer fits it is left out of the build
# with a line that says which, and the suite's guard test fails with its name.
#
# This list is the only one: CMake builds a runner for each house, and
# phus-sim --help, its --broken check and the tests take the names and the
# lessons from the header made from it.

# A car that waited takes its turn without looking again, so when two
# drive-ins wait for the last place, both get it and the count goes past the
# places.
phus_broken_house(if
  "re-tests with `if` where it must loop with `while`"
  "  while (biler >= pladser) {"
  "  if (biler >= pladser) {  // the fault: must be `while`"
  "  while (biler <= 0) {"
  "  if (biler <= 0) {  // the same fault; harmless with a single drive-out thread")

# The drive-out gives the mutex back before it takes its car out. A drive-in
# that runs at the same moment can then slip its own count line between the
# pieces of the drive-out's, or make it report a count that is already stale.
phus_broken_house(unlocked
  "the drive-out changes the count without the mutex"
  "    lock(platform::INFINITE);\n  }\n  --biler;"
  "    lock(platform::INFINITE);\n  }\n  unlock();  // the fault: released before the count is changed\n  --biler;"
  "  fuld = 0;\n  unlock();\n  std::cout << \"Slut paa bil koerer ud\\n\";"
  "  fuld = 0;\n  std::cout << \"Slut paa bil koerer ud\\n\";")
