// The ZIP reader on hand-built files: the wrapper layout itself, every truncation, and one
// damaged field at a time, each with its own status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/byte_writer.h"
#include "tests/support/test_support.h"
#include "tests/zip_extractor/zip_builder.h"
#include "zip_extractor/crc32.h"
#include "zip_extractor/zip_expand.h"
#include "zip_extractor/zip_reader.h"

namespace ql::zip {
namespace {

using test::Bytes;
using test::BuildZip;
using test::BuiltZip;
using test::ZipMemberInput;

// Checks the ZIP reader in memory, in the order a caller uses it: ReadDirectory parses the end
// record and the central directory, CheckMember judges a member by its central record,
// LocateMemberData compares the local header and finds the data, and ExpandMember writes them to a
// sink. A TakenSpans object carries the stretches already claimed from one member to the next.
// Most cases are tables whose rows become separate tests. BuildZip makes a valid file first, and a
// test then changes single bytes at the offsets it reports.
test::ZipMemberInput Aiaia(const std::string& name = "a.txt") {
  return {name, test::AiaiaStream(), 13};
}

TEST(ZipReader, ReadsTheWrapperOfOneCompressedEntry) {
  // m.wav with 1,000 stored and 4,000 original bytes: central directory at 1,035 (size
  // 51), end record at 1,086, 1,108 bytes in all.
  const BuiltZip zip = BuildZip({{"m.wav", Bytes(1000, 0xAB), 4000}});
  // The sizes add up from the fixed parts: 30 bytes of local header, 5 of name and 1,000 of data
  // make 1,035. The central record takes 46 + 5 = 51, which leads to 1,086, and the end record's
  // 22 bytes give 1,108. The data are never expanded here, so filler bytes will do.
  ASSERT_EQ(zip.bytes.size(), 1108u);
  ASSERT_EQ(zip.centralDirectoryOffset, 1035u);
  ASSERT_EQ(zip.endRecordOffset, 1086u);

  ql::MemoryRandomAccess file(zip.bytes.data(), zip.bytes.size());
  ZipDirectory directory;
  ASSERT_EQ(ReadDirectory(file, directory), ZipStatus::kOk);
  ASSERT_EQ(directory.members.size(), 1u);
  const ZipMember& member = directory.members[0];
  EXPECT_EQ(member.name, "m.wav");
  EXPECT_EQ(member.method, kMethodDclImplode);
  EXPECT_EQ(member.versionNeeded, 20);
  EXPECT_EQ(member.modificationTime, 0x0960);
  EXPECT_EQ(member.modificationDate, 0x2241);
  EXPECT_EQ(member.crc32, 0u);
  EXPECT_EQ(member.compressedSize, 1000u);
  EXPECT_EQ(member.uncompressedSize, 4000u);
  EXPECT_EQ(member.externalAttributes, 0x20u);
  EXPECT_EQ(directory.centralDirectoryOffset, 1035u);
  EXPECT_EQ(CheckMember(member), MemberStatus::kOk);
  uint64_t dataOffset = 0;
  TakenSpans taken;
  EXPECT_EQ(LocateMemberData(file, directory, member, taken, dataOffset), MemberStatus::kOk);
  // The data begin after the 30-byte local header and the 5-byte name, as the extra field is
  // empty.
  EXPECT_EQ(dataOffset, 35u);
}

TEST(ZipReader, FindsTheEndRecordBehindACommentThatHoldsItsSignature) {
  BuiltZip zip = BuildZip({Aiaia()});
  // The first four bytes are the end record's signature as it stands in the file. Only 6 bytes
  // remain from there to the end of the file, too few for a 22-byte record, so a search from the
  // back has to go on past this match.
  const Bytes comment = {'P', 'K', 5, 6, 'x', 'y'};
  // The comment length is the last field of the end record, so it must be set before the comment
  // is appended. Its low byte is enough, because 6 fits in it and the high byte is already 0.
  zip.bytes[zip.bytes.size() - 2] = static_cast<uint8_t>(comment.size());
  zip.bytes.insert(zip.bytes.end(), comment.begin(), comment.end());
  ql::MemoryRandomAccess file(zip.bytes.data(), zip.bytes.size());
  ZipDirectory directory;
  ASSERT_EQ(ReadDirectory(file, directory), ZipStatus::kOk);
  EXPECT_EQ(directory.members.at(0).name, "a.txt");
}

TEST(ZipReader, EveryTruncationIsRefused) {
  const BuiltZip zip = BuildZip({Aiaia(), {"b.bin", Bytes{1, 2, 3}, 3, kMethodStored}});
  // Runs from the empty file to the file less its last byte. Each cut takes at least the final
  // byte of the end record, so no length can give a complete archive.
  for (size_t length = 0; length < zip.bytes.size(); ++length) {
    ql::MemoryRandomAccess file(zip.bytes.data(), length);
    ZipDirectory directory;
    const ZipStatus status = ReadDirectory(file, directory);
    // Either status is accepted, so the test does not fix the length at which "too short" turns
    // into "no end record".
    ASSERT_TRUE(status == ZipStatus::kTooShort || status == ZipStatus::kNoEndRecord) << length;
  }
}

TEST(ZipReader, EmptyArchiveHasNoMembers) {
  const BuiltZip zip = BuildZip({});
  // With no members the file is just the end record, whose count, directory size and directory
  // offset are 0.
  ASSERT_EQ(zip.bytes.size(), 22u);
  ql::MemoryRandomAccess file(zip.bytes.data(), zip.bytes.size());
  ZipDirectory directory;
  EXPECT_EQ(ReadDirectory(file, directory), ZipStatus::kOk);
  EXPECT_TRUE(directory.members.empty());
}

// Writers of ZIP64 archives need not mark the end record itself: the ZIP64 locator in front
// of it says what the archive is, and the refusal says so rather than "misplaced".
TEST(ZipReader, Zip64LocatorIsNamed) {
  // The value 0x07 completes the signature of the ZIP64 locator, while 0x08 is the counter-check:
  // the same 20 bytes without that signature are merely a gap between directory and end record.
  for (const uint8_t last : {uint8_t{0x07}, uint8_t{0x08}}) {
    BuiltZip zip = BuildZip({Aiaia()});
    Bytes locator(20, 0);
    locator[0] = 0x50, locator[1] = 0x4B, locator[2] = 0x06, locator[3] = last;
    // The end record is the last 22 bytes, as there is no comment, so the locator lands right in
    // front of it. The directory offset and size in the record stay as they were and now end 20
    // bytes before it.
    zip.bytes.insert(zip.bytes.end() - 22, locator.begin(), locator.end());
    ql::MemoryRandomAccess file(zip.bytes.data(), zip.bytes.size());
    ZipDirectory directory;
    EXPECT_EQ(ReadDirectory(file, directory),
              last == 0x07 ? ZipStatus::kZip64 : ZipStatus::kCentralDirectoryMisplaced);
  }
}

// ---------------------------------------------------------------------------------------
// One damaged field at a time

enum class Region { kLocal, kCentral, kEnd };

// One row: `value` is written over `width` bytes at `offset` in the chosen record, low byte first.
// When `archive` is not kOk the test ends there, and such rows carry kOk in `member`.
struct Damage {
  const char* what;
  Region region;
  size_t offset;  // within the region's record
  unsigned width;  // 1, 2 or 4 bytes
  uint32_t value;
  ZipStatus archive;    // what ReadDirectory says
  MemberStatus member;  // then what CheckMember / LocateMemberData say
};

// The values fit the file the test builds for the name "a": the local record has 30 + 1 + 8 = 39
// bytes, the central record 46 + 1 = 47, and the end record starts at 86. So 48 is the directory
// size plus one and 38 is its offset less one. Another name or stream length would mean new
// numbers here.
std::vector<Damage> Damages() {
  using Z = ZipStatus;
  using M = MemberStatus;
  // Some rows sit on a boundary. A local header at 9 still ends at 39, where the directory begins,
  // so its signature is read and found wrong, while one at 10 would end at 40 and is out of range.
  // An extra length of 1 moves the data to 32..40, one byte into the directory. A central name
  // length of 0 makes the record 46 bytes long, which no longer fills the declared 47.
  return {
      {"end record: this disk 1", Region::kEnd, 4, 2, 1, Z::kSplitArchive, M::kOk},
      {"end record: directory disk 1", Region::kEnd, 6, 2, 1, Z::kSplitArchive, M::kOk},
      {"end record: 2 members here", Region::kEnd, 8, 2, 2, Z::kEntryCountsDiffer, M::kOk},
      {"end record: 2 members total", Region::kEnd, 10, 2, 2, Z::kEntryCountsDiffer, M::kOk},
      {"end record: ZIP64 count", Region::kEnd, 10, 2, 0xFFFF, Z::kZip64, M::kOk},
      {"end record: ZIP64 size", Region::kEnd, 12, 4, 0xFFFFFFFF, Z::kZip64, M::kOk},
      {"end record: directory size + 1", Region::kEnd, 12, 4, 48, Z::kCentralDirectoryMisplaced, M::kOk},
      {"end record: directory offset - 1", Region::kEnd, 16, 4, 38, Z::kCentralDirectoryMisplaced, M::kOk},
      {"end record: directory offset far", Region::kEnd, 16, 4, 0x7FFFFFFF, Z::kCentralDirectoryMisplaced, M::kOk},
      {"end record: comment length 1", Region::kEnd, 20, 2, 1, Z::kNoEndRecord, M::kOk},
      {"end record: signature", Region::kEnd, 0, 1, 0x51, Z::kNoEndRecord, M::kOk},
      {"central: signature", Region::kCentral, 3, 1, 0x03, Z::kBadCentralSignature, M::kOk},
      {"central: name length + 1", Region::kCentral, 28, 2, 2, Z::kCentralRecordTruncated, M::kOk},
      {"central: extra length 9", Region::kCentral, 30, 2, 9, Z::kCentralRecordTruncated, M::kOk},
      {"central: comment length 1", Region::kCentral, 32, 2, 1, Z::kCentralRecordTruncated, M::kOk},
      {"central: disk number start 1", Region::kCentral, 34, 2, 1, Z::kSplitArchive, M::kOk},
      {"central: name length 0", Region::kCentral, 28, 2, 0, Z::kCentralDirectorySizeDiffers, M::kOk},
      {"central: name '/'", Region::kCentral, 46, 1, '/', Z::kOk, M::kUnsafeName},
      {"central: version needed 4.5", Region::kCentral, 6, 2, 45, Z::kOk, M::kNewerVersionNeeded},
      {"central: encrypted", Region::kCentral, 8, 2, 1, Z::kOk, M::kEncrypted},
      {"central: data descriptor", Region::kCentral, 8, 2, 8, Z::kOk, M::kDataDescriptor},
      {"central: flag bit 4", Region::kCentral, 8, 2, 0x10, Z::kOk, M::kUnsupportedFlags},
      {"central: method 8", Region::kCentral, 10, 2, 8, Z::kOk, M::kUnsupportedMethod},
      {"central: method 0, sizes differ", Region::kCentral, 10, 2, 0, Z::kOk, M::kStoredSizesDiffer},
      {"central: local header offset 9", Region::kCentral, 42, 4, 9, Z::kOk, M::kBadLocalSignature},
      {"central: local header offset 10", Region::kCentral, 42, 4, 10, Z::kOk, M::kLocalHeaderOutOfFile},
      {"central: local header offset huge", Region::kCentral, 42, 4, 0xFFFFFFF0, Z::kOk, M::kLocalHeaderOutOfFile},
      {"central: compressed size 9", Region::kCentral, 20, 4, 9, Z::kOk, M::kLocalHeaderDiffers},
      {"local: signature", Region::kLocal, 2, 1, 0x05, Z::kOk, M::kBadLocalSignature},
      {"local: version needed 4.5", Region::kLocal, 4, 2, 45, Z::kOk, M::kLocalHeaderDiffers},
      {"local: flags 2", Region::kLocal, 6, 2, 2, Z::kOk, M::kLocalHeaderDiffers},
      {"local: method 0", Region::kLocal, 8, 2, 0, Z::kOk, M::kLocalHeaderDiffers},
      {"local: CRC-32", Region::kLocal, 14, 4, 1, Z::kOk, M::kLocalHeaderDiffers},
      {"local: compressed size", Region::kLocal, 18, 4, 9, Z::kOk, M::kLocalHeaderDiffers},
      {"local: uncompressed size", Region::kLocal, 22, 4, 12, Z::kOk, M::kLocalHeaderDiffers},
      {"local: name length", Region::kLocal, 26, 2, 2, Z::kOk, M::kLocalHeaderDiffers},
      {"local: name byte", Region::kLocal, 30, 1, 'b', Z::kOk, M::kLocalHeaderDiffers},
      {"local: extra length pushes data into the directory", Region::kLocal, 28, 2, 1, Z::kOk, M::kDataOutOfFile},
      {"local: time and date are not checked", Region::kLocal, 10, 4, 0x12345678, Z::kOk, M::kOk},
  };
}

class DamageTest : public ::testing::TestWithParam<Damage> {};

TEST_P(DamageTest, GivesItsStatus) {
  const Damage& damage = GetParam();
  // One member "a" (so the region offsets above are easy to count) of 8 data bytes.
  BuiltZip zip = BuildZip({Aiaia("a")});
  // Offsets in the table count from the start of a record, so the record's place in the file is
  // added here.
  size_t at = damage.offset;
  switch (damage.region) {
    case Region::kLocal: at += zip.localHeaderOffsets[0]; break;
    case Region::kCentral: at += zip.centralRecordOffsets[0]; break;
    case Region::kEnd: at += zip.endRecordOffset; break;
  }
  // ZIP fields are little-endian: 0x7FFFFFFF is written as FF FF FF 7F. at() throws if a row
  // points past the end of the file.
  for (unsigned i = 0; i < damage.width; ++i) zip.bytes.at(at + i) = static_cast<uint8_t>(damage.value >> (8 * i));

  ql::MemoryRandomAccess file(zip.bytes.data(), zip.bytes.size());
  ZipDirectory directory;
  ASSERT_EQ(ReadDirectory(file, directory), damage.archive) << damage.what;
  // A refused archive offers no members to check, so the row is done once its status matches.
  if (damage.archive != ZipStatus::kOk) return;
  ASSERT_EQ(directory.members.size(), 1u);
  MemberStatus status = CheckMember(directory.members[0]);
  uint64_t dataOffset = 0;
  TakenSpans taken;
  // The order decides which status is seen. CheckMember gets the central record without the file,
  // so a damaged local header can show only in this second step, and a member it refuses never
  // gets here.
  if (status == MemberStatus::kOk) status = LocateMemberData(file, directory, directory.members[0], taken, dataOffset);
  EXPECT_EQ(status, damage.member) << damage.what;
}

INSTANTIATE_TEST_SUITE_P(Table, DamageTest, ::testing::ValuesIn(Damages()));

// ---------------------------------------------------------------------------------------
// Members that share bytes

// Two stored members, "outer" whose data are a whole local record of a member "inner"
// (header, name, data), then "inner" itself; `repoint` moves central records to other
// local headers afterwards.
struct OverlapCase {
  const char* what;
  // Left empty, it keeps both records at their own local headers.
  std::vector<std::pair<size_t, size_t>> repoint;  // {central record, local header offset}
  std::vector<MemberStatus> expected;              // per central record, in order
};

// Builds inner alone first and takes its bytes up to the central directory, 30 + 5 + 4 = 39, as
// the data of outer. That copy is a complete local record matching inner's central record, so when
// the record is pointed at it the headers agree and sharing bytes is what remains to refuse.
BuiltZip OuterAndInner() {
  const ZipMemberInput inner = {"inner", Bytes{'d', 'a', 't', 'a'}, 4, kMethodStored};
  const BuiltZip quoted = BuildZip({inner});
  const Bytes innerLocal(quoted.bytes.begin(), quoted.bytes.begin() + quoted.centralDirectoryOffset);
  return BuildZip({{"outer", innerLocal, static_cast<uint32_t>(innerLocal.size()), kMethodStored}, inner});
}

constexpr size_t kInsideOuter = 30 + 5;  // where outer's data, the quoted local record, begin

std::vector<OverlapCase> OverlapCases() {
  using M = MemberStatus;
  // Outer's record covers bytes 0 to 73 and inner's starts at 74, so in the first row they touch
  // without sharing a byte. In the second, inner is read at 35 and ends at 74, wholly within
  // outer's data.
  return {
      {"adjacent members share no byte", {}, {M::kOk, M::kOk}},
      {"a member inside another's data", {{1, kInsideOuter}}, {M::kOk, M::kOverlapsOtherMember}},
  };
}

class OverlapTest : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(OverlapTest, TheLaterMemberIsRefused) {
  BuiltZip zip = OuterAndInner();
  for (const auto& [record, offset] : GetParam().repoint) {
    // The local header offset is the 4-byte field at 42 of a central record, written low byte
    // first below.
    const size_t at = zip.centralRecordOffsets.at(record) + 42;
    for (unsigned i = 0; i < 4; ++i) zip.bytes.at(at + i) = static_cast<uint8_t>(offset >> (8 * i));
  }
  ql::MemoryRandomAccess file(zip.bytes.data(), zip.bytes.size());
  ZipDirectory directory;
  ASSERT_EQ(ReadDirectory(file, directory), ZipStatus::kOk);
  // One object has to serve the whole loop: with a new one for each member no overlap could be
  // noticed. Members claim their bytes in directory order, so the later one is refused.
  TakenSpans taken;
  std::vector<MemberStatus> statuses;
  for (const ZipMember& member : directory.members) {
    uint64_t dataOffset = 0;
    statuses.push_back(LocateMemberData(file, directory, member, taken, dataOffset));
  }
  EXPECT_EQ(statuses, GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Table, OverlapTest, ::testing::ValuesIn(OverlapCases()));

// A stretch tried once [100, 200) and [300, 400) are taken: whether it is taken too.
struct SpanCase {
  // The stretch is half-open: `end` is the first byte after it. That is why 0..100 may stand
  // beside 100..200 while 0..101 shares byte 100 with it.
  uint64_t begin, end;
  bool taken;
};

class TakenSpansTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(TakenSpansTest, AStretchIsTakenWhenItSharesNoByte) {
  // Each row starts from its own object, because Take also records what it accepts and would
  // change the answer for later rows.
  TakenSpans spans;
  ASSERT_TRUE(spans.Take(100, 200));
  ASSERT_TRUE(spans.Take(300, 400));
  EXPECT_EQ(spans.Take(GetParam().begin, GetParam().end), GetParam().taken)
      << GetParam().begin << ".." << GetParam().end;
}

INSTANTIATE_TEST_SUITE_P(Table, TakenSpansTest,
                         ::testing::Values(SpanCase{0, 100, true},      // ends where the first begins
                                           SpanCase{200, 300, true},    // fills the gap exactly
                                           SpanCase{400, 401, true},    // after the last
                                           SpanCase{0, 101, false},     // its last byte is the first's first
                                           SpanCase{199, 300, false},   // its first byte is the first's last
                                           SpanCase{120, 180, false},   // inside
                                           SpanCase{50, 250, false},    // around
                                           SpanCase{100, 200, false},   // the same
                                           SpanCase{150, 350, false},   // across both
                                           SpanCase{250, 301, false})); // into the second

TEST(ZipReader, TwentyRecordsOfOneMemberExpandItOnce) {
  // The known bomb: one stretch of data, named by twenty central records.
  const BuiltZip zip = test::WithCentralRecordRepeated(BuildZip({{"a", Bytes(100000, 'x'), 100000, kMethodStored}}), 20);
  ql::MemoryRandomAccess file(zip.bytes.data(), zip.bytes.size());
  ZipDirectory directory;
  ASSERT_EQ(ReadDirectory(file, directory), ZipStatus::kOk);
  // The repeating helper also corrects the counts and the size in the end record, so the directory
  // reads as valid and the repetition must be caught at member level.
  ASSERT_EQ(directory.members.size(), 20u);
  TakenSpans taken;
  size_t located = 0;
  for (const ZipMember& member : directory.members) {
    uint64_t dataOffset = 0;
    const MemberStatus status = LocateMemberData(file, directory, member, taken, dataOffset);
    // No other refusal is allowed, so the nineteen records that are not located must have failed
    // for the overlap itself.
    EXPECT_TRUE(status == MemberStatus::kOk || status == MemberStatus::kOverlapsOtherMember);
    if (status == MemberStatus::kOk) ++located;
  }
  EXPECT_EQ(located, 1u);
}

struct NameCase {
  // A std::string, because one of the names holds a zero byte that a plain C string would end at.
  std::string name;
  MemberStatus expected;
};

class MemberNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(MemberNameTest, NamesThatLeaveTheDirectoryOrNameOneAreRefused) {
  const BuiltZip zip = BuildZip({Aiaia(GetParam().name)});
  ql::MemoryRandomAccess file(zip.bytes.data(), zip.bytes.size());
  ZipDirectory directory;
  // A bad name does not spoil the archive: the directory still reads, and the refusal falls on the
  // member alone.
  ASSERT_EQ(ReadDirectory(file, directory), ZipStatus::kOk);
  EXPECT_EQ(CheckMember(directory.members.at(0)), GetParam().expected) << GetParam().name;
}

// The backslash counts as a separator like the slash, as "maps\" is a directory entry too. "..ok"
// passes because its dots are just the start of a longer name and not a step to the parent.
INSTANTIATE_TEST_SUITE_P(Table, MemberNameTest,
                         ::testing::Values(NameCase{"../evil", MemberStatus::kUnsafeName},
                                           NameCase{"a\\..\\..\\evil", MemberStatus::kUnsafeName},
                                           NameCase{"/etc/evil", MemberStatus::kUnsafeName},
                                           NameCase{"C:evil", MemberStatus::kUnsafeName},
                                           NameCase{std::string("a\0b", 3), MemberStatus::kUnsafeName},
                                           NameCase{"maps/", MemberStatus::kDirectoryEntry},
                                           NameCase{"maps\\", MemberStatus::kDirectoryEntry},
                                           NameCase{"..ok", MemberStatus::kOk}));

// ---------------------------------------------------------------------------------------
// Expanding members

class CollectSink : public dcl::ByteSink {
 public:
  // Appends, so output that arrives in several pieces is joined in order. Returning true accepts
  // each piece, so the sink itself never causes a failure.
  bool Write(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  Bytes bytes;
};

uint32_t CrcOf(const std::string& text) {
  Crc32 crc;
  crc.Update(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return crc.Value();
}

struct ExpandCase {
  const char* what;
  ZipMemberInput member;
  MemberStatus expected;
  // The decoder's own result, kept apart from the member's. It is kOk for stored members and also
  // where only the CRC-32 is wrong, since the stream itself was read to its end.
  dcl::ExplodeStatus stream;
  std::string output;  // expected bytes when the member expands
};

// Members are given as name, data, declared size, method and CRC-32. The stream yields 13 bytes,
// so a declared 12 is too small and 14 too large. A CRC-32 of 0 passes as if none were given, and
// flipping one bit of the right value with ^ 1 is enough for a mismatch.
std::vector<ExpandCase> ExpandCases() {
  const Bytes stored = {'s', 't', 'o', 'r', 'e', 'd'};
  return {
      {"DCL, CRC-32 0", {"a", test::AiaiaStream(), 13}, MemberStatus::kOk, dcl::ExplodeStatus::kOk, test::AiaiaText()},
      {"DCL, right CRC-32", {"a", test::AiaiaStream(), 13, 10, CrcOf(test::AiaiaText())}, MemberStatus::kOk,
       dcl::ExplodeStatus::kOk, test::AiaiaText()},
      {"DCL, wrong CRC-32", {"a", test::AiaiaStream(), 13, 10, CrcOf(test::AiaiaText()) ^ 1}, MemberStatus::kCrcMismatch,
       dcl::ExplodeStatus::kOk, ""},
      {"DCL, declared 12", {"a", test::AiaiaStream(), 12}, MemberStatus::kStreamInvalid,
       dcl::ExplodeStatus::kOutputTooLarge, ""},
      {"DCL, declared 14", {"a", test::AiaiaStream(), 14}, MemberStatus::kStreamInvalid,
       dcl::ExplodeStatus::kOutputTooShort, ""},
      {"DCL, data cut to 7 bytes", {"a", Bytes{0x00, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80}, 13},
       MemberStatus::kStreamInvalid, dcl::ExplodeStatus::kInputEnded, ""},
      {"DCL, bad header", {"a", Bytes{0x00, 0x09, 0x00}, 13}, MemberStatus::kStreamInvalid,
       dcl::ExplodeStatus::kBadDictionarySize, ""},
      {"stored, CRC-32 0", {"s", stored, 6, kMethodStored}, MemberStatus::kOk, dcl::ExplodeStatus::kOk, "stored"},
      {"stored, right CRC-32", {"s", stored, 6, kMethodStored, CrcOf("stored")}, MemberStatus::kOk,
       dcl::ExplodeStatus::kOk, "stored"},
      {"stored, wrong CRC-32", {"s", stored, 6, kMethodStored, 0xDEADBEEF}, MemberStatus::kCrcMismatch,
       dcl::ExplodeStatus::kOk, ""},
      {"stored, empty", {"e", Bytes{}, 0, kMethodStored}, MemberStatus::kOk, dcl::ExplodeStatus::kOk, ""},
  };
}

class ExpandTest : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandTest, ExpandsOrNamesTheFault) {
  const BuiltZip zip = BuildZip({GetParam().member});
  ql::MemoryRandomAccess file(zip.bytes.data(), zip.bytes.size());
  ZipDirectory directory;
  ASSERT_EQ(ReadDirectory(file, directory), ZipStatus::kOk);
  const ZipMember& member = directory.members.at(0);
  // The faults in this table lie in the data or the CRC-32, so both header checks must pass first.
  // Otherwise the status below would not come from ExpandMember.
  ASSERT_EQ(CheckMember(member), MemberStatus::kOk);
  uint64_t dataOffset = 0;
  TakenSpans taken;
  ASSERT_EQ(LocateMemberData(file, directory, member, taken, dataOffset), MemberStatus::kOk);
  CollectSink sink;
  dcl::Exploder exploder;
  const ExpandResult result = ExpandMember(file, member, dataOffset, sink, exploder);
  EXPECT_EQ(result.status, GetParam().expected) << GetParam().what;
  EXPECT_EQ(result.stream, GetParam().stream) << GetParam().what;
  // The bytes are compared only on success: a wrong CRC-32 is known only after the last byte, so a
  // failed member may already have sent output to the sink.
  if (result.status == MemberStatus::kOk) {
    EXPECT_EQ(std::string(sink.bytes.begin(), sink.bytes.end()), GetParam().output) << GetParam().what;
    EXPECT_EQ(result.written, sink.bytes.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ExpandTest, ::testing::ValuesIn(ExpandCases()));

// This is the published check value of the standard CRC-32. It ties CrcOf to a known number, while
// the expand table merely compares the implementation with itself.
TEST(Crc32, CheckValue) { EXPECT_EQ(CrcOf("123456789"), 0xCBF43926u); }

}  // namespace
}  // namespace ql::zip
