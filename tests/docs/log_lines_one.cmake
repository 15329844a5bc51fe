# Turns the table of one README (-DREADME=...), for log_lines_test.cmake's
# cases that must fail.
include(${SOURCE}/cmake/LogLines.cmake)
phus_log_lines_roff(${README} roff)
