// The two programs that ql_unpack carries inside itself.
//
// Their bytes are put into ql_unpack when it is built (embed_program.cmake turns each
// built program into a generated source file), so ql_unpack needs nothing installed beside
// it: it writes the images out as tool1.exe and tool2.exe, runs them and deletes them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ql::unpack {

struct ProgramImage {
  const uint8_t* bytes;
  size_t size;
};

// The PAK extractor xtrak: "-e ARCHIVE" writes every entry into the current directory,
// a stored entry as the file itself, a compressed entry as NAME.zip holding its stream.
ProgramImage PakExtractorImage();

// Our ZIP extractor: "-extract NAME.zip" writes the member of that file into the current
// directory, expanded; exit status 0 only when it did.
ProgramImage ZipExtractorImage();

}  // namespace ql::unpack
