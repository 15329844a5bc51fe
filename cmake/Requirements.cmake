# A target that needs something beyond the compiler, CMake and Ninja looks for
# it only when that target is configured, and names the Debian package that
# brings it when it is missing, so that the program itself builds anywhere.
#
#   phus_require_package(PACKAGE DEBIAN_PACKAGE WHAT)
#
# Calls find_package(PACKAGE) and stops configuring with a message naming
# DEBIAN_PACKAGE when it is not found. WHAT says which part of the project
# needs it.
function(phus_require_package package debian_package what)
  find_package(${package} QUIET)
  if(NOT ${package}_FOUND)
    message(FATAL_ERROR
      "${what} need ${package}, which was not found.\n"
      "On Debian or Ubuntu: apt-get install ${debian_package}\n"
      "The program alone builds without it: make run (or configure with the release preset).")
  endif()
endfunction()
