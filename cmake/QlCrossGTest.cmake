# GoogleTest for cross builds. The host's libgtest cannot link into Windows programs, so
# the test framework is compiled from source with the cross compiler, inside the build.
# Debian's googletest package ships those sources; nothing is downloaded. Later
# find_package(GTest) calls are answered by this build (FetchContent's redirection), so
# the test folders need no cross-build cases of their own.
cmake_minimum_required(VERSION 3.24)  # OVERRIDE_FIND_PACKAGE
if(NOT EXISTS "${QL_GTEST_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest sources not found at QL_GTEST_SOURCE_DIR=${QL_GTEST_SOURCE_DIR}"
                      " (Debian: apt install googletest)")
endif()
include(FetchContent)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
FetchContent_Declare(GTest SOURCE_DIR "${QL_GTEST_SOURCE_DIR}" OVERRIDE_FIND_PACKAGE)
FetchContent_MakeAvailable(GTest)
