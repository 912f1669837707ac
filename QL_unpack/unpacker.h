// The unpacker: turns the archive NAME.pak into the directory NAME.pak.dir beside it,
// holding every entry of the archive as a file, compressed entries expanded.
//
// It does no archive work itself. It writes the two programs it carries into a private
// directory of its own and runs the PAK extractor (tool1.exe -e ARCHIVE) in a private
// staging directory beside the output directory. It then moves each stored entry from there
// into the output directory and runs the ZIP extractor (tool2.exe -extract WRAPPER) in the
// output directory on the staged wrapper of each compressed entry, in the archive's order.
// No wrapper is ever in the output directory, so no entry is taken for one and no member's
// file can replace one.
//
// For an archive holding the stored entry a.txt and the compressed entry m.wav the runs are:
//   tool1.exe -e /abs/path/data.pak                  in STAGING: writes a.txt and m.wav.zip
//   tool2.exe -extract STAGING/m.wav.zip             in data.pak.dir: writes m.wav
// with STAGING/a.txt renamed to data.pak.dir/a.txt between the two, and data.pak.dir holds
// a.txt and m.wav.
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
