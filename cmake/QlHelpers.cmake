# Shared build settings and the helpers every folder uses to declare its targets.

set(QL_WARNINGS)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(QL_WARNINGS -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
  if(QL_WERROR)
    list(APPEND QL_WARNINGS -Werror)
  endif()
elseif(MSVC)
  set(QL_WARNINGS /W4)
  if(QL_WERROR)
    list(APPEND QL_WARNINGS /WX)
  endif()
endif()

if(QL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QL_FUZZ needs clang (libFuzzer)")
  endif()
  # Every library is instrumented for coverage; only the fuzz targets link the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(MINGW)
  # Each .exe stands alone: no libstdc++/libgcc/winpthread DLLs beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# On other systems the tools link the C++ runtime into themselves: loading the shared
# libstdc++ costs every process about 1.6 million instructions of symbol relocation before
# main, nine tenths of a tool's start, where its few used parts cost nothing once linked in.
# The C library stays shared. Sanitizer builds keep the shared runtime their tools expect.
set(QL_PROGRAM_LINK_OPTIONS)
if(NOT MINGW AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT QL_SANITIZE AND NOT QL_FUZZ)
  set(QL_PROGRAM_LINK_OPTIONS -static-libstdc++ -static-libgcc)
endif()

if(QL_BUILD_TESTS AND (CMAKE_CROSSCOMPILING OR QL_GTEST_SOURCE_DIR))
  include(QlGTestFromSource)
endif()

# Paths compiled into test programs (the sources, the built tools). A Windows program built
# on a Unix host runs under Wine, which shows the host's root directory as drive Z:; with
# the drive named, such a path stays valid whatever drive the test's current directory is on.
set(QL_TARGET_PATH_PREFIX "")
if(WIN32 AND CMAKE_HOST_UNIX)
  set(QL_TARGET_PATH_PREFIX "Z:")
endif()

# Test discovery runs each test program to list its tests. In a cross build that happens
# when CTest starts (through the emulator, if there is one) rather than after linking, so
# the build itself never runs a foreign program.
set(QL_TEST_DISCOVERY_ARGS)
if(CMAKE_CROSSCOMPILING)
  set(QL_TEST_DISCOVERY_ARGS DISCOVERY_MODE PRE_TEST)
endif()

# ql_library(NAME SOURCES ... [DEPS ...]): a static library whose headers are included as
# "folder/header.h" from the project root.
function(ql_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QL_WARNINGS})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# ql_program(NAME SOURCES ... [DEPS ...]): one executable. A tool is installed to
# CMAKE_INSTALL_BINDIR, and so goes into every package, by being declared here; the helper
# programs that tests, fuzzing and benchmarks run (declared below tests/, fuzz/ or bench/)
# are not installed.
function(ql_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QL_WARNINGS})
  target_link_options(${name} PRIVATE ${QL_PROGRAM_LINK_OPTIONS})
  if(ARG_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT folder MATCHES "^(tests|fuzz|bench)(/|$)")
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()

# ql_test(NAME SOURCES ... [DEPS ...] [PROGRAMS target ...]): a GoogleTest executable
# registered with CTest. Each program named in PROGRAMS is built first and its path is
# handed to the test as the macro QL_PROGRAM_<TARGET> (upper case), so tool tests run the
# real binaries. QL_SOURCE_DIR points at the project root (for shared fixtures).
function(ql_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PROGRAMS" ${ARGN})
  if(NOT QL_BUILD_TESTS)
    return()
  endif()
  find_package(GTest REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} ql_test_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE QL_SOURCE_DIR="${QL_TARGET_PATH_PREFIX}${PROJECT_SOURCE_DIR}")
  foreach(program ${ARG_PROGRAMS})
    string(TOUPPER ${program} upper)
    target_compile_definitions(${name} PRIVATE QL_PROGRAM_${upper}="${QL_TARGET_PATH_PREFIX}$<TARGET_FILE:${program}>")
    add_dependencies(${name} ${program})
  endforeach()
  include(GoogleTest)
  # NO_PRETTY_VALUES: table cases are named by their index, so CTest names stay the same from
  # build to build (a printed case struct would include pointer bytes).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES ${QL_TEST_DISCOVERY_ARGS}
                       PROPERTIES TIMEOUT 300)
endfunction()

# ql_fuzzer(NAME SOURCE file [DEPS ...]): one fuzz target over LLVMFuzzerTestOneInput.
# With QL_FUZZ it links libFuzzer; otherwise it links a small replay driver, and CTest runs
# it over fuzz/corpus/NAME/ so every build checks the corpus and the reproducers.
function(ql_fuzzer name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCE})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  if(QL_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  endif()
  if(QL_BUILD_TESTS)
    set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    if(QL_FUZZ)
      add_test(NAME fuzz_replay.${name} COMMAND ${name} -runs=0 ${corpus})
    else()
      add_test(NAME fuzz_replay.${name} COMMAND ${name} ${corpus})
    endif()
    set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 600)
  endif()
endfunction()
