# MinGW-w64 cross build for 64-bit Windows. Its programs run here under Wine,
# so CTest runs the tests through it.
#
# QX_WINEPREFIX names the Wine prefix the tests use; by default one inside the
# build tree, so a build never touches the user's own ~/.wine.

set(QX_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)

set(QX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix the cross-built tests run in")
# The empty overrides keep Wine from offering to install its .NET and HTML
# engines, which would wait for a user.
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEPREFIX=${QX_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine)
