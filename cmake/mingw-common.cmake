# Shared part of the MinGW-w64 cross toolchains (mingw-i686.cmake, mingw-x86_64.cmake).
# The including file sets QL_MINGW_TRIPLE first. Debian's "-posix" compilers are used:
# the default "-win32" ones lack std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${QL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QL_MINGW_TRIPLE}-windres)

# Libraries and headers come from the cross sysroot only, never from the host; programs
# (cmake, ninja, python) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GoogleTest is built from Debian's sources inside the cross build (cmake/QlGTestFromSource.cmake).
set(QL_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")

# zlib (Debian: libz-mingw-w64-dev) is linked statically, like everything else in the .exe.
set(ZLIB_USE_STATIC_LIBS ON)
