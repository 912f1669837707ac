/*
 * Reads and writes the directory of a .pak archive. On the reading side, ReadHeader() sets up the
 * position and record count, and each Next() call then decodes one record and moves past it;
 * ReadPakDirectory() drives both and adds the check of each entry's data range. On the writing
 * side, PlanDirectory() finds where the data area starts, PlanPak() gives each input its offset
 * from there, and EncodePakDirectory() turns the planned entries into bytes. The encoders check no
 * limits themselves, so planning has to come first.
 */
#include "pak_format/pak_format.h"

#include <cstring>

#include "common/byte_reader.h"
#include "common/byte_writer.h"

namespace ql::pak {

const char* PakStatusMessage(PakStatus status) {
  switch (status) {
    case PakStatus::kOk: return "ok";
    case PakStatus::kHeaderTruncated: return "the file is shorter than the 20-byte archive header";
    case PakStatus::kBadMagic: return "the file does not begin with the archive signature 71 6E 00 00";
    case PakStatus::kRecordTruncated: return "the archive ends inside a directory record";
    case PakStatus::kNameTooLong: return "the entry's name is longer than 65535 bytes";
    case PakStatus::kDataBeyondEnd: return "the entry's data run past the end of the archive";
    case PakStatus::kReadFailed: return "the archive could not be read";
    case PakStatus::kFileTooLarge: return "a file of 4 GiB or more cannot be an archive entry";
    case PakStatus::kArchiveTooLarge: return "the data would reach beyond the archive's 32-bit offsets";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "unknown archive status";
}

// ---------------------------------------------------------------------------------------
// Reading

PakStatus PakDirectoryReader::ReadHeader(PakHeader& header) {
  // Cleared first and set again only after the signature matches, so after any failure here
  // HasNext() stays false and Next() reads nothing.
  ok_ = false;
  if (source_.Size() < kPakHeaderSize) return PakStatus::kHeaderTruncated;
  uint8_t bytes[kPakHeaderSize];
  if (!source_.ReadAt(0, bytes, sizeof bytes)) return PakStatus::kReadFailed;
  ByteReader reader(bytes, sizeof bytes);
  header.magic = reader.U32();
  header.tag = reader.U32();
  header.valueA = reader.U32();
  header.valueB = reader.U32();
  header.entryCount = reader.U32();
  // The signature is one whole word: 71 6E followed by anything else is not an archive.
  if (header.magic != kPakMagic) return PakStatus::kBadMagic;
  position_ = kPakHeaderSize;
  count_ = header.entryCount;
  index_ = 0;
  ok_ = true;
  return PakStatus::kOk;
}

PakStatus PakDirectoryReader::Stop(PakStatus status) {
  ok_ = false;
  return status;
}

// Format notes: a record is nameLength, the name, then three words. The whole record must be
// in the file before any of it is used; an overlong name is skipped rather than read, so one
// hostile record costs its own entry and the directory can still be walked.
PakStatus PakDirectoryReader::Next(PakEntry& entry) {
  if (!HasNext()) return PakStatus::kRecordTruncated;
  // Counted before the record is read, so RecordsRead() also gives the right number for a record
  // that fails.
  ++index_;
  const uint64_t size = source_.Size();
  // The first comparison keeps the unsigned subtraction from wrapping; the check of the rest of
  // the record further down relies on both.
  if (position_ > size || size - position_ < 4) return Stop(PakStatus::kRecordTruncated);
  uint8_t lengthBytes[4];
  if (!source_.ReadAt(position_, lengthBytes, sizeof lengthBytes)) return Stop(PakStatus::kReadFailed);
  const uint32_t nameLength = ByteReader::LoadU32(lengthBytes);
  // Summed in 64 bits: a nameLength of 0xFFFFFFFF gives 4,294,967,307, where a 32-bit sum would
  // wrap to 11 and pass the size check.
  const uint64_t rest = static_cast<uint64_t>(nameLength) + (kPakRecordFixedSize - 4);
  if (size - position_ - 4 < rest) return Stop(PakStatus::kRecordTruncated);

  const bool nameFits = nameLength <= kPakMaxNameLength;
  const uint64_t tail = position_ + 4 + nameLength;  // offset, storedSize, originalSize
  // For an overlong name the buffer holds just the 12 bytes of the three last words, read from
  // `tail`, so the allocation never grows with an unchecked length.
  std::vector<uint8_t> bytes(nameFits ? nameLength + (kPakRecordFixedSize - 4) : kPakRecordFixedSize - 4);
  const bool read = nameFits ? source_.ReadAt(position_ + 4, bytes.data(), bytes.size())
                             : source_.ReadAt(tail, bytes.data(), bytes.size());
  if (!read) return Stop(PakStatus::kReadFailed);

  ByteReader reader(bytes.data(), bytes.size());
  if (nameFits) {
    const uint8_t* name = reader.Take(nameLength);
    entry.name.assign(reinterpret_cast<const char*>(name), nameLength);
  } else {
    entry.name.clear();
  }
  entry.offset = reader.U32();
  entry.storedSize = reader.U32();
  entry.originalSize = reader.U32();
  // The same step for both cases. For a record at 20 with a 5-byte name, `tail` is 29 and the next
  // record starts at 41.
  position_ = tail + (kPakRecordFixedSize - 4);
  return nameFits ? PakStatus::kOk : PakStatus::kNameTooLong;
}

// Data ending exactly at the archive's end pass: offset 41 with 5 stored bytes gives 46, which
// fits a 46-byte archive.
PakStatus CheckEntryData(const PakEntry& entry, uint64_t archiveSize) {
  return entry.DataEnd() <= archiveSize ? PakStatus::kOk : PakStatus::kDataBeyondEnd;
}

// Any status but kOk ends the loop, even kNameTooLong, after which the reader itself could go on.
// `entries` then keeps the records accepted before the failing one.
PakStatus ReadPakDirectory(PakSource& source, std::vector<PakEntry>& entries, uint32_t& failedRecord) {
  entries.clear();
  failedRecord = 0;
  PakDirectoryReader reader(source);
  PakHeader header;
  PakStatus status = reader.ReadHeader(header);
  while (status == PakStatus::kOk && reader.HasNext()) {
    PakEntry entry;
    status = reader.Next(entry);
    failedRecord = reader.RecordsRead();
    if (status == PakStatus::kOk) status = CheckEntryData(entry, source.Size());
    if (status == PakStatus::kOk) entries.push_back(std::move(entry));
  }
  // After a full walk this still holds the last record's number, which would look like a failure.
  if (status == PakStatus::kOk) failedRecord = 0;
  return status;
}

// ---------------------------------------------------------------------------------------
// Writing

PakStatus PlanDirectory(const std::vector<PakInput>& inputs, uint64_t& directorySize, size_t& failedIndex) {
  failedIndex = 0;
  // All sums stay far below 2^64: at most kPakMaxArchiveSize plus one name length before
  // each check.
  directorySize = kPakHeaderSize;
  for (size_t i = 0; i < inputs.size(); ++i) {
    failedIndex = i;
    if (inputs[i].name.size() > kPakMaxNameLength) return PakStatus::kNameTooLong;
    if (inputs[i].size > kPakMaxArchiveSize) return PakStatus::kFileTooLarge;
    // One input named a.txt gives 20 + 16 + 5 = 41, the offset of the first data byte.
    directorySize += kPakRecordFixedSize + inputs[i].name.size();
    if (directorySize > kPakMaxArchiveSize) return PakStatus::kArchiveTooLarge;
  }
  failedIndex = 0;
  return PakStatus::kOk;
}

PakStatus PlanPak(const std::vector<PakInput>& inputs, std::vector<PakEntry>& entries, size_t& failedIndex) {
  entries.clear();
  uint64_t offset = 0;
  const PakStatus directory = PlanDirectory(inputs, offset, failedIndex);
  if (directory != PakStatus::kOk) return directory;
  entries.reserve(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    failedIndex = i;
    // Written as a subtraction that cannot wrap: PlanDirectory() and this check keep `offset`
    // within the maximum. From offset 41, the largest size accepted is 4,294,967,254.
    if (inputs[i].size > kPakMaxArchiveSize - offset) {
      entries.clear();
      return PakStatus::kArchiveTooLarge;
    }
    PakEntry entry;
    entry.name = inputs[i].name;
    entry.offset = static_cast<uint32_t>(offset);
    entry.storedSize = static_cast<uint32_t>(inputs[i].size);
    // Equal sizes are what marks an entry as stored.
    entry.originalSize = entry.storedSize;
    entries.push_back(std::move(entry));
    offset += inputs[i].size;
  }
  failedIndex = 0;
  return PakStatus::kOk;
}

PakHeader MakePakHeader(uint32_t entryCount) {
  PakHeader header;
  header.entryCount = entryCount;
  return header;
}

std::array<uint8_t, kPakHeaderSize> EncodePakHeader(const PakHeader& header) {
  std::array<uint8_t, kPakHeaderSize> bytes{};
  StoreU32(&bytes[0], header.magic);
  StoreU32(&bytes[4], header.tag);
  StoreU32(&bytes[8], header.valueA);
  StoreU32(&bytes[12], header.valueB);
  StoreU32(&bytes[16], header.entryCount);
  return bytes;
}

void EncodePakEntry(const PakEntry& entry, std::vector<uint8_t>& out) {
  // The cast is exact for names that passed PlanDirectory(). The length goes first because the
  // name has no terminator.
  PutU32(out, static_cast<uint32_t>(entry.name.size()));
  PutBytes(out, entry.name);
  PutU32(out, entry.offset);
  PutU32(out, entry.storedSize);
  PutU32(out, entry.originalSize);
}

// For the same names, the result is as long as the `directorySize` of PlanDirectory(), so the
// planned offsets hold when the data follow directly.
std::vector<uint8_t> EncodePakDirectory(const std::vector<PakEntry>& entries) {
  const auto header = EncodePakHeader(MakePakHeader(static_cast<uint32_t>(entries.size())));
  std::vector<uint8_t> out(header.begin(), header.end());
  for (const PakEntry& entry : entries) EncodePakEntry(entry, out);
  return out;
}

}  // namespace ql::pak
