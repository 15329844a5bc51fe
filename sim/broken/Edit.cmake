# How a broken house is made from the real one: phus_broken_house(), which
# sim/broken/Houses.cmake calls once per house. Shared by the configuration
# (sim/CMakeLists.txt) and by the suite's check that every house still fits
# (sim/broken/CheckFit.cmake), so that both judge a house the same way.
#
# Before including this file, set PHUS_HOUSE_TO_EDIT to the path of the house
# the changes apply to. Each call adds, in the including scope:
#   PHUS_BROKEN_HOUSES          the houses whose changes fit, in order
#   PHUS_BROKEN_TEXT_<name>     the edited house
#   PHUS_BROKEN_LESSON_<name>   what it teaches
#   PHUS_LEFT_OUT_HOUSES        the houses whose changes no longer fit
#   PHUS_LEFT_OUT_WHY_<name>    why, in words for a person
#
# A house that no longer fits is not an error here: someone who edits the
# real house (a student told to break it) must still be able to build and
# run it. Only a malformed call is.

# phus_broken_house(NAME LESSON FROM1 TO1 [FROM2 TO2 ...]): the real house with
# each FROM, which must occur exactly once, replaced by its TO. The arguments
# are read one by one: a list would split the code at its semicolons.
function(phus_broken_house name lesson)
  file(READ ${PHUS_HOUSE_TO_EDIT} text)
  math(EXPR last "${ARGC} - 1")
  if(last LESS 3)
    message(FATAL_ERROR "broken house '${name}': no change given")
  endif()
  set(why "")
  foreach(i RANGE 2 ${last} 2)
    math(EXPR j "${i} + 1")
    if(j GREATER last)
      message(FATAL_ERROR "broken house '${name}': a text to replace without its replacement")
    endif()
    set(from "${ARGV${i}}")
    set(to "${ARGV${j}}")
    string(FIND "${text}" "${from}" first)
    string(FIND "${text}" "${from}" again REVERSE)
    if(first EQUAL -1)
      set(why "parking/PHus.cc no longer holds the text its change replaces")
    elseif(NOT first EQUAL again)
      set(why "parking/PHus.cc holds the text its change replaces more than once")
    endif()
    if(NOT why STREQUAL "")
      # The first text that does not fit, as a C string would show it, so
      # that the reason stays on one line.
      string(REPLACE "\n" "\\n" shown "${from}")
      string(APPEND why " ('${shown}')")
      break()
    endif()
    string(REPLACE "${from}" "${to}" text "${text}")
  endforeach()
  if(why STREQUAL "")
    set(PHUS_BROKEN_HOUSES ${PHUS_BROKEN_HOUSES} ${name} PARENT_SCOPE)
    set(PHUS_BROKEN_TEXT_${name} "${text}" PARENT_SCOPE)
    set(PHUS_BROKEN_LESSON_${name} "${lesson}" PARENT_SCOPE)
  else()
    set(PHUS_LEFT_OUT_HOUSES ${PHUS_LEFT_OUT_HOUSES} ${name} PARENT_SCOPE)
    set(PHUS_LEFT_OUT_WHY_${name} "${why}" PARENT_SCOPE)
  endif()
endfunction()
