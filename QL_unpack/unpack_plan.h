// What becomes of every entry of an archive, decided before any program runs.
//
// The plan is a pure function of the archive's directory and of how the file system that
// receives the files compares names. For each entry, in the archive's order, it says:
// - kWrite: the entry becomes the file of its name in the output directory; a compressed
//   one travels there as a wrapper file named after its position ("17.zip") in a private
//   directory, so no length or character of its name can break the wrapper's name;
// - kReplaced: a later entry becomes the same file (the same name, or on Windows the same
//   name up to letter case and trailing dots and spaces), so only the later one is
//   extracted and this one is reported as lost;
// - kRefused: the name cannot become a file here (it would leave the output directory,
//   or on Windows it is a device name such as "aux.txt" or holds a character Windows
//   forbids), with the reason.
//
// Example, POSIX rules, directory {1 "a.txt" stored, 2 "b" compressed, 3 "a.txt" stored,
// 4 "../x" stored}: 1 kReplaced by 3, 2 kWrite as "2.zip", 3 kWrite, 4 kRefused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "QL_unpack/archive_directory.h"

namespace ql::unpack {

// How the receiving file system names files.
enum class NameRules {
  kPosix,    // names are bytes; "/" separates components
  kWindows,  // ASCII case folded, trailing dots and spaces dropped, "/" and "\" separate,
             // device names and the characters <>:"|?* and 1-31 cannot be files
};

// The rules of the system we run on.
NameRules HostNameRules();

enum class Fate : uint8_t { kWrite, kReplaced, kRefused };

// A few bytes per entry, so that the plan of a large archive costs little beside the
// directory it was made from.
struct Decision {
  Fate fate = Fate::kWrite;
  uint32_t replacedBy = 0;         // kReplaced: index in the plan of the later entry that wins
  const char* refusal = nullptr;   // kRefused: why, as a line's reason
};

struct UnpackPlan {
  std::vector<DirectoryEntry> entries;  // the directory taken over, in the archive's order
  std::string names;                    // their names (ArchiveDirectory::names)
  std::vector<Decision> decisions;      // one per entry
  std::string NameOf(const DirectoryEntry& entry) const { return unpack::NameOf(names, entry); }
};

// Takes the entries and their names over, so that they are held once.
UnpackPlan PlanUnpack(std::vector<DirectoryEntry> entries, std::string names, NameRules rules);

// The wrapper file name of a compressed entry that is written: its position, "17.zip".
std::string WrapperName(const DirectoryEntry& entry);

// Consecutive entries carried out by one run of each extractor, in archive order:
// [first, end) of the entries given.
struct Batch {
  size_t first = 0;
  size_t end = 0;
};

// The work an entry costs, in bytes of decoding: what a compressed entry expands to; for a
// stored entry an eighth of its size, copying being that much cheaper.
uint64_t EntryWork(const DirectoryEntry& entry);

// Splits entries (each with its work and the length of its wrapper's path as an argument,
// 0 for none) into batches: about two per process that may run at once, so that the
// processes finish together, but none with less work than `minBatchWork` unless it is the
// last (more processes writing into one directory cost more than they save when there is
// little to decode), and never more than `maxArgumentBytes` of paths in one batch (a
// Windows command line holds 32,767 characters). Every batch holds at least one entry.
std::vector<Batch> PlanBatches(const std::vector<uint64_t>& work, const std::vector<size_t>& pathLengths,
                               size_t processes, uint64_t minBatchWork, size_t maxArgumentBytes);

// The form in which `rules` compare names: two names with one key are one file.
// "./a//b" and "a/b" are one key under both rules; "A.TXT." and "a.txt" under kWindows.
std::string FileKey(const std::string& name, NameRules rules);

}  // namespace ql::unpack
