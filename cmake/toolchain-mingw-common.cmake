# Shared part of the MinGW-w64 cross toolchains. The including file sets
# QX_MINGW_TRIPLE before including this one.
#
# The posix thread model is used: it gives std::thread and std::mutex to any
# code that wants them, and links statically (winpthread goes into the
# executable with -static), so nothing beside the .exe has to ship.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${QX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QX_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Benchmarks are measured natively only.
set(QX_BENCHMARKS OFF CACHE BOOL "Build the benchmarks (native only)" FORCE)
