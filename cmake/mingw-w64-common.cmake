# What both MinGW-w64 toolchain files share; PHUS_MINGW_TRIPLE names the target.
set(CMAKE_C_COMPILER ${PHUS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PHUS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PHUS_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PHUS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes (and winpthread under them) linked in, so that an
# executable runs on a bare Windows machine with no DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run under Wine. The launcher gives Wine a prefix of its own in the
# build tree and keeps it quiet and headless.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/win32/wine-run.sh)
