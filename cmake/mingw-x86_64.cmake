# Cross build for 64-bit Windows with MinGW-w64; the tests run under wine64.
#   cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QL_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# CTest starts every test program through wine64, called directly (the "wine" launcher
# script would look for a 32-bit loader too). Each build directory gets a Wine prefix of
# its own so that a run never depends on, or changes, the user's ~/.wine.
set(QL_WINE /usr/lib/wine/wine64 CACHE FILEPATH "Wine loader that runs the x86_64 tests")
set(QL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix for the tests")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEPREFIX=${QL_WINE_PREFIX} WINEDEBUG=-all ${QL_WINE})
