// Damaged and hostile landscape files: each gets the status of its one problem, never a
// read outside the buffer (the sanitizer build checks that).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QL_data/landscape/landscape.h"
#include "common/byte_reader.h"
#include "common/byte_writer.h"
#include "common/random_access.h"
#include "tests/landscape/landscape_cells.h"
#include "QL_data/landscape/landscape_image.h"
#include "tests/landscape/lnd_builder.h"

namespace ql {
namespace {

using test::CellSpec;
using test::LndBuilder;
using test::LndLayout;
using test::LndContent;
using test::TileBlockSpec;

// Parsing with this source can still give kOk, as FixtureParses shows, so a refused map is no
// error to the parser and the statuses below come from the landscape bytes alone.
class NoMaps : public TileMapSource {
 public:
  bool LoadMap(const std::string&, BtmMap&) override { return false; }
};

// Two rows of two cells: stored names, shared names, tile blocks with and without values,
// an unknown type, non-empty skipped strings and table.
LndContent Fixture() {
  // The damage table depends on these contents. The lengths of s1 (2) and s2 (6) fix the literal
  // offsets 70 and 80 used there, so changing either string moves the words those cases overwrite.
  LndContent content;
  content.s1 = "s1";
  content.s2 = "second";
  content.s3 = "tail";
  content.skippedCount = 2;
  content.gridWidth = 2;
  content.gridHeight = 2;
  CellSpec a;
  a.tileName = "aa_1";
  a.baseHeight = 17;
  // With five entries, l is taken from entry 2 and h from entry 3, the two entries whose offsets
  // the damage cases overwrite.
  a.block = TileBlockSpec{0x0ec4f345, {1, 2, 3, 4, 5}};
  CellSpec b;
  b.typeName = "PFlatTile";
  b.tileName = "bb_2";
  b.block = TileBlockSpec{0x99, {}};
  CellSpec c;
  // Cell 2 reuses the names of cell 0, so the name damage below goes through cells 1 and 3, which
  // store their own.
  c.namesOf = 0;
  CellSpec d;
  // The seven letters matter: the tile name length of this cell is found at its name offset + 4 +
  // 7.
  d.typeName = "Mystery";
  d.tileName = "dd_4";
  d.flagByte = 3;
  content.cells = {a, b, c, d};
  return content;
}

// The file is read in blocks; blocks of 7 bytes put nearly every value across a boundary.
const size_t kBlockSizes[] = {LandscapeBytes::kDefaultBlockBytes, 7};

LandscapeStatus ParseBytes(const std::vector<uint8_t>& bytes, size_t blockBytes = LandscapeBytes::kDefaultBlockBytes) {
  Landscape landscape;
  NoMaps maps;
  return landscape.Parse(bytes.data(), bytes.size(), maps, blockBytes);
}

// The baseline for the damage table: if the undamaged fixture failed, a case could get its status
// from something other than its own damage.
TEST(LandscapeHostileTest, FixtureParses) {
  EXPECT_EQ(ParseBytes(LndBuilder().Build(Fixture())), LandscapeStatus::kOk);
}

TEST(LandscapeHostileTest, EveryTruncationFailsCleanly) {
  const std::vector<uint8_t> whole = LndBuilder().Build(Fixture());
  for (size_t length = 0; length < whole.size(); ++length) {
    // A copy of exactly `length` bytes, so the sanitizer sees any read past its end.
    const std::vector<uint8_t> prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    for (size_t blockBytes : kBlockSizes) {
      EXPECT_NE(ParseBytes(prefix, blockBytes), LandscapeStatus::kOk) << "length " << length << ", blocks " << blockBytes;
    }
  }
}

// One row of the table: apply changes the freshly built fixture in place, using the layout to find
// its target, and what is printed when the status differs.
struct Damage {
  const char* what;
  std::function<void(std::vector<uint8_t>&, const LndLayout&)> apply;
  LandscapeStatus expected;
};

// Overwrites four bytes in place and does not grow the buffer, so at + 4 must not exceed its size.
void Put(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { StoreU32(&bytes[at], value); }
// Words count from 0 within a cell record. Word 13, the link to the next record, is the last of
// 14, so for cell 1 it lies at recordOffsets[1] + 52 and a record takes 56 bytes.
size_t WordOf(const LndLayout& layout, size_t cell, size_t word) { return layout.recordOffsets[cell] + 4 * word; }

class LandscapeDamageTest : public ::testing::TestWithParam<Damage> {};

TEST_P(LandscapeDamageTest, GivesItsOwnStatus) {
  LndLayout layout;
  std::vector<uint8_t> bytes = LndBuilder().Build(Fixture(), &layout);
  GetParam().apply(bytes, layout);
  for (size_t blockBytes : kBlockSizes) {
    EXPECT_EQ(ParseBytes(bytes, blockBytes), GetParam().expected) << GetParam().what << ", blocks " << blockBytes;
  }
}

// Close enough to 2^32 that adding a size in 32 bits wraps: 0xFFFFFFF0 + 56 gives 0x28, which
// would pass a careless end check.
const uint32_t kFar = 0xFFFFFFF0u;

// The straddling cases leave one byte too few: a 56-byte record at size - 55, a four-byte value at
// size - 3. A byte value at exactly size is the first position outside. A block count of
// 0xFFFFFFFF tests the size sum, as 24 + 8 * count wraps to 16 in 32 bits. The last two cases
// expect kOk, which keeps the parser from refusing more than it must.
INSTANTIATE_TEST_SUITE_P(
    Table, LandscapeDamageTest,
    ::testing::Values(
        Damage{"S1 offset outside", [](auto& b, auto&) { Put(b, 24, kFar); }, LandscapeStatus::kFirstStringPastEnd},
        Damage{"S1 length too long", [](auto& b, auto&) { Put(b, 64, 0x7FFFFFFF); }, LandscapeStatus::kFirstStringPastEnd},
        Damage{"S2 length too long", [](auto& b, auto&) { Put(b, 64 + 4 + 2, 0xFFFFFFFF); },
               LandscapeStatus::kSecondStringPastEnd},
        Damage{"skipped table count too large", [](auto& b, auto&) { Put(b, 64 + 6 + 10, 0x20000000); },
               LandscapeStatus::kSkippedTablePastEnd},
        Damage{"S3 offset outside", [](auto& b, auto&) { Put(b, 24 + 32, kFar); }, LandscapeStatus::kThirdStringPastEnd},
        Damage{"S3 length too long", [](auto& b, auto& l) { Put(b, l.s3, 5000); }, LandscapeStatus::kThirdStringPastEnd},
        Damage{"grid wider than the file holds", [](auto& b, auto& l) { Put(b, l.gridRecord + 4, 100000); },
               LandscapeStatus::kGridLargerThanFile},
        Damage{"grid of 65535 x 65535 over a looping chain",
               [](auto& b, auto& l) {
                 // The product 4294836225 still fits in 32 bits, so an overflow check would not
                 // catch it. With cell 0 linked to itself the records would not run out either, so
                 // the size of the grid has to be refused.
                 Put(b, l.gridRecord + 4, 65535);
                 Put(b, l.gridRecord + 8, 65535);
                 Put(b, WordOf(l, 0, 13), l.recordOffsets[0]);
               },
               LandscapeStatus::kGridLargerThanFile},
        Damage{"next record outside", [](auto& b, auto& l) { Put(b, WordOf(l, 1, 13), kFar); },
               LandscapeStatus::kCellRecordPastEnd},
        Damage{"next record straddles the end",
               [](auto& b, auto& l) { Put(b, WordOf(l, 2, 13), static_cast<uint32_t>(b.size() - 55)); },
               LandscapeStatus::kCellRecordPastEnd},
        Damage{"type name outside", [](auto& b, auto& l) { Put(b, WordOf(l, 1, 0), kFar); },
               LandscapeStatus::kTypeNamePastEnd},
        Damage{"type name length too long", [](auto& b, auto& l) { Put(b, l.nameOffsets[1], 0xFFFFFFFF); },
               LandscapeStatus::kTypeNamePastEnd},
        Damage{"tile name length too long",
               [](auto& b, auto& l) { Put(b, l.nameOffsets[3] + 4 + 7, 0x80000000); },
               LandscapeStatus::kTileNamePastEnd},
        Damage{"base height outside", [](auto& b, auto& l) { Put(b, WordOf(l, 3, 1), kFar); },
               LandscapeStatus::kCellValuePastEnd},
        Damage{"signed value straddles the end",
               [](auto& b, auto& l) { Put(b, WordOf(l, 0, 7), static_cast<uint32_t>(b.size() - 3)); },
               LandscapeStatus::kCellValuePastEnd},
        Damage{"byte value outside", [](auto& b, auto& l) { Put(b, WordOf(l, 2, 11), static_cast<uint32_t>(b.size())); },
               LandscapeStatus::kCellValuePastEnd},
        Damage{"flag outside", [](auto& b, auto& l) { Put(b, WordOf(l, 3, 12), kFar); }, LandscapeStatus::kCellValuePastEnd},
        Damage{"tile block count near 2^32", [](auto& b, auto& l) { Put(b, l.blockOffsets[0] + 16, 0xFFFFFFFF); },
               LandscapeStatus::kTileBlockPastEnd},
        Damage{"tile block count past the end", [](auto& b, auto& l) { Put(b, l.blockOffsets[0] + 16, 5000); },
               LandscapeStatus::kTileBlockPastEnd},
        Damage{"l offset outside", [](auto& b, auto& l) { Put(b, l.blockOffsets[0] + 24 + 8 * 2, kFar); },
               LandscapeStatus::kTileValuePastEnd},
        Damage{"h offset straddles the end",
               [](auto& b, auto& l) { Put(b, l.blockOffsets[0] + 24 + 8 * 3, static_cast<uint32_t>(b.size() - 2)); },
               LandscapeStatus::kTileValuePastEnd},
        Damage{"tile block runs into the end of the file",
               [](auto& b, auto& l) {
                 // The last cell's names become an empty type name and S3 ("tail") as the
                 // tile name, so its tile block would start at the very end of the file.
                 const uint32_t at = static_cast<uint32_t>(b.size() - 12);
                 // The type name length goes at size - 12 and the tile name length at size - 8,
                 // where S3 begins. The second Put clears that S3 length, so the write of 4 to
                 // l.s3 has to come last.
                 Put(b, at, 0);
                 Put(b, at + 4, 0);
                 Put(b, WordOf(l, 3, 0), at);
                 Put(b, WordOf(l, 3, 13), 0);
                 Put(b, l.s3, 4);
               },
               LandscapeStatus::kTileBlockPastEnd},
        Damage{"a looping chain within the file is followed",
               [](auto& b, auto& l) { Put(b, WordOf(l, 1, 13), l.recordOffsets[0]); }, LandscapeStatus::kOk},
        Damage{"unread words of a tile block may hold anything",
               [](auto& b, auto& l) { Put(b, l.blockOffsets[0] + 0, kFar); }, LandscapeStatus::kOk}));

// A grid of cells with short names of their own, whose cells from `first` on point their
// names at successive words of a run of `runWords` words, each `runWord`: every such cell
// reads a type name and a tile name of `runWord` bytes, overlapping the others'.
std::vector<uint8_t> CellsIntoARun(uint32_t width, uint32_t height, size_t first, uint32_t runWord, int runWords) {
  LndContent content;
  content.gridWidth = width;
  content.gridHeight = height;
  for (uint32_t k = 0; k < width * height; ++k) {
    CellSpec cell;
    cell.tileName = "n_" + std::to_string(k);
    content.cells.push_back(cell);
  }
  LndLayout layout;
  std::vector<uint8_t> bytes = LndBuilder().Build(content, &layout);
  const uint32_t run = static_cast<uint32_t>(bytes.size());
  for (int i = 0; i < runWords; ++i) PutU32(bytes, runWord);
  for (size_t k = first; k < content.cells.size(); ++k) {
    Put(bytes, WordOf(layout, k, 0), run + 4 * static_cast<uint32_t>(k - first));
  }
  return bytes;
}

TEST(LandscapeHostileTest, OverlappingLongNamesAreRefused) {
  // Names of 1024 bytes for every cell: far more name bytes than the file holds, which
  // would make hashing quadratic in the file size.
  EXPECT_EQ(ParseBytes(CellsIntoARun(40, 1, 0, 0x400, 1024)), LandscapeStatus::kTileNamesTooLong);
}

// The names' allowance grows with every cell read, also while the image reads a row again
// from its file: a last row whose cells read long names (10 KiB each) that the rows before
// them left room for is drawn like any other.
TEST(LandscapeHostileTest, ARowReadAgainHasTheAllowanceItHadWhenParsed) {
  const std::vector<uint8_t> bytes = CellsIntoARun(4, 75, 296, 0x2800, 6 * 1024);
  Landscape landscape;
  NoMaps maps;
  ASSERT_EQ(landscape.Parse(bytes.data(), bytes.size(), maps), LandscapeStatus::kOk);
  std::vector<TileCell> row;
  EXPECT_EQ(landscape.ReadRow(74, row), LandscapeStatus::kOk);
  EXPECT_EQ(row.size(), 4u);
}

// The counterpart of the test above: 30 cells with a name of 2002 bytes would come to 60060 if
// each use were counted, yet the name is stored once and must be accepted.
TEST(LandscapeHostileTest, LongNamesStoredOnceAndSharedAreFine) {
  LndContent content;
  content.gridWidth = 30;
  content.gridHeight = 1;
  CellSpec first;
  first.tileName = std::string(2000, 'x') + "_y";
  content.cells.push_back(first);
  for (int k = 1; k < 30; ++k) {
    CellSpec cell;
    cell.namesOf = 0;
    content.cells.push_back(cell);
  }
  EXPECT_EQ(ParseBytes(LndBuilder().Build(content)), LandscapeStatus::kOk);
}

// A file that cannot be read from some byte on (a failing disk, a file cut short while it
// is read) is a read failure, not a malformed landscape.
class FailingAfter : public RandomAccess {
 public:
  FailingAfter(const std::vector<uint8_t>& bytes, uint64_t limit) : memory_(bytes.data(), bytes.size()), limit_(limit) {}
  uint64_t Size() const override { return memory_.Size(); }
  bool ReadAt(uint64_t position, uint8_t* buffer, size_t size) override {
    return position + size <= limit_ && memory_.ReadAt(position, buffer, size);
  }

 private:
  MemoryRandomAccess memory_;
  uint64_t limit_;
};

TEST(LandscapeHostileTest, UnreadableBytesAreAReadFailure) {
  const std::vector<uint8_t> bytes = LndBuilder().Build(Fixture());
  for (uint64_t limit : {uint64_t{0}, uint64_t{30}, static_cast<uint64_t>(bytes.size() / 2)}) {
    FailingAfter file(bytes, limit);
    Landscape landscape;
    NoMaps maps;
    EXPECT_EQ(landscape.Parse(file, maps, 7), LandscapeStatus::kReadFailed) << "limit " << limit;
  }
}

TEST(LandscapeHostileTest, AFileChangedBeforeItsTableOrImageIsMadeIsCaught) {
  LndLayout layout;
  std::vector<uint8_t> bytes = LndBuilder().Build(Fixture(), &layout);
  Landscape landscape;
  NoMaps maps;
  ASSERT_EQ(landscape.Parse(bytes.data(), bytes.size(), maps, 7), LandscapeStatus::kOk);
  Put(bytes, WordOf(layout, 2, 5), kFar);
  size_t visited = 0;
  EXPECT_EQ(landscape.VisitCells([&](size_t, const TileCell&, const CellTableValues&) { ++visited; }),
            LandscapeStatus::kChangedWhileRead);
  EXPECT_EQ(visited, 2u);
  // Cell 2 starts grid row 1, the bottom of the picture: the first rows written.
  LandscapeImageRows rows(landscape);
  std::vector<uint32_t> row(rows.width());
  EXPECT_EQ(rows.FillRow(rows.height() - 1, row.data()), LandscapeStatus::kOk);
  EXPECT_EQ(rows.FillRow(0, row.data()), LandscapeStatus::kChangedWhileRead);
}

// A landscape stored cell after cell is read through the few blocks alone, about once to
// parse it and once to print its table, however many cells it has, also where most cells
// point at names stored by earlier cells; one whose cells point all over the file is read
// whole and gives the same result.
TEST(LandscapeHostileTest, ReadThroughBlocksUnlessOffsetsJumpAbout) {
  LndContent content;
  content.gridWidth = 40;
  content.gridHeight = 30;
  for (uint32_t k = 0; k < 40 * 30; ++k) {
    CellSpec cell;
    cell.tileName = "t" + std::to_string(k % 50) + "_x";
    cell.baseHeight = k;
    if (k >= 50 && k % 3 != 0) cell.namesOf = static_cast<int>(k % 50);
    content.cells.push_back(cell);
  }
  LndLayout layout;
  std::vector<uint8_t> bytes = LndBuilder().Build(content, &layout);
  NoMaps maps;
  Landscape inOrder;
  ASSERT_EQ(inOrder.Parse(bytes.data(), bytes.size(), maps, 256), LandscapeStatus::kOk);
  ASSERT_EQ(inOrder.VisitCells([](size_t, const TileCell&, const CellTableValues&) {}), LandscapeStatus::kOk);
  EXPECT_FALSE(inOrder.heldFileWhole());
  EXPECT_LE(inOrder.fileBytesFetched(), bytes.size() * 5 / 2);

  // Every value of every cell now comes from another cell, far away.
  const size_t cells = content.cells.size();
  const std::vector<uint8_t> original = bytes;
  auto source = [&](size_t k, size_t word) { return (k * 37 + word * 101) % cells; };
  for (size_t k = 0; k < cells; ++k) {
    for (size_t word = 1; word <= 12; ++word) {
      Put(bytes, WordOf(layout, k, word), ByteReader::LoadU32(&original[WordOf(layout, source(k, word), word)]));
    }
  }
  Landscape scattered;
  ASSERT_EQ(scattered.Parse(bytes.data(), bytes.size(), maps, 256), LandscapeStatus::kOk);
  EXPECT_TRUE(scattered.heldFileWhole());
  EXPECT_EQ(scattered.tileCount(), 50u);
  const auto readBack = test::ReadBackCells(scattered);
  ASSERT_EQ(readBack.size(), cells);
  for (size_t k : {size_t{0}, size_t{1}, cells - 1}) EXPECT_EQ(readBack[k].cell.baseHeight, source(k, 1)) << k;
}

}  // namespace
}  // namespace ql
