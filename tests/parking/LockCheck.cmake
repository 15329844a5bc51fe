# Runs the compiler's lock checking on two versions of the house with one and
# the same command: the real house must compile without a word, the broken one
# must be refused with EXPECT. The real house is the control: if the command
# itself were wrong (a missing include path, an unknown flag), the broken house
# would fail for that reason and the check would prove nothing.
#
#   cmake -DCOMPILER=... -DFLAGS=a;b -DREAL=file -DBROKEN=file -DEXPECT=regex -P LockCheck.cmake
foreach(required COMPILER FLAGS REAL BROKEN EXPECT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "LockCheck.cmake needs -D${required}=...")
  endif()
endforeach()

execute_process(COMMAND ${COMPILER} ${FLAGS} -fsyntax-only ${REAL}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "the real house does not compile cleanly (status ${status}):\n${out}${err}")
endif()

execute_process(COMMAND ${COMPILER} ${FLAGS} -fsyntax-only ${BROKEN}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "the broken house ${BROKEN} compiles; the lock checking is off:\n${out}${err}")
endif()
if(NOT err MATCHES "${EXPECT}")
  message(FATAL_ERROR "the broken house failed, but not with '${EXPECT}':\n${out}${err}")
endif()
message(STATUS "the broken house is refused as expected:\n${err}")
