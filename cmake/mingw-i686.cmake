# Cross build for 32-bit Windows, the tools' own target, with MinGW-w64.
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
# Running the result needs a 32-bit Windows or a Wine that can run 32-bit code; where
# neither exists the build is compiled only (tests are then found when CTest runs).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
