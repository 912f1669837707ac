# Turns one built program into a C++ source file that carries its bytes, so that ql_unpack
# can write the program out and run it without anything installed beside it.
#
# Run in script mode at build time (it needs nothing but CMake, so it works the same in
# cross builds, where no program built for the target can run on the build machine):
#   cmake -DINPUT=<program> -DOUTPUT=<file.cpp> -DFUNCTION=<name> -P embed_program.cmake
#
# For a program whose bytes are 4D 5A 90 and FUNCTION PakExtractorImage the output is
#   const unsigned char kImage[] = {
#   0x4d,0x5a,0x90,
#   };
#   ProgramImage PakExtractorImage() { return {kImage, 3}; }
# inside namespace ql::unpack (see program_images.h).
cmake_minimum_required(VERSION 3.16)

foreach(required INPUT OUTPUT FUNCTION)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "embed_program.cmake: ${required} is not set")
  endif()
endforeach()
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "embed_program.cmake: ${INPUT} does not exist")
endif()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
if(size EQUAL 0)
  message(FATAL_ERROR "embed_program.cmake: ${INPUT} is empty")
endif()

# 32 bytes a line keeps the generated file readable in a diff or an editor.
string(REPEAT "." 64 lineOfHex)
string(REGEX REPLACE "(${lineOfHex})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")

file(WRITE "${OUTPUT}.tmp"
"// Generated at build time by QL_unpack/embed_program.cmake from
// ${INPUT}. Do not edit.
#include \"QL_unpack/program_images.h\"

namespace ql::unpack {
namespace {
const unsigned char kImage[] = {
${bytes}
};
}  // namespace

ProgramImage ${FUNCTION}() { return {kImage, ${size}u}; }

}  // namespace ql::unpack
")
# Replaced only when the bytes changed, so an unchanged program costs no recompilation.
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${OUTPUT}.tmp" "${OUTPUT}"
  RESULT_VARIABLE copyResult)
if(NOT copyResult EQUAL 0)
  message(FATAL_ERROR "embed_program.cmake: cannot write ${OUTPUT}")
endif()
file(REMOVE "${OUTPUT}.tmp")
