# Turns the table of one document (-DDOCUMENT=...), for log_lines_test.cmake's
# cases that must fail.
include(${SOURCE}/cmake/LogLines.cmake)
phus_log_lines_roff(${DOCUMENT} roff)
