/*
 * Checks how the bytes of a landscape become a grid of cells that point into a list of shared
 * tiles. Landscape tests follow one path: Cell and SharedNames describe cells, Grid wraps them
 * with a size, LndBuilder turns that into bytes, and Landscape::Parse reads them while
 * RecordingMaps notes which map files are asked for. The parse status is asserted before the
 * landscape is looked at, because the later checks mean nothing after an unexpected status.
 * Counted strings, map file names and printed table lines are tested on their own, without a
 * parse.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "QL_data/landscape/landscape.h"
#include "QL_data/landscape/tile_table.h"
#include "common/byte_writer.h"
#include "tests/landscape/landscape_cells.h"
#include "tests/landscape/lnd_builder.h"

namespace ql {
namespace {

using test::CellSpec;
using test::LndBuilder;
using test::LndLayout;
using test::LndContent;
using test::ReadBackCells;
using test::TileBlockSpec;
using test::TileOfCell;

// Hands out no maps, but remembers which files were asked for.
class RecordingMaps : public TileMapSource {
 public:
  // Returning false leaves the tile without a map, yet the parse still succeeds and the tile still
  // counts as created. No map files are therefore needed here.
  bool LoadMap(const std::string& fileName, BtmMap&) override {
    requested.push_back(fileName);
    return false;
  }
  // In call order with repeats kept, so a test can check both the order and the number of
  // requests.
  std::vector<std::string> requested;
};

// Leaves the block, table values and names reference at the CellSpec defaults; tests that need
// them set them on the returned cell.
CellSpec Cell(const std::string& typeName, const std::string& tileName, uint32_t baseHeight = 0) {
  CellSpec cell;
  cell.typeName = typeName;
  cell.tileName = tileName;
  cell.baseHeight = baseHeight;
  return cell;
}

// The cells are in row-major order, and their number should be width * height: the two are not
// checked against each other here.
LndContent Grid(uint32_t width, uint32_t height, std::vector<CellSpec> cells) {
  LndContent content;
  content.gridWidth = width;
  content.gridHeight = height;
  content.cells = std::move(cells);
  return content;
}

// Keeps the buffer handed to Parse together with the landscape made from it, so the buffer is
// still there for later read-back. Members are destroyed in reverse order, so bytes goes last.
struct Parsed {
  std::vector<uint8_t> bytes;
  Landscape landscape;
  RecordingMaps maps;
  LandscapeStatus status = LandscapeStatus::kOk;
};

// Fills the caller's object in place, so the landscape is parsed from the buffer it stays beside.
// Use a fresh Parsed for each call: maps.requested is not cleared and would go on growing.
void ParseInto(Parsed& parsed, const LndContent& content) {
  parsed.bytes = LndBuilder().Build(content);
  parsed.status = parsed.landscape.Parse(parsed.bytes.data(), parsed.bytes.size(), parsed.maps);
}

// What each cell ended up with, in one comparable form: tile name, class, tileIndex, loaded.
struct CellView {
  // The name and type come from the tile, not from what the cell stored, so a cell that shares a
  // tile shows the type of the cell that created it.
  std::string name;
  std::string type;
  uint32_t tileIndex;
  // CreatedTile's answer: true at the cell where the tile first appears, false at later cells that
  // share it. It does not say that a map was found.
  bool loaded;
  bool operator==(const CellView& o) const {
    return name == o.name && type == o.type && tileIndex == o.tileIndex && loaded == o.loaded;
  }
};
// Lets a failed EXPECT_EQ on a vector of views print readable cells, for example {ab_c PVoxelTile
// #0 loaded}.
std::ostream& operator<<(std::ostream& os, const CellView& v) {
  return os << "{" << v.name << " " << v.type << " #" << v.tileIndex << (v.loaded ? " loaded}" : "}");
}

std::vector<CellView> Views(const Landscape& landscape) {
  std::vector<CellView> views;
  const auto cells = ReadBackCells(landscape);
  for (size_t k = 0; k < cells.size(); ++k) {
    // The cell holds an index into the landscape's tile list, so two cells share a tile exactly
    // when their indices are equal.
    const TileBase& tile = landscape.tile(cells[k].cell.tileIndex);
    views.push_back({tile.name, tile.TypeName(), cells[k].cell.tileIndex, landscape.CreatedTile(k, cells[k].cell)});
  }
  return views;
}

struct SharingCase {
  const char* what;
  LndContent content;
  std::vector<CellView> expected;
  uint32_t tileCount;
  // One entry for each tile that asks for a map, in order of creation.
  std::vector<std::string> mapsRequested;
};

class TileSharingTest : public ::testing::TestWithParam<SharingCase> {};

TEST_P(TileSharingTest, CellsShareTilesByExactName) {
  const SharingCase& c = GetParam();
  Parsed parsed;
  ParseInto(parsed, c.content);
  // Stops here on a failed parse, before Views reads the cells back.
  ASSERT_EQ(parsed.status, LandscapeStatus::kOk) << LandscapeStatusMessage(parsed.status);
  EXPECT_EQ(Views(parsed.landscape), c.expected);
  EXPECT_EQ(parsed.landscape.tileCount(), c.tileCount);
  EXPECT_EQ(parsed.maps.requested, c.mapsRequested);
}

// A cell that stores no names of its own but refers to those of cell number `earlier`. The result
// must match a cell that repeats the same names in full.
CellSpec SharedNames(int earlier) {
  CellSpec cell;
  cell.namesOf = earlier;
  return cell;
}

// In the order-of-appearance case the names run a_1, b_1, a_1, c_1, b_1, c_1, which gives indices
// 0, 1, 0, 2, 1, 2 and creation at cells 0, 1 and 3. Requests go by tile, not by file: ab_c and
// ab_C are two tiles that both lead to ab_v.btm, so it is asked for twice. A tile of unknown type
// asks for no map but still takes an index, which is why v_1 gets 1 after u_1.
INSTANTIATE_TEST_SUITE_P(
    Table, TileSharingTest,
    ::testing::Values(
        SharingCase{"one tile everywhere, names stored per cell",
                    Grid(3, 2, {Cell("PVoxelTile", "ab_c"), Cell("PVoxelTile", "ab_c"), Cell("PVoxelTile", "ab_c"),
                                Cell("PVoxelTile", "ab_c"), Cell("PVoxelTile", "ab_c"), Cell("PVoxelTile", "ab_c")}),
                    {{"ab_c", "PVoxelTile", 0, true}, {"ab_c", "PVoxelTile", 0, false},
                     {"ab_c", "PVoxelTile", 0, false}, {"ab_c", "PVoxelTile", 0, false},
                     {"ab_c", "PVoxelTile", 0, false}, {"ab_c", "PVoxelTile", 0, false}},
                    1,
                    {"ab_v.btm"}},
        SharingCase{"one tile everywhere, names stored once",
                    Grid(2, 2, {Cell("PFlatTile", "t_1"), SharedNames(0), SharedNames(0), SharedNames(0)}),
                    {{"t_1", "PFlatTile", 0, true}, {"t_1", "PFlatTile", 0, false},
                     {"t_1", "PFlatTile", 0, false}, {"t_1", "PFlatTile", 0, false}},
                    1,
                    {"t_v.btm"}},
        SharingCase{"names differing in case are distinct tiles",
                    Grid(3, 1, {Cell("PVoxelTile", "ab_c"), Cell("PVoxelTile", "AB_c"), Cell("PVoxelTile", "ab_C")}),
                    {{"ab_c", "PVoxelTile", 0, true}, {"AB_c", "PVoxelTile", 1, true},
                     {"ab_C", "PVoxelTile", 2, true}},
                    3,
                    {"ab_v.btm", "AB_v.btm", "ab_v.btm"}},
        SharingCase{"a repeated name with another type name shares the first tile",
                    Grid(3, 1, {Cell("PTexturedVoxelTile", "q_r"), Cell("PFlatTile", "q_r"), Cell("Nonsense", "q_r")}),
                    {{"q_r", "PTexturedVoxelTile", 0, true}, {"q_r", "PTexturedVoxelTile", 0, false},
                     {"q_r", "PTexturedVoxelTile", 0, false}},
                    1,
                    {"q_v.btm"}},
        SharingCase{"tile indices count distinct tiles in order of first appearance",
                    Grid(2, 3, {Cell("PVoxelTile", "a_1"), Cell("PVoxelTile", "b_1"), Cell("PVoxelTile", "a_1"),
                                Cell("PVoxelTile", "c_1"), SharedNames(1), Cell("PVoxelTile", "c_1")}),
                    {{"a_1", "PVoxelTile", 0, true}, {"b_1", "PVoxelTile", 1, true},
                     {"a_1", "PVoxelTile", 0, false}, {"c_1", "PVoxelTile", 2, true},
                     {"b_1", "PVoxelTile", 1, false}, {"c_1", "PVoxelTile", 2, false}},
                    3,
                    {"a_v.btm", "b_v.btm", "c_v.btm"}},
        SharingCase{"an unknown type keeps its name; later cells of that name share it",
                    Grid(3, 1, {Cell("Bogus", "u_1"), Cell("PVoxelTile", "u_1"), Cell("PVoxelTile", "v_1")}),
                    {{"u_1", "unknown", 0, true}, {"u_1", "unknown", 0, false}, {"v_1", "PVoxelTile", 1, true}},
                    2,
                    {"v_v.btm"}},
        SharingCase{"names are compared up to their first zero byte",
                    Grid(2, 1, {Cell("PVoxelTile", std::string("k_1\0x", 5)), Cell("PVoxelTile", std::string("k_1\0y", 5))}),
                    {{"k_1", "PVoxelTile", 0, true}, {"k_1", "PVoxelTile", 0, false}},
                    1,
                    {"k_v.btm"}}));

struct TypeCase {
  std::string stored;
  std::string expectedClass;
};

class TypeNameTest : public ::testing::TestWithParam<TypeCase> {};

// The tile name is the same in each case, so the stored type name alone decides the class.
TEST_P(TypeNameTest, StoredTypeNameSelectsClassByPrefixRule) {
  Parsed parsed;
  ParseInto(parsed, Grid(1, 1, {Cell(GetParam().stored, "t_1")}));
  ASSERT_EQ(parsed.status, LandscapeStatus::kOk);
  EXPECT_EQ(TileOfCell(parsed.landscape, 0).TypeName(), GetParam().expectedClass);
}

// The comparison covers just the stored characters, so a shortened name matches the first class
// name that begins with it. "P" fits all three and gives PVoxelTile, the first tried, while "PTex"
// fits one. A stored zero byte ends the text, so the 12 bytes of "PFlatTile\0zz" still match; a
// longer name such as "PVoxelTileX" does not.
INSTANTIATE_TEST_SUITE_P(Table, TypeNameTest,
                         ::testing::Values(TypeCase{"PVoxelTile", "PVoxelTile"},
                                           TypeCase{"PTexturedVoxelTile", "PTexturedVoxelTile"},
                                           TypeCase{"PFlatTile", "PFlatTile"},
                                           TypeCase{"PFlat", "PFlatTile"},          // first five of "PFlatTile"
                                           TypeCase{"", "PVoxelTile"},              // empty: the first name tried
                                           TypeCase{"P", "PVoxelTile"},
                                           TypeCase{"PTex", "PTexturedVoxelTile"},
                                           TypeCase{"PVoxelTileX", "unknown"},      // longer than the name
                                           TypeCase{"pvoxeltile", "unknown"},       // case counts
                                           TypeCase{std::string("PFlatTile\0zz", 12), "PFlatTile"},
                                           TypeCase{"Bogus", "unknown"}));

TEST(CountedStringTest, EqualsComparesAtMostTheStoredLength) {
  const std::string text = "PFlatTile";
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // Five characters are stored, P F l a t, and they agree with the start of the longer name, so
  // this counts as equal.
  EXPECT_TRUE((CountedString{bytes, 5}).Equals("PFlatTile"));
  EXPECT_TRUE((CountedString{bytes, 5}).Equals("PFlat"));
  EXPECT_FALSE((CountedString{bytes, 9}).Equals("PFlat"));  // stored text goes on past the name's end
  EXPECT_TRUE((CountedString{bytes, 0}).Equals(""));
  // The stored part is "PF", which differs from "PV" at its second character.
  EXPECT_FALSE((CountedString{bytes, 2}).Equals("PV"));
  // Starts non-empty to show that CopyTo replaces the old text instead of appending to it.
  std::string copy = "old";
  (CountedString{bytes, 5}).CopyTo(copy);
  EXPECT_EQ(copy, "PFlat");
}

struct HeightCase {
  const char* what;
  std::vector<uint32_t> baseHeights;
  uint32_t width, height;
  // The values expected from the accessors. maxHeight is 256 above the highest base height, taken
  // modulo 2^32.
  uint32_t minHeight, maxHeight;
};

class HeightRangeTest : public ::testing::TestWithParam<HeightCase> {};

TEST_P(HeightRangeTest, TracksLowestAndHighestBaseHeight) {
  const HeightCase& c = GetParam();
  std::vector<CellSpec> cells;
  // All cells name the same tile, which shows that the base height belongs to the cell: sharing a
  // tile must not merge the heights.
  for (uint32_t height : c.baseHeights) cells.push_back(Cell("PVoxelTile", "a_b", height));
  Parsed parsed;
  ParseInto(parsed, Grid(c.width, c.height, cells));
  ASSERT_EQ(parsed.status, LandscapeStatus::kOk);
  EXPECT_EQ(parsed.landscape.minHeight(), c.minHeight);
  EXPECT_EQ(parsed.landscape.maxHeight(), c.maxHeight);
  const auto read = ReadBackCells(parsed.landscape);
  ASSERT_EQ(read.size(), c.baseHeights.size());
  for (size_t k = 0; k < c.baseHeights.size(); ++k) EXPECT_EQ(read[k].cell.baseHeight, c.baseHeights[k]);
}

// The lowest height starts at 99999 and the highest at 0, and cells can only move them down and
// up. Heights 10, 300 and 40 give 10 and 300 + 256 = 556; 100000 and 123456 leave the lowest at
// 99999; a grid without cells gives 99999 and 256. Heights are unsigned, so 0xFFFFFFFF is the
// highest, and adding 256 wraps it to 255.
INSTANTIATE_TEST_SUITE_P(
    Table, HeightRangeTest,
    ::testing::Values(HeightCase{"10 300 40", {10, 300, 40}, 3, 1, 10, 556},
                      HeightCase{"all above 99999", {100000, 123456}, 1, 2, 99999, 123456 + 256},
                      HeightCase{"all bits set is the highest, not -1", {0xFFFFFFFFu, 5}, 2, 1, 5, 0xFFFFFFFFu + 256u},
                      HeightCase{"width 0", {}, 0, 5, 99999, 256},
                      HeightCase{"height 0", {}, 7, 0, 99999, 256}));

TEST(LandscapeParseTest, GridRowMajorWithSkippedStringsAndTable) {
  LndContent content = Grid(3, 2, {Cell("PVoxelTile", "a_1", 1), Cell("PVoxelTile", "b_1", 2), Cell("PVoxelTile", "c_1", 3),
                             Cell("PVoxelTile", "d_1", 4), Cell("PVoxelTile", "e_1", 5), Cell("PVoxelTile", "f_1", 6)});
  // The three strings and the counted table have different lengths and are not used by the checks.
  // Stepping over one of them by the wrong amount would make the cells after it come out wrong.
  content.s1 = "first string";
  content.s2 = "second";
  content.skippedCount = 3;
  content.s3 = "third string that is not used";
  Parsed parsed;
  ParseInto(parsed, content);
  ASSERT_EQ(parsed.status, LandscapeStatus::kOk);
  EXPECT_EQ(parsed.landscape.gridWidth(), 3u);
  EXPECT_EQ(parsed.landscape.gridHeight(), 2u);
  const auto cells = ReadBackCells(parsed.landscape);
  ASSERT_EQ(cells.size(), 6u);
  // The cell number is row * gridWidth + column, so row 1, column 2 is 1 * 3 + 2 = 5. With width
  // and height swapped this would not land on the last cell.
  EXPECT_EQ(TileOfCell(parsed.landscape, 1 * 3 + 2).name, "f_1");  // row 1, column 2
  EXPECT_EQ(cells[1 * 3 + 0].cell.baseHeight, 4u);
  std::vector<TileCell> row;
  // ReadRow must give the same cells as the full read-back: row 1 holds cells 3 to 5, so row[2] is
  // cell 5 and row[0] has base height 4.
  ASSERT_EQ(parsed.landscape.ReadRow(1, row), LandscapeStatus::kOk);
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[2].tileIndex, cells[5].cell.tileIndex);
  EXPECT_EQ(row[0].baseHeight, 4u);
}

TEST(LandscapeParseTest, FlagByteKeptAsStoredForTheTable) {
  CellSpec cell = Cell("PVoxelTile", "a_b");
  // Neither 0 nor 1, so a reader that reduced the flag to true or false would be noticed.
  cell.flagByte = 7;
  // Negative numbers and numbers beyond 16 bits, up to the largest int32_t, show that the full
  // signed width is kept.
  const int32_t values[6] = {-1, 2, -300, 40000, 0x7FFFFFFF, -123456};
  for (int i = 0; i < 6; ++i) cell.values[i] = values[i];
  cell.bytes[0] = 0;
  cell.bytes[1] = 17;
  // 255 and 128 would turn negative if the bytes were read as signed.
  cell.bytes[2] = 255;
  cell.bytes[3] = 128;
  // Has the same tile name but default table values: these belong to the cell, so the flag 7 must
  // not carry over through the shared tile.
  CellSpec off = Cell("PVoxelTile", "a_b");
  Parsed parsed;
  ParseInto(parsed, Grid(2, 1, {cell, off}));
  ASSERT_EQ(parsed.status, LandscapeStatus::kOk);
  const auto cells = ReadBackCells(parsed.landscape);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[1].table.flagByte, 0);
  const CellTableValues& table = cells[0].table;
  EXPECT_EQ(table.flagByte, 7);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(table.values[i], values[i]);
  EXPECT_EQ(table.bytes[1], 17);
  EXPECT_EQ(table.bytes[2], 255);
  EXPECT_EQ(table.bytes[3], 128);
}

struct BlockCase {
  const char* what;
  // nullopt means that the cell stores no block at all, which differs from a block with no
  // entries.
  std::optional<TileBlockSpec> block;
  int32_t l, h;
  // Whether the tile remembers a block. This can be true while l and h are 0, since the block's
  // place is kept even when its id or length gives no values.
  bool hasTileData;
};

class TileBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(TileBlockTest, LAndHComeFromTheThirdAndSecondLastEntries) {
  const BlockCase& c = GetParam();
  CellSpec cell = Cell("PVoxelTile", "t_1");
  cell.block = c.block;
  // A second cell of the same name with a block of its own: it must be ignored.
  CellSpec again = Cell("PVoxelTile", "t_1");
  // Its values would give l = 92 and h = 93, which no case expects, so a second cell overwriting
  // the tile would show up.
  again.block = TileBlockSpec{0x0770fcf5, {91, 92, 93, 94}};
  Parsed parsed;
  LndLayout layout;
  // Builds directly instead of through ParseInto because the layout is needed to know where the
  // block was placed in the bytes.
  parsed.bytes = LndBuilder().Build(Grid(2, 1, {cell, again}), &layout);
  ASSERT_EQ(parsed.landscape.Parse(parsed.bytes.data(), parsed.bytes.size(), parsed.maps), LandscapeStatus::kOk);
  const TileBase& tile = TileOfCell(parsed.landscape, 0);
  EXPECT_EQ(tile.l, c.l);
  EXPECT_EQ(tile.h, c.h);
  // Compares addresses: both cells must lead to the same tile object, not to two equal ones.
  EXPECT_EQ(&TileOfCell(parsed.landscape, 1), &tile);
  if (c.hasTileData) {
    // The tile keeps the offset of the block of the cell that created it, so entry 0 of the layout
    // is the right one.
    EXPECT_EQ(tile.tileBlock, std::optional<uint64_t>(layout.blockOffsets[0]));
  } else {
    EXPECT_EQ(tile.tileBlock, std::nullopt);
  }
}

// With n entries, l is entry n - 3 and h is entry n - 2, counted from 0. For {10, 11, 12, 13, 14}
// these are entries 2 and 3, so 12 and 13; for {-7, 300, 9} they are entries 0 and 1. With fewer
// than three entries, or with an id other than the two accepted ones, both stay 0.
INSTANTIATE_TEST_SUITE_P(
    Table, TileBlockTest,
    ::testing::Values(BlockCase{"no block", std::nullopt, 0, 0, false},
                      BlockCase{"id 0xec4f345, n 5", TileBlockSpec{0x0ec4f345, {10, 11, 12, 13, 14}}, 12, 13, true},
                      BlockCase{"id 0x770fcf5, n 3", TileBlockSpec{0x0770fcf5, {-7, 300, 9}}, -7, 300, true},
                      BlockCase{"id 0x770fcf5, n 4", TileBlockSpec{0x0770fcf5, {1, 2, 3, 4}}, 2, 3, true},
                      BlockCase{"other id", TileBlockSpec{0x12345678, {1, 2, 3, 4, 5}}, 0, 0, true},
                      BlockCase{"n 2", TileBlockSpec{0x0770fcf5, {5, 6}}, 0, 0, true},
                      BlockCase{"n 0", TileBlockSpec{0x0ec4f345, {}}, 0, 0, true}));

struct MapNameCase {
  std::string tileName;
  // nullopt means that no map file name can be formed from the tile name.
  std::optional<std::string> mapName;
};

class VoxelMapNameTest : public ::testing::TestWithParam<MapNameCase> {};

TEST_P(VoxelMapNameTest, CharacterAfterFirstUnderscoreBecomesV) {
  EXPECT_EQ(VoxelMapName(GetParam().tileName), GetParam().mapName) << GetParam().tileName;
}

// One character is replaced, the one after the first underscore, and the rest stays: abc_x12
// becomes abc_v12.btm, and x_y_z becomes x_v_z.btm. Without an underscore, or with nothing after
// it, there is no name. A slash, backslash or colon also gives none, which keeps the result a
// plain file name; two dots alone are allowed, as in a..b_c.
INSTANTIATE_TEST_SUITE_P(Table, VoxelMapNameTest,
                         ::testing::Values(MapNameCase{"ab_c", "ab_v.btm"}, MapNameCase{"x_y_z", "x_v_z.btm"},
                                           MapNameCase{"abc_x12", "abc_v12.btm"}, MapNameCase{"Ab_Cd", "Ab_vd.btm"},
                                           MapNameCase{"_a", "_v.btm"}, MapNameCase{"abc", std::nullopt},
                                           MapNameCase{"abc_", std::nullopt}, MapNameCase{"", std::nullopt},
                                           MapNameCase{"d/ab_c", std::nullopt}, MapNameCase{"d\\ab_c", std::nullopt},
                                           MapNameCase{"../ab_c", std::nullopt}, MapNameCase{"C:ab_c", std::nullopt},
                                           MapNameCase{"a..b_c", "a..b_v.btm"}));

TEST(LandscapeParseTest, LongTileNamesAreKeptWhole) {
  // 300 + 1 + 40 = 341 bytes, long enough that a fixed buffer of 256 would cut it off before the
  // underscore.
  const std::string longName = std::string(300, 'n') + "_" + std::string(40, 'm');
  Parsed parsed;
  ParseInto(parsed, Grid(2, 1, {Cell("PVoxelTile", longName), Cell("PVoxelTile", longName + "x")}));
  ASSERT_EQ(parsed.status, LandscapeStatus::kOk);
  EXPECT_EQ(TileOfCell(parsed.landscape, 0).name, longName);
  EXPECT_EQ(parsed.landscape.tileCount(), 2u);  // they differ only after byte 340
  ASSERT_EQ(parsed.maps.requested.size(), 2u);
  // The first m after the underscore turned into v, so 39 of the 40 are left.
  EXPECT_EQ(parsed.maps.requested[0], std::string(300, 'n') + "_v" + std::string(39, 'm') + ".btm");
}

// The reference FindTile: the walk over the cells that the index stands in for.
TileSearch WalkFindTile(const Landscape& landscape, const std::string& name) {
  const auto cells = ReadBackCells(landscape);
  for (size_t k = 0; k < landscape.cellCount(); ++k) {
    // Must come before the cell is looked up, since an unread cell has no tile to compare. The
    // answer is then no tile but the number of that cell, unlike the -1 given after a whole grid
    // without a match.
    if (k >= landscape.cellsRead()) return {nullptr, static_cast<int64_t>(k)};
    TileBase* tile = landscape.tiles()[cells.at(k).cell.tileIndex].get();
    if (tile->name == name) return {tile, static_cast<int64_t>(k)};
  }
  return {nullptr, -1};
}

TEST(LandscapeParseTest, FindTileGivesTheWalksAnswers) {
  // Covers a name on several cells, names differing in case, the tile of unknown type, an absent
  // name, the empty name and "a_", a mere beginning of a stored name.
  const std::vector<std::string> probes = {"a_1", "A_1", "b_1", "c_1", "zz", "", "a_"};
  LndContent content = Grid(3, 2, {Cell("PVoxelTile", "b_1"), Cell("PVoxelTile", "a_1"), Cell("Bogus", "c_1"),
                             Cell("PVoxelTile", "a_1"), SharedNames(0), Cell("PFlatTile", "A_1")});
  Parsed complete;
  ParseInto(complete, content);
  ASSERT_EQ(complete.status, LandscapeStatus::kOk);
  for (const std::string& name : probes) {
    const TileSearch expected = WalkFindTile(complete.landscape, name);
    const TileSearch got = complete.landscape.FindTile(name);
    EXPECT_EQ(got.tile, expected.tile) << name;
    EXPECT_EQ(got.cellIndex, expected.cellIndex) << name;
  }
  // Cut off in the middle of cell 4: the walk stops at the first cell not read.
  LndLayout layout;
  std::vector<uint8_t> bytes = LndBuilder().Build(content, &layout);
  // Spoils just one field of record 4, so cells 0 to 3 are read normally before Parse gives up.
  StoreU32(&bytes[layout.recordOffsets[4] + 4], 0xFFFFFFF0u);  // base height outside the file
  Landscape partial;
  RecordingMaps maps;
  ASSERT_EQ(partial.Parse(bytes.data(), bytes.size(), maps), LandscapeStatus::kCellValuePastEnd);
  EXPECT_EQ(partial.cellsRead(), 4u);
  // With four cells read, a_1, b_1 and c_1 are still found at cells 1, 0 and 2. A_1 is first named
  // by cell 5, so the search now ends at cell 4 without a tile, where the complete landscape gave
  // cell 5.
  for (const std::string& name : probes) {
    const TileSearch expected = WalkFindTile(partial, name);
    const TileSearch got = partial.FindTile(name);
    EXPECT_EQ(got.tile, expected.tile) << name;
    EXPECT_EQ(got.cellIndex, expected.cellIndex) << name;
  }
}

struct LineCase {
  const char* what;
  std::string name;
  int32_t l, h;
  CellTableValues values;
  std::string expected;
};

class TileTableLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(TileTableLineTest, PrintsFixedWidthColumns) {
  // The line needs just the tile's name, l and h and the cell's table values, so the tile is made
  // directly, without a landscape.
  PVoxelTile tile;
  tile.name = GetParam().name;
  tile.l = GetParam().l;
  tile.h = GetParam().h;
  EXPECT_EQ(FormatTileTableLine(tile, GetParam().values), GetParam().expected);
}

// The widths are minimums: 10 for the name, 4 for l and h, 5 for each number after them. The
// numbers are the six values, the four bytes and then the flag byte, with no separator between
// them. So 99999 fills its column, 100000 takes six characters, and the two print as 99999100000;
// nothing is cut off, and later columns move to the right.
INSTANTIATE_TEST_SUITE_P(
    Table, TileTableLineTest,
    ::testing::Values(
        LineCase{"short name", "ab_c", 2, -1, CellTableValues{{1, 2, 3, 4, 5, 6}, {0, 17, 255, 9}, 7},
                 "tile :       ab_c l=   2 h=  -1     1    2    3    4    5    6    0   17  255    9    7\n"},
        LineCase{"wide values run into their neighbours", "a_very_long_name", 12345, -99999,
                 CellTableValues{{-1234, 123456, 0, 0, 0, 0}, {0, 0, 0, 0}, 0},
                 "tile : a_very_long_name l=12345 h=-99999 -1234123456    0    0    0    0    0    0    0    0    0\n"},
        LineCase{"five columns filled and overrun", "ab_c", 0, 0,
                 CellTableValues{{99999, 100000, 10000, 9999, -9999, -10000}, {0, 0, 0, 0}, 0},
                 "tile :       ab_c l=   0 h=   0 9999910000010000 9999-9999-10000    0    0    0    0    0\n"},
        LineCase{"exactly ten", "0123456789", 0, 0, CellTableValues{},
                 "tile : 0123456789 l=   0 h=   0     0    0    0    0    0    0    0    0    0    0    0\n"},
        LineCase{"the widest values", "w_x", INT32_MIN, INT32_MAX,
                 CellTableValues{{INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX}, {255, 255, 255, 255}, 255},
                 "tile :        w_x l=-2147483648 h=2147483647 -21474836482147483647-21474836482147483647-2147483648"
                 "2147483647  255  255  255  255  255\n"}));

}  // namespace
}  // namespace ql
