# The suite's guard: every broken house of sim/broken/Houses.cmake still fits
# the real house. The build leaves out a house that does not fit, so that an
# edited parking/PHus.cc still builds; this check makes the team notice.
#
#   cmake -DHOUSE=parking/PHus.cc -P sim/broken/CheckFit.cmake
#
# Fails with one line per house that no longer fits, naming it and why.
if(NOT DEFINED HOUSE OR NOT EXISTS "${HOUSE}")
  message(FATAL_ERROR "CheckFit.cmake: HOUSE must name the house to check, not '${HOUSE}'")
endif()
set(PHUS_HOUSE_TO_EDIT ${HOUSE})
set(PHUS_BROKEN_HOUSES "")
set(PHUS_LEFT_OUT_HOUSES "")
include(${CMAKE_CURRENT_LIST_DIR}/Edit.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Houses.cmake)
if(PHUS_LEFT_OUT_HOUSES)
  set(lines "")
  foreach(name IN LISTS PHUS_LEFT_OUT_HOUSES)
    string(APPEND lines "broken house '${name}' no longer fits: ${PHUS_LEFT_OUT_WHY_${name}}\n")
  endforeach()
  message(FATAL_ERROR "${lines}Mend its change in sim/broken/Houses.cmake to fit ${HOUSE}.")
endif()
list(LENGTH PHUS_BROKEN_HOUSES count)
message(STATUS "all ${count} broken houses fit ${HOUSE}")
