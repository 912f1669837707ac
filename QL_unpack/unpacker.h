// The unpacker: turns the archive NAME.pak into the directory NAME.pak.dir beside it,
// holding every entry of the archive as a file, compressed entries expanded.
//
// It does no archive work itself. It writes the two programs it carries into a private
// directory of its own, runs the PAK extractor (tool1.exe -e ARCHIVE) with the output
// directory as its working directory, then the ZIP extractor (tool2.exe -extract NAME.zip)
// on the wrapper of each compressed entry, deleting a wrapper once it was expanded.
//
// For an archive holding the stored entry a.txt and the compressed entry m.wav the runs
// are, inside data.pak.dir:
//   tool1.exe -e /abs/path/data.pak      writes a.txt and m.wav.zip
//   tool2.exe -extract m.wav.zip         writes m.wav; then m.wav.zip is deleted
// and data.pak.dir holds a.txt and m.wav.
#pragma once

#include <string>

#include "QL_unpack/program_images.h"

namespace ql::unpack {

constexpr int kExitComplete = 0;    // every entry of the archive arrived
constexpr int kExitIncomplete = 1;  // usage shown, nothing done, or some entry missing

// The four banner lines and the usage line, printed as they stand.
void PrintBanner();
void PrintUsage();

// One run for the archive named by `archiveArgument` (a path, relative to the current
// directory or absolute). Prints its problems and gives the exit status.
int UnpackArchive(const std::string& archiveArgument, ProgramImage pakExtractor, ProgramImage zipExtractor);

}  // namespace ql::unpack
