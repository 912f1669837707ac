// The .pak archive: one file holding a set of game files.
//
// Layout, every integer an unsigned 32-bit little-endian word, nothing aligned:
//   PakHeader, 20 bytes:  magic 0x00006E71, tag, valueA, valueB, entryCount
//   entryCount records:   nameLength, name bytes (no terminator), offset, storedSize,
//                         originalSize
//   the data area:        each entry's storedSize bytes at its absolute offset
// An entry whose two sizes are equal is stored (its bytes are the file); otherwise they are a
// DCL Implode stream that expands to originalSize bytes. There is no other flag.
//
// Example, the 46-byte archive of one file a.txt holding "hello":
//   71 6E 00 00  D3 D4 7D 09  01 00 00 00  03 00 00 00  01 00 00 00    header, 1 entry
//   05 00 00 00  61 2E 74 78 74                                        nameLength 5, "a.txt"
//   29 00 00 00  05 00 00 00  05 00 00 00                              offset 41, sizes 5 and 5
//   68 65 6C 6C 6F                                                     the data at 41..45
//
// The reader trusts nothing: it reads the directory record by record from a bounded source
// and checks every length against the bytes really there. The writer lays out archives the
// way our builder makes them (data directly behind the directory, in directory order) and
// refuses anything the 32-bit fields cannot hold.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/random_access.h"

namespace ql::pak {

constexpr uint32_t kPakMagic = 0x00006E71;
constexpr uint32_t kPakTag = 0x097DD4D3;
constexpr uint32_t kPakValueA = 1;
constexpr uint32_t kPakValueB = 3;
constexpr size_t kPakHeaderSize = 20;
// A record without its name: nameLength, offset, storedSize, originalSize.
constexpr size_t kPakRecordFixedSize = 16;
// Longest entry name we read or write. No file system takes a longer path, it is also the most
// a ZIP wrapper can name, and it keeps a hostile record from making us allocate gigabytes.
constexpr uint32_t kPakMaxNameLength = 65535;
// All data must end within the first 4,294,967,295 bytes: offsets and sizes are 32-bit.
constexpr uint64_t kPakMaxArchiveSize = 0xFFFFFFFFu;

struct PakHeader {
  uint32_t magic = kPakMagic;
  uint32_t tag = kPakTag;
  uint32_t valueA = kPakValueA;
  uint32_t valueB = kPakValueB;
  uint32_t entryCount = 0;
};

struct PakEntry {
  std::string name;  // raw bytes as stored; may hold anything, including NUL
  uint32_t offset = 0;
  uint32_t storedSize = 0;
  uint32_t originalSize = 0;

  bool IsStored() const { return storedSize == originalSize; }
  // One past the entry's last data byte, in 64 bits so it cannot wrap.
  uint64_t DataEnd() const { return static_cast<uint64_t>(offset) + storedSize; }
};

// One cause each; PakStatusMessage() turns them into text.
enum class PakStatus {
  kOk,
  kHeaderTruncated,    // the file is shorter than the 20-byte header
  kBadMagic,           // the first word is not 0x00006E71
  kRecordTruncated,    // the file ends inside a directory record
  kNameTooLong,        // a record's nameLength exceeds kPakMaxNameLength (that entry only)
  kDataBeyondEnd,      // an entry's data run past the end of the file (that entry only)
  kReadFailed,         // the source could not deliver bytes that are there
  kFileTooLarge,       // writer: a file of 4 GiB or more cannot be an entry
  kArchiveTooLarge,    // writer: the data would reach beyond the 32-bit offset range
};

const char* PakStatusMessage(PakStatus status);

// ---------------------------------------------------------------------------------------
// Reading

// The directory reader gets its bytes from a RandomAccess: an open archive file in the
// tools, memory in the tests and the fuzzer.
using PakSource = RandomAccess;

// Reads the header, then the records one at a time; holds one record in memory at most.
class PakDirectoryReader {
 public:
  explicit PakDirectoryReader(PakSource& source) : source_(source) {}

  // kOk, kHeaderTruncated, kBadMagic or kReadFailed. Must come first.
  PakStatus ReadHeader(PakHeader& header);
  // True while records remain (after a successful header and before any archive-level
  // failure).
  bool HasNext() const { return ok_ && index_ < count_; }
  // Reads the next record. kOk; kNameTooLong with the name left empty but the sizes read and
  // the reader moved past the record, so the caller can go on; or kRecordTruncated /
  // kReadFailed, after which HasNext() is false.
  PakStatus Next(PakEntry& entry);
  // Number of records read so far, i.e. the 1-based number of the one Next() last gave.
  uint32_t RecordsRead() const { return index_; }
  uint32_t EntryCount() const { return count_; }

 private:
  PakStatus Stop(PakStatus status);

  PakSource& source_;
  uint64_t position_ = 0;  // start of the next record
  uint32_t count_ = 0;
  uint32_t index_ = 0;
  bool ok_ = false;
};

// kOk when the entry's data lie wholly inside an archive of `archiveSize` bytes, else
// kDataBeyondEnd.
PakStatus CheckEntryData(const PakEntry& entry, uint64_t archiveSize);

// Reads the whole directory of an archive that is to be changed, where nothing may be
// passed over: every record whole, every name within kPakMaxNameLength, every entry's data
// inside the archive. On failure `failedRecord` is the 1-based record at fault (0: the
// header).
PakStatus ReadPakDirectory(PakSource& source, std::vector<PakEntry>& entries, uint32_t& failedRecord);

// ---------------------------------------------------------------------------------------
// Writing

// One file to pack: its name and its size as scanned.
struct PakInput {
  std::string name;
  uint64_t size = 0;
};

// The part of the layout that is fixed before any data are written: every name fits a
// record (else kNameTooLong), every size fits an entry (else kFileTooLarge) and the header
// and directory fit the 32-bit range (else kArchiveTooLarge). `directorySize` is where the
// data area starts; `failedIndex` names the input at fault. A writer that learns the
// entries' sizes as it writes them (compressed entries) checks the rest as it goes.
PakStatus PlanDirectory(const std::vector<PakInput>& inputs, uint64_t& directorySize, size_t& failedIndex);

// Lays out an archive of stored entries for `inputs`, in order: offsets run from D, the end
// of the directory, each entry after the one before. Refuses a name longer than
// kPakMaxNameLength (kNameTooLong), a file of 4 GiB or more (kFileTooLarge) and data reaching
// beyond the 32-bit range (kArchiveTooLarge); `failedIndex` then names the input at fault.
PakStatus PlanPak(const std::vector<PakInput>& inputs, std::vector<PakEntry>& entries, size_t& failedIndex);

// The header our builder writes: the fixed values and `entryCount`.
PakHeader MakePakHeader(uint32_t entryCount);
std::array<uint8_t, kPakHeaderSize> EncodePakHeader(const PakHeader& header);
// Appends one directory record.
void EncodePakEntry(const PakEntry& entry, std::vector<uint8_t>& out);
// Header and directory of a planned archive, i.e. everything before the data area.
std::vector<uint8_t> EncodePakDirectory(const std::vector<PakEntry>& entries);

}  // namespace ql::pak
