// The unpacker: turns the archive NAME.pak into the directory NAME.pak.dir beside it (or a
// directory the user names), holding every entry of the archive as a file, compressed
// entries expanded.
//
// It does no archive work itself. From the archive's directory it first decides the fate
// of every entry (unpack_plan.h): which file it becomes, which are refused and which a
// later entry replaces. Then it only carries that plan out with the two programs it
// carries, both started in the output directory:
//   tool1.exe -p /abs/data.pak WORK/list       writes each stored entry straight into the
//                                              output directory and each compressed one as
//                                              the wrapper WORK/N.zip (N its position)
//   tool2.exe -extract WORK/2.zip WORK/7.zip   expands a batch of wrappers straight into
//                                              the output directory; up to four batches run
//                                              at once, their output shown in archive order
// WORK is the run's private directory (work_directory.h). No entry name is ever an
// argument: entries are chosen by position and wrappers named by the unpacker, so no name
// is read as a filter or cut short, and nothing is renamed between directories.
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
// directory or absolute), into `outputDirectory` (created with any missing parents), or
// ARCHIVE.dir when that is empty. Prints its problems and gives the exit status.
int UnpackArchive(const std::string& archiveArgument, const std::string& outputDirectory, ProgramImage pakExtractor,
                  ProgramImage zipExtractor);

}  // namespace ql::unpack
