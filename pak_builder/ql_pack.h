// ql_pack, the archive builder: packs the regular files directly inside one directory into
// a .pak archive of stored entries (see pak_format/pak_format.h), named after the directory
// with ".pak" appended and placed beside it. `-c DIR` compresses (compressed_pack.h);
// `-u ARCHIVE DIR` and `-d ARCHIVE NAME...` change an archive (pak_update.h).
//
// A run prints "\n", then "pack : NAME\n" for each file while its data are copied, and
// "\nDone\n\n" at the end. The archive is written under a temporary name and renamed into
// place only when complete: a failed run prints what failed and "\nFailed\n\n", exits with
// status 1, and leaves any earlier archive of that name as it was.
#pragma once

#include <string>
#include <vector>

#include "pak_builder/compressed_pack.h"
#include "pak_format/pak_format.h"
#include "platform/platform.h"

namespace ql::pak {

constexpr int kPackDone = 0;
constexpr int kPackFailed = 1;  // also the status after the usage line

void PrintPackBanner();
void PrintPackUsage();

// The files to pack: every regular file directly in `directory` (not below it), hidden and
// read-only ones included, in the directory search's fixed order, each with the size the
// search reports. That size is the entry's size throughout. Anything else found there (a
// FIFO, a device, a dangling link) is passed over with a "skip : NAME : why" line, and so is
// the file `archiveName` when it lies in the directory: an archive never packs itself. Fails
// when the directory cannot be listed.
platform::OsStatus ScanPakInputs(const std::string& directory, const std::string& archiveName,
                                 std::vector<PakInput>& inputs);

// Writes `inputs`, files of `directory`, as the archive `archiveName`: header and directory
// first, then each file's data, printing "pack : NAME\n" as it goes and "\nDone\n\n" at the
// end. A file whose size is no longer the one in `inputs` fails the run. Gives the exit status.
int WritePak(const std::string& directory, const std::string& archiveName, const std::vector<PakInput>& inputs);

// Packs `directoryName` into `directoryName` + ".pak" (a trailing separator is dropped
// first). Gives the exit status.
int BuildPak(const std::string& directoryName);
// The same with compressed entries (`ql_pack -c DIR`, `-cf` for the fast level).
int BuildCompressedPak(const std::string& directoryName, const CompressedPackOptions& options);
bool IsCompressOption(const std::string& argument);

// Prints `problem` and "\nFailed\n\n", the end of every failed run. Gives kPackFailed.
int PackFailed(const std::string& problem);

// "maps/" and "maps\\" pack "maps" into "maps.pak" beside it, not into a hidden ".pak" inside
// it. A root such as "/" is kept as it is.
std::string WithoutTrailingSeparators(std::string path);

// Opens the file at `path` (exact) and checks that it still has the `size` bytes the scan
// saw; false with the line in `problem` otherwise.
bool OpenChecked(const std::string& path, uint64_t size, platform::File& file, std::string& problem);

// Appends the `size` bytes of the file at `path` to `archive` (written as `archiveName`).
// The file must still have the size the scan saw, when opened and when read to its end, so
// that the archive agrees with its directory; anything else is a failure described in
// `problem`, which names the archive when it was the archive that could not be written.
bool CopyFileData(const std::string& path, uint32_t size, platform::BlockWriter& archive,
                  const std::string& archiveName, std::string& problem);

// Whether `file` ends at `size`: a file that gives more bytes than its size says (the
// system's made-up files in /proc report 0) would be packed cut short. `path` names it in
// `problem`.
bool EndsAtItsSize(platform::File& file, uint64_t size, const std::string& path, std::string& problem);

// The whole program: banner, then the command line (the arguments after the program name;
// only the first counts).
int RunQlPack(const std::vector<std::string>& arguments);

}  // namespace ql::pak
