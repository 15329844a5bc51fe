# What `cmake --install` puts where, and the package CPack makes of it: a
# Debian package on Linux, a ZIP of the executables, a README of Windows' own
# and the licence on Windows.
#
#   cmake --install build/release --prefix DIR
#   cmake --build --preset release --target package
include(GNUInstallDirs)

if(WIN32)
  # A ZIP to unpack anywhere: the programs and the README side by side.
  set(phus_bindir .)
  set(phus_docdir .)
  set(phus_runnerdir .)
else()
  set(phus_bindir ${CMAKE_INSTALL_BINDIR})
  set(phus_docdir ${CMAKE_INSTALL_DOCDIR})
  # phus-sim runs each broken house as an executable of its own. Those are no
  # commands for the user, so they go into a directory of the package's own,
  # which phus-sim finds relative to its own place.
  set(phus_runnerdir ${CMAKE_INSTALL_LIBEXECDIR}/phus)
endif()

install(TARGETS phus RUNTIME DESTINATION ${phus_bindir})
# The checker of logs, for a log of a real run: phus > run.log, then
# phus-logcheck run.log.
install(TARGETS phus-logcheck RUNTIME DESTINATION ${phus_bindir})
if(WIN32)
  # A Windows user gets a README of their own (how to start it, the code
  # page, the simulator and the checker) and the licence.
  install(FILES packaging/windows/README.txt DESTINATION ${phus_docdir})
  install(FILES LICENSE DESTINATION ${phus_docdir} RENAME LICENSE.txt)
  # A way in for someone who has never opened a command prompt: a
  # double-click opens one in the folder, with a short greeting.
  install(FILES packaging/windows/Kommandoprompt.cmd DESTINATION ${phus_docdir})
  # The course, as text: the lesson, the exercises and the class notes, with
  # the picture the lesson shows.
  install(FILES docs/lesson.md docs/exercises.md docs/teaching.md docs/phus-sim.md docs/page.png
    DESTINATION ${phus_docdir}/course)
  # phus-sim in the browser, for the broken houses, sweeps and a house of
  # one's own without any toolchain: a page built by emscripten
  # (tests/win32/windows.sh package builds it and names it here).
  set(PHUS_WEB_PAGE "" CACHE FILEPATH "phus-sim.html of the web preset, for the Windows ZIP")
  if(PHUS_WEB_PAGE)
    install(FILES ${PHUS_WEB_PAGE} DESTINATION ${phus_docdir})
  endif()
else()
  # The README and the pages it links to, beside it as in the tree, so that
  # its links lead to them where it is installed too.
  install(FILES README.md DESTINATION ${phus_docdir})
  install(DIRECTORY docs/ DESTINATION ${phus_docdir}/docs FILES_MATCHING PATTERN "*.md"
    PATTERN "*.png")
endif()

if(TARGET phus-sim)
  install(TARGETS phus-sim RUNTIME DESTINATION ${phus_bindir})
  get_property(sim_targets DIRECTORY sim PROPERTY BUILDSYSTEM_TARGETS)
  list(FILTER sim_targets INCLUDE REGEX "^phus-sim-broken-")
  install(TARGETS ${sim_targets} RUNTIME DESTINATION ${phus_runnerdir})
  file(RELATIVE_PATH runner_from_bin /prefix/${phus_bindir} /prefix/${phus_runnerdir})
  if(runner_from_bin STREQUAL "")
    set(runner_from_bin .)
  endif()
  file(RELATIVE_PATH bin_from_runner /prefix/${phus_runnerdir} /prefix/${phus_bindir})
  if(bin_from_runner STREQUAL "")
    set(bin_from_runner .)
  endif()
  target_compile_definitions(sim_host PRIVATE PHUS_SIM_RUNNER_DIR="${runner_from_bin}"
    PHUS_SIM_DIR_FROM_RUNNER="${bin_from_runner}")
  # Where phus-sim --house finds the sources and libraries a house is built
  # with, installed (sim/app/OwnHouse.cc).
  set(phus_house_kit ${CMAKE_INSTALL_DATADIR}/phus/house)
  file(RELATIVE_PATH kit_from_bin /prefix/${phus_bindir} /prefix/${phus_house_kit})
  target_compile_definitions(sim_app PRIVATE PHUS_SIM_RUNNER_DIR="${runner_from_bin}"
    PHUS_SIM_HOUSE_KIT_DIR="${kit_from_bin}")

  if(NOT WIN32)
    # The houses broken on purpose as they are built, to read beside the
    # real one (the exercises ask which statement moved).
    foreach(runner IN LISTS sim_targets)
      string(REPLACE "phus-sim-broken-" "" name ${runner})
      install(FILES ${PROJECT_BINARY_DIR}/sim/broken/PHus-${name}.cc
        DESTINATION ${CMAKE_INSTALL_DATADIR}/phus/broken)
    endforeach()
    # What phus-sim --house needs to build a student's house where it is
    # installed: the headers a house may include and the sources around it
    # (in share/, as the same text serves every machine), and the simulated
    # program's static libraries beside the runners. Installed as files, so
    # that stripping the package's binaries leaves the libraries' symbols.
    foreach(folder platform kit parking driver)
      install(DIRECTORY ${folder}/ DESTINATION ${phus_house_kit}/${folder}
        FILES_MATCHING PATTERN "*.h" PATTERN "posix" EXCLUDE PATTERN "win32" EXCLUDE
        PATTERN "common" EXCLUDE)
    endforeach()
    # The one header of an implementation that the kit's headers include: the
    # monitor locks the POSIX mutex inline (platform/DirectMutex.h).
    install(FILES platform/posix/DirectMutexPosix.h DESTINATION ${phus_house_kit}/platform/posix)
    install(FILES sim/app/App.h sim/app/main.cc DESTINATION ${phus_house_kit}/sim/app)
    install(FILES sim/host/Host.h DESTINATION ${phus_house_kit}/sim/host)
    # PHus.cc is not built from here: it is the house a student copies.
    install(FILES parking/IndkoerselThread.cc parking/UdkoerselThread.cc parking/PHus.cc
      DESTINATION ${phus_house_kit}/parking)
    install(FILES driver/Driver.cc DESTINATION ${phus_house_kit}/driver)
    foreach(library IN LISTS PHUS_HOUSE_LIBRARIES)
      install(FILES $<TARGET_FILE:${library}> DESTINATION ${phus_runnerdir})
    endforeach()
  endif()
endif()

if(NOT WIN32)
  # Manual pages and the changelog are installed compressed, as Debian wants
  # them; -n keeps name and time stamp out of the gzip header, so that two
  # builds of one source give the same bytes.
  set(compressed)
  # The log's lines in phus.1 come from docs/log.md's table of them.
  include(${PROJECT_SOURCE_DIR}/cmake/LogLines.cmake)
  phus_log_lines_roff(${PROJECT_SOURCE_DIR}/docs/log.md PHUS_LOG_LINES_ROFF)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/log.md)
  foreach(page phus.1 phus-sim.1 phus-logcheck.1)
    configure_file(man/${page}.in ${PROJECT_BINARY_DIR}/packaging/${page} @ONLY)
  endforeach()
  foreach(source packaging/phus.1 packaging/phus-sim.1 packaging/phus-logcheck.1
                 ${PROJECT_SOURCE_DIR}/packaging/changelog)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${PROJECT_BINARY_DIR})
    get_filename_component(name ${source} NAME)
    set(output ${PROJECT_BINARY_DIR}/packaging/${name}.gz)
    add_custom_command(OUTPUT ${output}
      COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${source} ${output}
      DEPENDS ${source}
      VERBATIM)
    list(APPEND compressed ${output})
  endforeach()
  add_custom_target(phus_compressed_docs ALL DEPENDS ${compressed})
  install(FILES ${PROJECT_BINARY_DIR}/packaging/phus.1.gz ${PROJECT_BINARY_DIR}/packaging/phus-sim.1.gz
    ${PROJECT_BINARY_DIR}/packaging/phus-logcheck.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz packaging/copyright
    DESTINATION ${phus_docdir})
endif()

set(CPACK_PACKAGE_NAME phus)
set(CPACK_PACKAGE_VENDOR "phus")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "parking house that shows a monitor at work")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CHECKSUM SHA256)
if(WIN32)
  set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt)
else()
  set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
endif()
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(PHUS_PACKAGE_MAINTAINER "phus maintainers <maintainers@phus.invalid>"
      CACHE STRING "The Maintainer field of the Debian package")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PHUS_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION education)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # phus-sim --house compiles a student's house; it works with the compiler
  # phus was built with, which Debian's g++ is.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "g++")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A small console program for learning the monitor concept: a parking house\n"
    "with 10 places, two threads that drive cars in and one that drives cars out\n"
    "at random intervals, and a monitor that guards the count of cars under a\n"
    "named mutex shared by every copy of the program a user runs. Every step is\n"
    "written to the console in Danish. phus-sim runs the same program on a\n"
    "simulated clock, checks its logs and shows or draws a run; phus-logcheck\n"
    "checks the log of a real run.")
  string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
endif()

include(CPack)
