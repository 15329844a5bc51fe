# The log's table of lines is written once, in docs/log.md ("Reading the log":
# the table whose head is "| Line | Meaning |"); the manual page of phus is
# made from it. phus_log_lines_roff(DOCUMENT OUT) sets OUT to the table as roff,
# one tagged paragraph per row: the line in bold, then its meaning.
#
# The cells use a little Markdown only: `code` (bold in the page), *words*
# (italics), and the letters ø and … and the quote ', which roff spells
# otherwise. A row this does not know how to turn stops the configuration,
# so that the page never shows Markdown.

# `text` of one cell as roff.
function(phus_markdown_cell_roff out text)
  string(REPLACE "<semicolon>" ";" text "${text}")
  string(REPLACE "<open>" "[" text "${text}")
  string(REPLACE "<close>" "]" text "${text}")
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REPLACE "'" "\\(aq" text "${text}")
  string(REPLACE "ø" "\\[/o]" text "${text}")
  string(REPLACE "…" "..." text "${text}")
  # Code spans, then emphasis; each must be closed on the cell.
  string(REGEX REPLACE "`([^`]*)`" "\\\\fB\\1\\\\fP" text "${text}")
  string(REGEX REPLACE "\\*([^*]+)\\*" "\\\\fI\\1\\\\fP" text "${text}")
  if(text MATCHES "[`*|]" OR text MATCHES "\\]\\(")
    message(FATAL_ERROR "cmake/LogLines.cmake: cannot turn this cell of docs/log.md's table "
      "of the log's lines into the manual page: ${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(phus_log_lines_roff document out)
  # The document as a list of its lines: CMake would split a line at its
  # semicolons and join lines between square brackets, so those are set aside
  # until a cell is turned.
  file(READ ${document} text)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(roff "")
  set(inside FALSE)
  set(rows 0)
  foreach(line IN LISTS lines)
    if(line STREQUAL "| Line | Meaning |")
      set(inside TRUE)
    elseif(inside AND line MATCHES "^\\|---")
      # The table's rule.
    elseif(inside AND line MATCHES "^\\| (.+) \\| (.+) \\|$")
      phus_markdown_cell_roff(said "${CMAKE_MATCH_1}")
      phus_markdown_cell_roff(meaning "${CMAKE_MATCH_2}")
      # A line of roff that begins with a dot or a quote is a request.
      if(meaning MATCHES "^[.']")
        set(meaning "\\&${meaning}")
      endif()
      string(APPEND roff ".TP\n${said}\n${meaning}.\n")
      math(EXPR rows "${rows} + 1")
    elseif(inside)
      break()
    endif()
  endforeach()
  if(rows EQUAL 0)
    message(FATAL_ERROR "cmake/LogLines.cmake: no table of the log's lines in ${document}")
  endif()
  string(REGEX REPLACE "\n$" "" roff "${roff}")
  set(${out} "${roff}" PARENT_SCOPE)
endfunction()
