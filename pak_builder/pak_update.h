// `ql_pack -u ARCHIVE DIR` and `ql_pack -d ARCHIVE NAME...`: an archive changed in place.
//
// Every regular file directly in DIR replaces the entry of its name, or is added when there
// is none; -d removes the named entries. Everything else is copied through byte for byte: a
// compressed entry keeps its very stream. The entries keep their order, added ones follow in
// the order plain `ql_pack` packs them. The new archive is written as `ql_pack -c` writes one
// (compressed_pack.h), under a temporary name renamed over ARCHIVE only when complete, so a
// failure leaves ARCHIVE as it was.
//
// Example: an archive of a.txt (stored), m.wav (compressed) and z.bin, updated from a
// directory holding m.wav and new.txt, becomes a.txt and z.bin as they were, m.wav
// compressed afresh in its place, and new.txt stored at the end:
//   replace : m.wav : 40000 -> 9120
//   add : new.txt
#pragma once

#include <string>
#include <vector>

#include "pak_builder/compressed_pack.h"
#include "pak_format/pak_format.h"

namespace ql::pak {

// How replacing and added files are written.
enum class UpdateCompression {
  kAsBefore,  // a replacing file as the entry it replaces (compressed or stored); added ones stored
  kCompress,  // -c, -cf: every one compressed when that makes it shorter
  kStore,     // -s: every one stored
};

enum class UpdateAction { kKeep, kReplace, kAdd };

// One entry of the new archive.
struct UpdateStep {
  UpdateAction action = UpdateAction::kKeep;
  size_t entry = 0;       // kKeep, kReplace: the old archive's entry
  size_t file = 0;        // kReplace, kAdd: the directory's file
  bool compress = false;  // kReplace, kAdd
};

struct UpdatePlan {
  std::vector<UpdateStep> steps;        // the new archive, in order
  std::vector<size_t> deleted;          // old entries left out, in archive order
  std::vector<std::string> notFound;    // names to delete that no entry has
};

// -u. A file replaces the last entry of its name (the one the game's readers find), matched
// byte for byte, or ignoring ASCII letter case as well when `ignoreCase` (Windows, where the
// game looks names up that way). An entry keeps its name when a file of another case
// replaces it.
UpdatePlan PlanUpdate(const std::vector<PakEntry>& entries, const std::vector<PakInput>& files,
                      UpdateCompression compression, bool ignoreCase);

// -d. Each name removes every entry of exactly that name or, when there is none, every
// entry of that name in another letter case (a name is typed, and looked up the Windows
// way); a name that matches neither way is not found.
UpdatePlan PlanDelete(const std::vector<PakEntry>& entries, const std::vector<std::string>& names);

// The two commands, from the line on: "\n", the lines of the changed entries ("replace :
// NAME", "add : NAME", "delete : NAME"), the "skip :" lines of the scan, and "\nDone\n\n" or
// the failure. `level` is the compression level of the files compressed. Give the exit status.
int UpdatePak(const std::string& archiveName, const std::string& directoryName, UpdateCompression compression,
              dcl::ImplodeLevel level);
int DeleteFromPak(const std::string& archiveName, const std::vector<std::string>& names);

}  // namespace ql::pak
