// `ql_pack -c`: the archive builder's compressing writer.
//
// Each file becomes a compressed entry (one DCL Implode stream, see dcl_implode/) when its
// stream is shorter than the file, else a stored entry; a stream exactly as long as the
// file cannot be told from stored data and is not used. The literal mode and dictionary
// size are chosen per file (ChooseImplodeOptions). Everything else is as `ql_pack DIR`:
// the same checks and messages, one "pack : NAME" line per file in directory order (a
// compressed file adds ": SIZE -> STORED"), the archive written under a temporary name and
// renamed into place when complete, the same bytes from the same tree on every run.
//
// The directory precedes the data but holds the compressed sizes, known only after
// compressing; its length is known from the names alone. So the writer leaves room for it,
// writes the data behind it in directory order, and writes it last. The same writer serves
// `ql_pack -u` and `-d`, whose kept entries are copied from the old archive as they are. Files are compressed
// on a few threads at once; a file's stream waits in memory until its turn, with the files
// waiting at any time bounded in number and in bytes. A file of more than 16 MiB is
// compressed by the writing thread straight into the archive instead, so memory stays flat
// whatever the sizes of the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dcl_implode/dcl_implode.h"
#include "pak_format/pak_format.h"
#include "platform/platform.h"

namespace ql::pak {

struct CompressedPackOptions {
  dcl::ImplodeLevel level = dcl::ImplodeLevel::kBest;
  unsigned threads = 0;  // compressing threads besides the writer; 0 picks by the machine
};

// The literal mode and dictionary size for a file like `sample` (pieces from across a
// file too large to try whole): each of the six choices compresses the sample at the fast
// level, and the one with the shortest stream is taken with `level`; on a tie the smaller
// dictionary, and plain before coded literals. (A file of up to 64 KiB is its own
// sample; at the fast level it is instead compressed whole in all six ways, and the
// shortest stream kept.)
dcl::ImplodeOptions ChooseImplodeOptions(const uint8_t* sample, size_t size, dcl::ImplodeLevel level,
                                         dcl::Imploder& imploder);

// One entry of an archive being written, and where its data come from.
struct PackJob {
  std::string name;              // the entry's name
  std::string verb = "pack";     // its line, "VERB : NAME"; none when empty
  std::string path;              // the file whose bytes it holds, unless kept
  uint64_t size = 0;             // that file's size as scanned
  bool compress = false;         // tried as a stream, stored when that is not shorter
  const PakEntry* kept = nullptr;  // otherwise an entry of an archive being changed, copied as it is
};

// Writes `jobs` as the archive `archiveName`, in order, each entry's data behind the one
// before; kept entries are copied from `keptFrom` (the archive being changed, closed before
// its replacement is renamed into place). The directory is written last, once every size
// is known, so an archive is refused only when the data really pass the 32-bit offsets.
// One line per job with a verb ("pack : NAME", for a compressed entry ": SIZE -> STORED"),
// then "\nDone\n\n"; a failure prints why and "\nFailed\n\n" and leaves `archiveName` as it
// was. Gives the exit status.
int WritePakJobs(const std::vector<PackJob>& jobs, const std::string& archiveName, const CompressedPackOptions& options,
                 platform::File* keptFrom);

// Like WritePak (ql_pack.h), with every file compressed. Gives the exit status.
int WriteCompressedPak(const std::string& directory, const std::string& archiveName,
                       const std::vector<PakInput>& inputs, const CompressedPackOptions& options);

}  // namespace ql::pak
