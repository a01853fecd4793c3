# MinGW-w64 cross build for 32-bit Windows: the release build. 32-bit programs
# cannot run on the build machines, so it is compiled and linked, not run.

set(QX_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
