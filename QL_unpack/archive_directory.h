// What the unpacker reads of an archive before it starts the extractors: each record's
// position, name and kind. Only the header and the directory are read, never the entries'
// data, so the directory of a 1 GB archive costs a few kilobytes of reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ql::unpack {

// One is held per entry, its name apart (ArchiveDirectory::names): 24 bytes, not a string's
// 32 and the name's own allocation.
struct DirectoryEntry {
  size_t nameStart = 0;     // where its name begins in the names
  uint16_t nameLength = 0;  // no name is longer than 65,535 bytes
  bool compressed = false;
  uint32_t position = 0;      // 1-based number of its record: how the PAK extractor is told it
  uint32_t storedSize = 0;    // its bytes in the archive
  uint32_t originalSize = 0;  // what the file holds once it has arrived
};

// The name of `entry` in `names`.
inline std::string NameOf(const std::string& names, const DirectoryEntry& entry) {
  return names.substr(entry.nameStart, entry.nameLength);
}

struct ArchiveDirectory {
  std::vector<DirectoryEntry> entries;  // in the archive's order, which decides who wins a name
  std::string names;                    // the entries' names, one after the other
  // Adds an entry whose name is at most 65,535 bytes long.
  void Append(const std::string& name, uint32_t position, bool compressed, uint32_t storedSize, uint32_t originalSize);
  // Records that no file can come from: a name too long to read, or the records lost
  // where the directory is cut short.
  uint64_t unreadableRecords = 0;
  std::string directoryProblem;  // why the directory ends early; empty when it is whole
};

enum class DirectoryStatus { kOk, kCannotOpen, kNotAnArchive };

// Reads the directory of the archive at `path`. kCannotOpen when the file cannot be opened
// or read, kNotAnArchive when it is no archive at all, with `problem` saying why; a
// directory cut short still gives the entries before the cut.
DirectoryStatus ReadArchiveDirectory(const std::string& path, ArchiveDirectory& directory, std::string& problem);

}  // namespace ql::unpack
