# The manual page's list of the log's lines is made from docs/log.md's table
# (cmake/LogLines.cmake). Each case is a small document; the roff it gives must
# be exactly the expected, and a cell the turning does not know must stop it.
#   cmake -DSOURCE=<repository root> -DWORK=<scratch directory> -P log_lines_test.cmake
include(${SOURCE}/cmake/LogLines.cmake)

set(failures 0)

# A document with the table `rows` between other text.
function(write_document name rows)
  file(WRITE ${WORK}/${name}.md
    "# A title\n\nText with [a link](#x) and a; semicolon.\n\n"
    "| Line | Meaning |\n|---|---|\n${rows}\nAfter the table: | not | a row |\n")
endfunction()

function(expect name rows expected)
  write_document(${name} "${rows}")
  phus_log_lines_roff(${WORK}/${name}.md roff)
  if(NOT roff STREQUAL expected)
    message(SEND_ERROR "${name}: got\n${roff}\nwanted\n${expected}")
  endif()
endfunction()

expect(plain "| `test` | the program has started |\n"
  ".TP\n\\fBtest\\fP\nthe program has started.")
# Semicolons and square brackets survive CMake's lists; dashes, quotes, the
# o-slash and the ellipsis are spelt as roff spells them.
expect(escapes "| `P-hus fuld indkørsel venter` | it waits; [then] looks again |\n| `Mutex '…' Closed` | the house's mutex is *closed* |\n"
  ".TP\n\\fBP\\-hus fuld indk\\[/o]rsel venter\\fP\nit waits; [then] looks again.\n.TP\n\\fBMutex \\(aq...\\(aq Closed\\fP\nthe house\\(aqs mutex is \\fIclosed\\fP.")
# A meaning that begins with a dot would be a request of roff's.
expect(dot "| `x` | .5 s later |\n" ".TP\n\\fBx\\fP\n\\&.5 s later.")

# What it cannot turn, and a document without the table, stop the configuration.
function(expect_stop name)
  execute_process(COMMAND ${CMAKE_COMMAND} -DDOCUMENT=${WORK}/${name}.md -DSOURCE=${SOURCE}
    -P ${SOURCE}/tests/docs/log_lines_one.cmake RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    message(SEND_ERROR "${name}: the table was turned, though it should have stopped")
  endif()
endfunction()
write_document(unclosed "| `a` | an *unclosed emphasis |\n")
expect_stop(unclosed)
write_document(link "| `a` | see [the log](#x) |\n")
expect_stop(link)
file(WRITE ${WORK}/none.md "# No table here\n")
expect_stop(none)
