// The .pak directory: the layout our builder writes and the hostile files the reader meets.
#include <gtest/gtest.h>

#include <algorithm>

#include "pak_format/pak_format.h"
#include "tests/support/test_support.h"

namespace ql::pak {
namespace {

using test::Bytes;

// The archive of one file a.txt holding "hello", byte by byte.
const Bytes kHelloArchive = {
    0x71, 0x6E, 0x00, 0x00, 0xD3, 0xD4, 0x7D, 0x09, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00,                                                  // header, 1 entry
    0x05, 0x00, 0x00, 0x00, 'a', '.', 't', 'x', 't',                         // nameLength, name
    0x29, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,  // offset 41, sizes
    'h', 'e', 'l', 'l', 'o'};

// Reads every record; the statuses in order, then the entries that came with kOk.
struct ReadResult {
  PakStatus header = PakStatus::kOk;
  // One status for each call of Next, failures included, so this can be longer than entries: the
  // archive with the overlong middle name gives three statuses and two entries.
  std::vector<PakStatus> records;
  std::vector<PakEntry> entries;
};

// The loop relies on HasNext to end it. After kRecordTruncated the place of the next record is
// unknown, so HasNext must turn false, or a header claiming 0xFFFFFFFF entries would mean four
// billion rounds.
ReadResult ReadAll(const Bytes& bytes) {
  ReadResult result;
  ql::MemoryRandomAccess source(bytes.data(), bytes.size());
  PakDirectoryReader reader(source);
  PakHeader header;
  result.header = reader.ReadHeader(header);
  while (reader.HasNext()) {
    PakEntry entry;
    const PakStatus status = reader.Next(entry);
    result.records.push_back(status);
    if (status == PakStatus::kOk) result.entries.push_back(entry);
  }
  return result;
}

// Adds 16 + name.size() bytes. The values are not checked and the count in the header is not
// touched, so the caller has to give HeaderWithCount the number of records it means to claim.
void AppendRecord(Bytes& out, const std::string& name, uint32_t offset, uint32_t stored, uint32_t original) {
  PakEntry entry;
  entry.name = name;
  entry.offset = offset;
  entry.storedSize = stored;
  entry.originalSize = original;
  EncodePakEntry(entry, out);
}

Bytes HeaderWithCount(uint32_t count) {
  const auto header = EncodePakHeader(MakePakHeader(count));
  return Bytes(header.begin(), header.end());
}

// The sum is 20 bytes of header, 21 of record (4 + 5 + 12) and 5 of data. EncodePakDirectory gives
// the first 41; the data are appended by hand.
TEST(PakWriterTest, OneFileGivesTheFortySixByteArchive) {
  std::vector<PakEntry> entries;
  size_t failed = 99;
  ASSERT_EQ(PlanPak({{"a.txt", 5}}, entries, failed), PakStatus::kOk);
  Bytes archive = EncodePakDirectory(entries);
  for (char c : std::string("hello")) archive.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(archive, kHelloArchive);
}

// A record takes 16 bytes plus its name, hence 17, 18 and 21. The first offset depends on all the
// names, so the directory's size has to be summed before an offset is given out; then each file
// begins where the one before it ends: 76 + 3 = 79, 79 + 2 = 81.
TEST(PakWriterTest, TwoFilesGetOffsetsFromTheEndOfTheDirectory) {
  std::vector<PakEntry> entries;
  size_t failed = 0;
  ASSERT_EQ(PlanPak({{"a", 3}, {"bb", 2}, {"empty", 0}}, entries, failed), PakStatus::kOk);
  ASSERT_EQ(entries.size(), 3u);
  // D = 20 + 17 + 18 + 21 = 76.
  EXPECT_EQ(entries[0].offset, 76u);
  EXPECT_EQ(entries[1].offset, 79u);
  EXPECT_EQ(entries[2].offset, 81u);  // a zero-length last entry points at the archive's end
  EXPECT_EQ(entries[1].storedSize, 2u);
  EXPECT_EQ(entries[1].originalSize, 2u);
  EXPECT_EQ(EncodePakDirectory(entries).size(), 76u);
}

TEST(PakWriterTest, EmptyListIsTheHeaderAlone) {
  std::vector<PakEntry> entries;
  size_t failed = 0;
  ASSERT_EQ(PlanPak({}, entries, failed), PakStatus::kOk);
  const Bytes archive = EncodePakDirectory(entries);
  EXPECT_EQ(archive, HeaderWithCount(0));
  EXPECT_EQ(archive.size(), 20u);
  const ReadResult read = ReadAll(archive);
  EXPECT_EQ(read.header, PakStatus::kOk);
  EXPECT_TRUE(read.records.empty());
}

struct PlanCase {
  const char* what;
  std::vector<PakInput> inputs;
  PakStatus expected;
  // Compared for a refused plan only; in a kOk row it is a filler.
  size_t failedIndex;
};

class PakPlanLimitTest : public ::testing::TestWithParam<PlanCase> {};

// A single size must fit 32 bits, and so must the end of the data. Of two files of 0x80000000
// bytes behind a directory of 54, the first still ends in range; the second would end at
// 0x100000000 + 54, so the index is 1.
TEST_P(PakPlanLimitTest, RefusesWhatThirtyTwoBitsCannotHold) {
  const PlanCase& c = GetParam();
  std::vector<PakEntry> entries;
  size_t failed = 0;
  EXPECT_EQ(PlanPak(c.inputs, entries, failed), c.expected) << c.what;
  if (c.expected != PakStatus::kOk) {
    EXPECT_EQ(failed, c.failedIndex) << c.what;
    // A refused plan hands out no entries, so a half-made list cannot be written as a directory by
    // mistake.
    EXPECT_TRUE(entries.empty()) << c.what;
  }
}

// D for one name "x" is 37, so 0xFFFFFFFF - 37 data bytes end exactly at the limit.
INSTANTIATE_TEST_SUITE_P(
    Table, PakPlanLimitTest,
    ::testing::Values(
        PlanCase{"last byte at the limit", {{"x", 0xFFFFFFFFull - 37}}, PakStatus::kOk, 0},
        PlanCase{"one byte beyond the limit", {{"x", 0xFFFFFFFFull - 36}}, PakStatus::kArchiveTooLarge, 0},
        PlanCase{"a file of 4 GiB", {{"a", 1}, {"big", 0x100000000ull}}, PakStatus::kFileTooLarge, 1},
        PlanCase{"two files that together pass the limit",
                 {{"a", 0x80000000ull}, {"b", 0x80000000ull}}, PakStatus::kArchiveTooLarge, 1},
        PlanCase{"a name longer than 65535 bytes", {{"a", 1}, {std::string(65536, 'n'), 1}},
                 PakStatus::kNameTooLong, 1}));

TEST(PakReaderTest, ReadsTheFortySixByteArchive) {
  const ReadResult read = ReadAll(kHelloArchive);
  ASSERT_EQ(read.header, PakStatus::kOk);
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].name, "a.txt");
  EXPECT_EQ(read.entries[0].offset, 41u);
  EXPECT_EQ(read.entries[0].storedSize, 5u);
  EXPECT_TRUE(read.entries[0].IsStored());
  EXPECT_EQ(CheckEntryData(read.entries[0], kHelloArchive.size()), PakStatus::kOk);
  EXPECT_EQ(CheckEntryData(read.entries[0], kHelloArchive.size() - 1), PakStatus::kDataBeyondEnd);
}

TEST(PakReaderTest, EveryPrefixGivesACleanStatus) {
  // Lengths 0 to 19 cut the header, 20 to 40 the record, 41 to 45 the data. The full 46 are left
  // out because they are valid.
  for (size_t length = 0; length < kHelloArchive.size(); ++length) {
    const Bytes prefix(kHelloArchive.begin(), kHelloArchive.begin() + static_cast<std::ptrdiff_t>(length));
    const ReadResult read = ReadAll(prefix);
    if (length < kPakHeaderSize) {
      EXPECT_EQ(read.header, PakStatus::kHeaderTruncated) << length;
    } else if (length < 41) {
      EXPECT_EQ(read.records, std::vector<PakStatus>{PakStatus::kRecordTruncated}) << length;
    } else {
      // The directory is whole; only the data are cut.
      ASSERT_EQ(read.entries.size(), 1u) << length;
      EXPECT_EQ(CheckEntryData(read.entries[0], length), PakStatus::kDataBeyondEnd) << length;
    }
  }
}

struct HostileCase {
  const char* what;
  Bytes bytes;
  PakStatus header;
  // A header that fails must leave no records to read, so its row has an empty list.
  std::vector<PakStatus> records;
};

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Least significant byte first: 0xFFFFFFF0 becomes F0 FF FF FF.
Bytes Word(uint32_t value) { return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}; }

// Three records, the middle one with a name one byte over the limit. The name's bytes are really
// there, since the reader must step over them to find ok3; without them the record would count as
// truncated. The words 1, 2 and 3 differ so that a mix-up of offset and sizes shows.
Bytes TwoEntriesSecondNameTooLong() {
  Bytes bytes = HeaderWithCount(3);
  AppendRecord(bytes, "ok1", 0, 0, 0);
  bytes = Concat(bytes, Word(kPakMaxNameLength + 1));
  bytes.resize(bytes.size() + kPakMaxNameLength + 1, 'n');
  bytes = Concat(bytes, Concat(Word(1), Concat(Word(2), Word(3))));
  AppendRecord(bytes, "ok3", 0, 0, 0);
  return bytes;
}

class PakHostileTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(PakHostileTest, GivesItsStatus) {
  const HostileCase& c = GetParam();
  const ReadResult read = ReadAll(c.bytes);
  EXPECT_EQ(read.header, c.header) << c.what;
  EXPECT_EQ(read.records, c.records) << c.what;
}

// The length 0xFFFFFFF0 is over the name limit too, but running past the end is what gets
// reported. The name begins at 24, and 24 + 0xFFFFFFF0 cut to 32 bits is 8, inside the 64-byte
// file, so a 32-bit sum would miss it. The row with 16 zero bytes behind the signature has a count
// of zero and therefore no records.
INSTANTIATE_TEST_SUITE_P(
    Table, PakHostileTest,
    ::testing::Values(
        HostileCase{"empty file", {}, PakStatus::kHeaderTruncated, {}},
        HostileCase{"signature only", {0x71, 0x6E, 0x00, 0x00}, PakStatus::kHeaderTruncated, {}},
        HostileCase{"signature as a 16-bit word only", Concat({0x71, 0x6E, 0x01, 0x00}, Bytes(16, 0)),
                    PakStatus::kBadMagic, {}},
        HostileCase{"byte-swapped signature", Concat({0x00, 0x00, 0x6E, 0x71}, Bytes(16, 0)), PakStatus::kBadMagic, {}},
        HostileCase{"any tag and values are accepted", Concat({0x71, 0x6E, 0, 0}, Bytes(16, 0)), PakStatus::kOk, {}},
        HostileCase{"four billion entries in a header alone", HeaderWithCount(0xFFFFFFFF), PakStatus::kOk,
                    {PakStatus::kRecordTruncated}},
        HostileCase{"name length runs past the end",
                    Concat(HeaderWithCount(1), Concat(Word(0xFFFFFFF0), Bytes(40, 'x'))), PakStatus::kOk,
                    {PakStatus::kRecordTruncated}},
        HostileCase{"name present but sizes missing", Concat(HeaderWithCount(1), Concat(Word(2), {'a', 'b', 1, 0})),
                    PakStatus::kOk, {PakStatus::kRecordTruncated}},
        HostileCase{"overlong name costs its own entry", TwoEntriesSecondNameTooLong(), PakStatus::kOk,
                    {PakStatus::kOk, PakStatus::kNameTooLong, PakStatus::kOk}}));

// An archive that is to be changed is read whole, and nothing in it may be passed over.
struct WholeDirectoryCase {
  const char* what;
  Bytes bytes;
  PakStatus status;
  // Counted from 1; 0 stands for no record, either because all went well or because the header
  // failed.
  uint32_t failedRecord;
  size_t entries;  // read before the failure, or all
};

class PakWholeDirectoryTest : public ::testing::TestWithParam<WholeDirectoryCase> {};

TEST_P(PakWholeDirectoryTest, ReadsAllOrNamesTheRecordAtFault) {
  const WholeDirectoryCase& c = GetParam();
  ql::MemoryRandomAccess source(c.bytes.data(), c.bytes.size());
  std::vector<PakEntry> entries;
  // Starts at a value no row expects, so a 0 must have been written by the function.
  uint32_t failedRecord = 99;
  EXPECT_EQ(ReadPakDirectory(source, entries, failedRecord), c.status) << c.what;
  EXPECT_EQ(failedRecord, c.failedRecord) << c.what;
  EXPECT_EQ(entries.size(), c.entries) << c.what;
}

// The directory takes 54 bytes, so a's data are byte 54 and b's 55 and 56, but the archive ends
// after byte 55. The record itself is well formed; only the comparison with the archive's size can
// refuse it.
Bytes SecondEntryBeyondTheEnd() {
  Bytes bytes = HeaderWithCount(2);
  AppendRecord(bytes, "a", 20 + 17 + 17, 1, 1);
  AppendRecord(bytes, "b", 20 + 17 + 17 + 1, 2, 2);
  bytes.push_back('x');
  bytes.push_back('y');  // one byte of b's two
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PakWholeDirectoryTest,
    ::testing::Values(
        WholeDirectoryCase{"the hello archive", kHelloArchive, PakStatus::kOk, 0, 1},
        WholeDirectoryCase{"not an archive", Bytes(20, 0), PakStatus::kBadMagic, 0, 0},
        WholeDirectoryCase{"data beyond the end", SecondEntryBeyondTheEnd(), PakStatus::kDataBeyondEnd, 2, 1},
        WholeDirectoryCase{"an overlong name is not passed over", TwoEntriesSecondNameTooLong(),
                           PakStatus::kNameTooLong, 2, 1},
        WholeDirectoryCase{"a truncated record", HeaderWithCount(1), PakStatus::kRecordTruncated, 1, 0}));

TEST(PakReaderTest, OverlongNameIsSkippedWithItsSizesRead) {
  const Bytes bytes = TwoEntriesSecondNameTooLong();
  ql::MemoryRandomAccess source(bytes.data(), bytes.size());
  PakDirectoryReader reader(source);
  PakHeader header;
  ASSERT_EQ(reader.ReadHeader(header), PakStatus::kOk);
  PakEntry entry;
  ASSERT_EQ(reader.Next(entry), PakStatus::kOk);
  ASSERT_EQ(reader.Next(entry), PakStatus::kNameTooLong);
  // The same object held ok1 from the call before, so an empty name shows that Next cleared it.
  EXPECT_TRUE(entry.name.empty());
  EXPECT_EQ(entry.offset, 1u);
  EXPECT_EQ(entry.storedSize, 2u);
  EXPECT_EQ(entry.originalSize, 3u);
  // A skipped record counts as read, which keeps the record number in step with the header's
  // count.
  EXPECT_EQ(reader.RecordsRead(), 2u);
  ASSERT_EQ(reader.Next(entry), PakStatus::kOk);
  EXPECT_EQ(entry.name, "ok3");
  EXPECT_FALSE(reader.HasNext());
}

// In 32 bits the sum would wrap to 0xFFFFFFFE, which is below 0xFFFFFFFF, and the entry would
// pass.
TEST(PakReaderTest, DataOffsetsNearTheTopDoNotWrap) {
  PakEntry entry;
  entry.offset = 0xFFFFFFFF;
  entry.storedSize = 0xFFFFFFFF;
  EXPECT_EQ(entry.DataEnd(), 0x1FFFFFFFEull);
  EXPECT_EQ(CheckEntryData(entry, 0xFFFFFFFFull), PakStatus::kDataBeyondEnd);
}

// The record has no field for compression: 1000 stored of 4000 means compressed, 7 of 7 means
// stored. The offsets can be 0 because Next does not check where the data lie; CheckEntryData
// does.
TEST(PakReaderTest, CompressedEntryIsToldBySizesAlone) {
  Bytes bytes = HeaderWithCount(2);
  AppendRecord(bytes, "m.wav", 0, 1000, 4000);
  AppendRecord(bytes, "same", 0, 7, 7);
  const ReadResult read = ReadAll(bytes);
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_FALSE(read.entries[0].IsStored());
  EXPECT_TRUE(read.entries[1].IsStored());
}

TEST(PakStatusTest, EveryStatusHasItsOwnMessage) {
  std::vector<std::string> seen;
  // The list is written by hand, so a new status has to be added here to be checked.
  for (PakStatus status : {PakStatus::kOk, PakStatus::kHeaderTruncated, PakStatus::kBadMagic,
                           PakStatus::kRecordTruncated, PakStatus::kNameTooLong, PakStatus::kDataBeyondEnd,
                           PakStatus::kReadFailed, PakStatus::kFileTooLarge, PakStatus::kArchiveTooLarge}) {
    const std::string message = PakStatusMessage(status);
    EXPECT_EQ(std::find(seen.begin(), seen.end(), message), seen.end()) << message;
    seen.push_back(message);
  }
}

}  // namespace
}  // namespace ql::pak
