// Reading the structure of a ZIP file: end record, central directory, local headers.
//
// A ZIP file is read from its end: the end of central directory record (signature
// 50 4B 05 06, 22 bytes plus a comment of up to 65,535 bytes) gives the position and size of
// the central directory, which holds one record per member (50 4B 01 02, 46 bytes plus
// name, extra field and comment). Each such record points at the member's local header
// (50 4B 03 04, 30 bytes plus name and extra field), behind which the member's data lie.
//
// Worked example, the smallest member file worth having: a member "a" of method 10 whose
// 8 data bytes expand to 13 bytes is 30 + 1 bytes of local header and name (offset 0),
// the 8 data bytes (31), the 47-byte central record (39) and the end record (86):
//   end record: 50 4B 05 06 | 00 00 | 00 00 | 01 00 | 01 00 | 2F 00 00 00 | 27 00 00 00 | 00 00
//               signature     disk    cd disk  here    total   cd size 47    cd offset 39  comment
//
// Every number is checked against the bytes really there before it is used. A fault in
// the end record or the central directory makes the whole file unusable (ZipStatus); a
// fault that concerns one member (its local header, its method, its name) costs only that
// member (MemberStatus). So does a member whose bytes overlap an earlier member's: a file
// can otherwise point many central records at one stretch of compressed data and expand it
// once for each (20 records sharing 100 kB of data give 2 MB; nested, far more), so every
// byte of the file belongs to one member at most. ZIP64, split archives, encryption and data descriptors are
// refused with their own statuses rather than misread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/random_access.h"

namespace ql::zip {

// The reader takes the ZIP file's bytes from a RandomAccess: a file in the tools, memory in
// the tests and the fuzzer.
using ql::RandomAccess;

constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDclImplode = 10;
// The newest format version whose features this reader knows (2.0).
constexpr uint16_t kNewestVersionNeeded = 20;

// One central directory record.
struct ZipMember {
  std::string name;
  uint16_t versionMadeBy = 0;
  uint16_t versionNeeded = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t modificationTime = 0;
  uint16_t modificationDate = 0;
  uint32_t crc32 = 0;  // 0 also stands for "not recorded" (our own wrappers write 0)
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint16_t internalAttributes = 0;
  uint32_t externalAttributes = 0;
  uint32_t localHeaderOffset = 0;
};

struct ZipDirectory {
  std::vector<ZipMember> members;
  uint64_t centralDirectoryOffset = 0;  // member data must end before this
};

// Faults that make the whole file unusable.
enum class ZipStatus : uint8_t {
  kOk,
  kTooShort,                     // shorter than an end record: not a ZIP file
  kNoEndRecord,                  // no end record found: not a ZIP file
  kReadFailed,                   // the file could not be read
  kSplitArchive,                 // the end record or a member names another disk
  kZip64,                        // sizes or counts are ZIP64 placeholders
  kEntryCountsDiffer,            // members "on this disk" differ from the total
  kCentralDirectoryMisplaced,    // the central directory does not end where the end record starts
  kBadCentralSignature,          // a central record lacks 50 4B 01 02
  kCentralRecordTruncated,       // a central record runs past the central directory
  kCentralDirectorySizeDiffers,  // the records do not fill the central directory exactly
};

const char* ZipStatusMessage(ZipStatus status);

// Faults that cost one member.
enum class MemberStatus : uint8_t {
  kOk,
  kUnsafeName,            // the name would leave the current directory (see common/safe_name.h)
  kDirectoryEntry,        // the name ends in a separator: a directory, not a file
  kNewerVersionNeeded,    // version needed to extract is above 2.0
  kEncrypted,             // flag bit 0
  kDataDescriptor,        // flag bit 3: sizes and CRC in a record after the data
  kUnsupportedFlags,      // a flag bit other than the compression options and UTF-8 names
  kUnsupportedMethod,     // neither stored (0) nor DCL Implode (10)
  kStoredSizesDiffer,     // a stored member whose two sizes differ
  kLocalHeaderOutOfFile,  // the local header does not lie before the central directory
  kBadLocalSignature,     // the local header lacks 50 4B 03 04
  kLocalHeaderDiffers,    // method, flags, CRC, sizes or name differ from the central record
  kDataOutOfFile,         // the data run into the central directory or past the file
  kOverlapsOtherMember,   // its local header or data share bytes with an earlier member's
  kReadFailed,            // the member's bytes could not be read
  kStreamInvalid,         // the compressed data are malformed (detail: an ExplodeStatus)
  kCrcMismatch,           // the expanded data do not have the recorded CRC-32
  kWriteFailed,           // the expanded data could not be written
};

const char* MemberStatusMessage(MemberStatus status);

// Reads the end record and the central directory.
ZipStatus ReadDirectory(RandomAccess& file, ZipDirectory& directory);

// Checks what the central record alone can tell: name, version, flags, method, sizes.
MemberStatus CheckMember(const ZipMember& member);

// The stretches of a ZIP file taken by the members located so far, each from its local
// header to the end of its data. One per ZIP file read.
class TakenSpans {
 public:
  // Takes [begin, end) when it shares no byte with a stretch taken before; false otherwise.
  bool Take(uint64_t begin, uint64_t end);

 private:
  std::map<uint64_t, uint64_t> ends_;  // the end of every taken stretch, by its beginning
};

// Reads and checks the member's local header against its central record and takes its
// stretch in `taken` (central directory order decides which of two overlapping members is
// refused: the later one); gives the position of the member's first data byte.
MemberStatus LocateMemberData(RandomAccess& file, const ZipDirectory& directory, const ZipMember& member,
                              TakenSpans& taken, uint64_t& dataOffset);

}  // namespace ql::zip
