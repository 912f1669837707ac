// What the unpacker must know of an archive before it starts the extractors: its entries'
// names in order, and which are compressed (their wrappers NAME.zip are the only files it
// hands to the ZIP extractor).
//
// Only the header and the directory are read, never the entries' data, so the plan of a
// 1 GB archive costs a few kilobytes of reading.
#pragma once

#include <string>
#include <vector>

#include "pak_format/pak_format.h"

namespace ql::unpack {

struct PlannedEntry {
  std::string name;
  bool compressed = false;
};

struct ArchivePlan {
  std::vector<PlannedEntry> entries;  // in the archive's order, which decides who wins a name
  // Records that no file can come from: a name too long to read, or the records lost
  // where the directory is cut short.
  uint64_t unreadableRecords = 0;
  std::string directoryProblem;  // why the directory ends early; empty when it is whole
};

enum class PlanStatus { kOk, kCannotOpen, kNotAnArchive };

// Reads the directory of the archive at `path`. kCannotOpen when the file cannot be opened
// or read, kNotAnArchive when it is no archive at all, with `problem` saying why; a
// directory cut short still gives the entries before the cut, as the extractor will write
// those.
PlanStatus ReadArchivePlan(const std::string& path, ArchivePlan& plan, std::string& problem);

}  // namespace ql::unpack
