# Building phus-sim for the browser with the system's emscripten (Debian's
# package: em++ on PATH, its CMake platform under its own root). The make
# target `web` checks that em++ is there before it configures.
find_program(PHUS_EM_CONFIG em-config REQUIRED)
execute_process(COMMAND ${PHUS_EM_CONFIG} EMSCRIPTEN_ROOT
  OUTPUT_VARIABLE phus_emscripten_root OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE phus_em_config_status)
if(NOT phus_em_config_status EQUAL 0 OR NOT EXISTS
   "${phus_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
  message(FATAL_ERROR "em-config does not name emscripten's root "
    "(it said '${phus_emscripten_root}')")
endif()
include("${phus_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")

# emscripten's own scripts run on node and need the modules that Debian keeps
# in /usr/share/nodejs, which a node of another origin does not search. Every
# compile and link gets them through its launcher.
if(NOT DEFINED ENV{NODE_PATH} AND EXISTS /usr/share/nodejs)
  set(phus_em_launcher ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${phus_em_launcher} CACHE STRING "")
  set(CMAKE_CXX_LINKER_LAUNCHER ${phus_em_launcher} CACHE STRING "")
endif()
