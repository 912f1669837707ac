# GoogleTest compiled from source inside the build, for cross builds (the host's libgtest
# cannot link into Windows programs) and for systems without an installed GoogleTest (pass
# -DQL_GTEST_SOURCE_DIR=<a googletest checkout>). Debian's googletest package ships the
# sources the cross toolchains point at; nothing is downloaded. Later find_package(GTest)
# calls are answered by this build (FetchContent's redirection), so the test folders need
# no cases of their own.
if(CMAKE_VERSION VERSION_LESS 3.24)
  message(FATAL_ERROR "Building GoogleTest from source needs CMake 3.24 or newer (OVERRIDE_FIND_PACKAGE)")
endif()
if(NOT EXISTS "${QL_GTEST_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest sources not found at QL_GTEST_SOURCE_DIR=${QL_GTEST_SOURCE_DIR}"
                      " (Debian: apt install googletest)")
endif()
include(FetchContent)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)  # MSVC: the same runtime as our code
FetchContent_Declare(GTest SOURCE_DIR "${QL_GTEST_SOURCE_DIR}" OVERRIDE_FIND_PACKAGE)
FetchContent_MakeAvailable(GTest)
# The mocking library is built only when a test links it.
foreach(target gmock gmock_main)
  if(TARGET ${target})
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endforeach()
