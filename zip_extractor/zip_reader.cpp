// ZIP structure reader: finds the end record, walks the central directory and checks each
// member's local header against its central record.
#include "zip_extractor/zip_reader.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/byte_reader.h"
#include "common/safe_name.h"

namespace ql::zip {
namespace {

// The signature constants hold the value of the four bytes read least significant first, so 50 4B
// 05 06 becomes 0x06054B50.
constexpr uint32_t kEndSignature = 0x06054B50;      // 50 4B 05 06
constexpr uint32_t kCentralSignature = 0x02014B50;  // 50 4B 01 02
constexpr uint32_t kLocalSignature = 0x04034B50;    // 50 4B 03 04
// These three sizes cover only the fixed part of each record; names, extra fields and comments
// follow it and are measured by length fields inside it.
constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralRecordSize = 46;
constexpr size_t kLocalHeaderSize = 30;
// The comment length is a 16-bit field, which bounds the search for the end record: it can start
// at most 22 + 65535 = 65557 bytes before the end of the file.
constexpr size_t kLongestComment = 0xFFFF;

// Flag bits that change nothing for the methods we expand: the compression options
// (bits 1 and 2, meaningful for other methods only) and UTF-8 names (bit 11).
constexpr uint16_t kHarmlessFlags = 0x0806;
constexpr uint16_t kEncryptedFlag = 0x0001;
constexpr uint16_t kDataDescriptorFlag = 0x0008;
// The ZIP64 end of central directory locator, 20 bytes right before the end record.
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr size_t kZip64LocatorSize = 20;

struct EndRecord {
  uint64_t offset = 0;  // where the record starts in the file
  uint16_t disk = 0;
  uint16_t centralDirectoryDisk = 0;
  uint16_t entriesHere = 0;
  uint16_t entriesTotal = 0;
  uint32_t centralDirectorySize = 0;
  uint32_t centralDirectoryOffset = 0;
};

// Finds the end record: the last signature whose comment length reaches exactly to the
// end of the file (a comment may itself hold the signature bytes; the length settles it).
ZipStatus FindEndRecord(RandomAccess& file, EndRecord& end) {
  const uint64_t fileSize = file.Size();
  if (fileSize < kEndRecordSize) return ZipStatus::kTooShort;
  const size_t tailSize = static_cast<size_t>(std::min<uint64_t>(fileSize, kEndRecordSize + kLongestComment));
  std::vector<uint8_t> tail(tailSize);
  const uint64_t tailStart = fileSize - tailSize;
  if (!file.ReadAt(tailStart, tail.data(), tail.size())) return ZipStatus::kReadFailed;

  // Starts at the last position where 22 bytes still fit and moves towards the front. The
  // decrement inside the condition lets position 0 be tried without the unsigned counter wrapping:
  // in a 22-byte file `at` starts as 1 and the body runs once, with 0.
  for (size_t at = tailSize - kEndRecordSize + 1; at-- > 0;) {
    ByteReader record(tail.data() + at, tailSize - at);
    if (record.U32() != kEndSignature) continue;
    end.disk = record.U16();
    end.centralDirectoryDisk = record.U16();
    end.entriesHere = record.U16();
    end.entriesTotal = record.U16();
    end.centralDirectorySize = record.U32();
    end.centralDirectoryOffset = record.U32();
    const uint16_t commentLength = record.U16();
    // Example: in a 100-byte file a record at 73 leaves 27 - 22 = 5 bytes, so its comment length
    // must be 5. A rejected candidate leaves its fields in `end`, but the next match overwrites
    // them and the caller reads none of them after kNoEndRecord.
    if (record.Ok() && record.Remaining() == commentLength) {
      end.offset = tailStart + at;
      return ZipStatus::kOk;
    }
  }
  return ZipStatus::kNoEndRecord;
}

// The misplaced directory is tested last because ReadDirectory examines that one result further
// for ZIP64. A total of 0xFFFF counts as a ZIP64 mark, so at most 65534 members are accepted. The
// final sum is made in 64 bits, as two 32-bit fields could wrap; with offset 1000 and size 92 the
// end record must start at 1092.
ZipStatus CheckEndRecord(const EndRecord& end) {
  if (end.disk != 0 || end.centralDirectoryDisk != 0) return ZipStatus::kSplitArchive;
  if (end.entriesTotal == 0xFFFF || end.centralDirectorySize == 0xFFFFFFFF || end.centralDirectoryOffset == 0xFFFFFFFF) {
    return ZipStatus::kZip64;
  }
  if (end.entriesHere != end.entriesTotal) return ZipStatus::kEntryCountsDiffer;
  // Nothing may sit between the central directory and the end record (no ZIP64 locator,
  // no stray bytes); this also keeps the directory inside the file.
  if (uint64_t{end.centralDirectoryOffset} + end.centralDirectorySize != end.offset) {
    return ZipStatus::kCentralDirectoryMisplaced;
  }
  return ZipStatus::kOk;
}

// Consumes exactly one record and leaves the reader at the next one, so the reads must keep the
// order of the fields on disk. A record with a 5-byte name and neither extra field nor comment
// takes 46 + 5 = 51 bytes.
ZipStatus ReadCentralRecord(ByteReader& directory, ZipMember& member) {
  if (directory.Remaining() < kCentralRecordSize) return ZipStatus::kCentralRecordTruncated;
  if (directory.U32() != kCentralSignature) return ZipStatus::kBadCentralSignature;
  member.versionMadeBy = directory.U16();
  member.versionNeeded = directory.U16();
  member.flags = directory.U16();
  member.method = directory.U16();
  member.modificationTime = directory.U16();
  member.modificationDate = directory.U16();
  member.crc32 = directory.U32();
  member.compressedSize = directory.U32();
  member.uncompressedSize = directory.U32();
  const uint16_t nameLength = directory.U16();
  const uint16_t extraLength = directory.U16();
  const uint16_t commentLength = directory.U16();
  const uint16_t diskNumberStart = directory.U16();
  member.internalAttributes = directory.U16();
  member.externalAttributes = directory.U32();
  member.localHeaderOffset = directory.U32();
  const uint8_t* name = directory.Take(nameLength);
  directory.Skip(extraLength);
  directory.Skip(commentLength);
  // One test covers the name and both skipped parts. It has to come before the name is copied,
  // since `name` may be used only if all its bytes were there.
  if (!directory.Ok()) return ZipStatus::kCentralRecordTruncated;
  if (diskNumberStart != 0) return ZipStatus::kSplitArchive;
  member.name.assign(reinterpret_cast<const char*>(name), nameLength);
  return ZipStatus::kOk;
}

}  // namespace

// A new status needs its own case here; the return after the switch answers only for values that
// have none.
const char* ZipStatusMessage(ZipStatus status) {
  switch (status) {
    case ZipStatus::kOk: return "ok";
    case ZipStatus::kTooShort: return "not a ZIP file (too short for an end of central directory record)";
    case ZipStatus::kNoEndRecord: return "not a ZIP file (no end of central directory record)";
    case ZipStatus::kReadFailed: return "the file could not be read";
    case ZipStatus::kSplitArchive: return "archive spans several disks (not supported)";
    case ZipStatus::kZip64: return "ZIP64 archive: it has ZIP64 end records (not supported)";
    case ZipStatus::kEntryCountsDiffer: return "end record: member counts for this disk and in total differ";
    case ZipStatus::kCentralDirectoryMisplaced: return "end record: central directory does not end where the end record begins";
    case ZipStatus::kBadCentralSignature: return "central directory: record without its signature";
    case ZipStatus::kCentralRecordTruncated: return "central directory: record runs past the end of the directory";
    case ZipStatus::kCentralDirectorySizeDiffers: return "central directory: records do not fill the directory's recorded size";
  }
  return "unknown ZIP status";
}

const char* MemberStatusMessage(MemberStatus status) {
  switch (status) {
    case MemberStatus::kOk: return "ok";
    case MemberStatus::kUnsafeName: return "name would leave the current directory";
    case MemberStatus::kDirectoryEntry: return "is a directory entry, not a file";
    case MemberStatus::kNewerVersionNeeded: return "needs an extractor newer than version 2.0";
    case MemberStatus::kEncrypted: return "is encrypted (not supported)";
    case MemberStatus::kDataDescriptor:
      return "has a data descriptor (its sizes and CRC-32 follow its data; not supported)";
    case MemberStatus::kUnsupportedFlags: return "uses general purpose flags that are not supported";
    case MemberStatus::kUnsupportedMethod: return "unsupported method";
    case MemberStatus::kStoredSizesDiffer: return "stored member whose compressed and uncompressed sizes differ";
    case MemberStatus::kLocalHeaderOutOfFile: return "local header lies outside the member area";
    case MemberStatus::kBadLocalSignature: return "local header without its signature";
    case MemberStatus::kLocalHeaderDiffers: return "local header disagrees with the central directory";
    case MemberStatus::kDataOutOfFile: return "member data run past the member area";
    case MemberStatus::kOverlapsOtherMember: return "its data overlap another member's (possible ZIP bomb)";
    case MemberStatus::kReadFailed: return "member data could not be read";
    case MemberStatus::kStreamInvalid: return "compressed data are invalid";
    case MemberStatus::kCrcMismatch: return "CRC-32 of the expanded data differs from the recorded one";
    case MemberStatus::kWriteFailed: return "expanded data could not be written";
  }
  return "unknown member status";
}

// Any status but kOk refuses the whole file, whereas faults of a single member are left to
// CheckMember and LocateMemberData. Records read before a failure stay in `directory`, so its
// contents count only after kOk.
ZipStatus ReadDirectory(RandomAccess& file, ZipDirectory& directory) {
  EndRecord end;
  ZipStatus status = FindEndRecord(file, end);
  if (status != ZipStatus::kOk) return status;
  status = CheckEndRecord(end);
  // A ZIP64 archive need not mark its end record: its locator then sits where the
  // directory should end.
  if (status == ZipStatus::kCentralDirectoryMisplaced && end.offset >= kZip64LocatorSize) {
    // Only the locator's signature is read, not its 20 bytes. If the read fails or the bytes
    // differ, the status stays kCentralDirectoryMisplaced and is returned below.
    uint8_t locator[4];
    if (file.ReadAt(end.offset - kZip64LocatorSize, locator, sizeof locator) &&
        ByteReader(locator, sizeof locator).U32() == kZip64LocatorSignature) {
      return ZipStatus::kZip64;
    }
  }
  if (status != ZipStatus::kOk) return status;

  // The directory's size is bounded by the file's real length (checked above), so this
  // allocation never exceeds the bytes that are there.
  std::vector<uint8_t> bytes(end.centralDirectorySize);
  if (!file.ReadAt(end.centralDirectoryOffset, bytes.data(), bytes.size())) return ZipStatus::kReadFailed;
  ByteReader reader(bytes.data(), bytes.size());
  directory.members.clear();
  directory.members.reserve(end.entriesTotal);
  directory.centralDirectoryOffset = end.centralDirectoryOffset;
  for (uint32_t index = 0; index < end.entriesTotal; ++index) {
    ZipMember member;
    status = ReadCentralRecord(reader, member);
    if (status != ZipStatus::kOk) return status;
    directory.members.push_back(std::move(member));
  }
  // The recorded count drives the loop, and this test catches a count that is too low: two 50-byte
  // records with a count of 1 leave 50 bytes over. A count of 3 fails earlier, with
  // kCentralRecordTruncated.
  if (reader.Remaining() != 0) return ZipStatus::kCentralDirectorySizeDiffers;
  return ZipStatus::kOk;
}

// Judges the central record alone, without reading the file. The first failing test decides what
// is reported, and the name test must stay first because the next line needs a name that is not
// empty. LocateMemberData does not repeat these tests, so callers run this one before it.
MemberStatus CheckMember(const ZipMember& member) {
  if (CheckEntryName(member.name) != NameCheck::kOk) return MemberStatus::kUnsafeName;
  const char last = member.name.back();  // not empty: the name check refuses ""
  if (last == '/' || last == '\\') return MemberStatus::kDirectoryEntry;
  if (member.versionNeeded > kNewestVersionNeeded) return MemberStatus::kNewerVersionNeeded;
  if (member.flags & kEncryptedFlag) return MemberStatus::kEncrypted;
  if (member.flags & kDataDescriptorFlag) return MemberStatus::kDataDescriptor;
  // Encryption and data descriptors were given their own status above; what is left is any other
  // bit outside the mask. Flags 0x0800 pass, 0x0010 are refused.
  if (member.flags & ~kHarmlessFlags) return MemberStatus::kUnsupportedFlags;
  if (member.method != kMethodStored && member.method != kMethodDclImplode) return MemberStatus::kUnsupportedMethod;
  if (member.method == kMethodStored && member.compressedSize != member.uncompressedSize) {
    return MemberStatus::kStoredSizesDiffer;
  }
  return MemberStatus::kOk;
}

// Stretches are half-open and those held never overlap, so only the two neighbours in begin order
// need a look. With [100, 200) and [300, 400) held, 200 to 300 fits exactly, 150 to 250 hits the
// earlier one and 250 to 301 the later one. A refused stretch is not recorded.
bool TakenSpans::Take(uint64_t begin, uint64_t end) {
  const auto after = ends_.lower_bound(begin);  // the first stretch that begins at or after ours
  if (after != ends_.end() && after->first < end) return false;
  if (after != ends_.begin() && std::prev(after)->second > begin) return false;
  ends_.emplace_hint(after, begin, end);
  return true;
}

// Use one `taken` for all members of a ZIP file, and `dataOffset` only after kOk, since it is set
// before the last two tests. The stretch is claimed at the very end, so a member refused here
// claims nothing.
MemberStatus LocateMemberData(RandomAccess& file, const ZipDirectory& directory, const ZipMember& member,
                              TakenSpans& taken, uint64_t& dataOffset) {
  const uint64_t memberAreaEnd = directory.centralDirectoryOffset;
  if (uint64_t{member.localHeaderOffset} + kLocalHeaderSize > memberAreaEnd) return MemberStatus::kLocalHeaderOutOfFile;
  uint8_t header[kLocalHeaderSize];
  if (!file.ReadAt(member.localHeaderOffset, header, sizeof header)) return MemberStatus::kReadFailed;
  ByteReader reader(header, sizeof header);
  if (reader.U32() != kLocalSignature) return MemberStatus::kBadLocalSignature;
  const uint16_t versionNeeded = reader.U16();
  const uint16_t flags = reader.U16();
  const uint16_t method = reader.U16();
  reader.Skip(4);  // time and date: any value is accepted, and the central ones are kept
  const uint32_t crc32 = reader.U32();
  const uint32_t compressedSize = reader.U32();
  const uint32_t uncompressedSize = reader.U32();
  const uint16_t nameLength = reader.U16();
  const uint16_t extraLength = reader.U16();
  // The local version is only held to the limit, not compared with the central one. The extra
  // length is not compared either, as the two extra fields may differ. Equal name lengths are what
  // keeps the byte comparison below within `member.name`.
  if (versionNeeded > kNewestVersionNeeded || flags != member.flags || method != member.method ||
      crc32 != member.crc32 || compressedSize != member.compressedSize ||
      uncompressedSize != member.uncompressedSize || nameLength != member.name.size()) {
    return MemberStatus::kLocalHeaderDiffers;
  }

  const uint64_t nameOffset = uint64_t{member.localHeaderOffset} + kLocalHeaderSize;
  if (nameOffset + nameLength > memberAreaEnd) return MemberStatus::kLocalHeaderOutOfFile;
  std::vector<uint8_t> name(nameLength);
  if (!file.ReadAt(nameOffset, name.data(), name.size())) return MemberStatus::kReadFailed;
  // The cast matters where char is signed: a name byte 0xE9 would otherwise compare as -23 against
  // 233.
  if (!std::equal(name.begin(), name.end(), member.name.begin(),
                  [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); })) {
    return MemberStatus::kLocalHeaderDiffers;
  }

  // Uses the local extra length, because that is the field lying before the data. Example: a
  // header at 0 with a 5-byte name and no extra field puts the data at 35, and 8 compressed bytes
  // end at 43.
  dataOffset = nameOffset + nameLength + extraLength;
  const uint64_t dataEnd = dataOffset + member.compressedSize;
  if (dataEnd > memberAreaEnd) return MemberStatus::kDataOutOfFile;
  // The stretch begins at the local header, not at the data, so a second central record pointing
  // to the same header is refused even when the member has no data.
  if (!taken.Take(member.localHeaderOffset, dataEnd)) return MemberStatus::kOverlapsOtherMember;
  return MemberStatus::kOk;
}

}  // namespace ql::zip
