// Landscape files (.lnd): a grid of cells, each naming a tile and giving a base height.
//
// The file is a serialised object graph; values are reached through 32-bit offsets from
// the first byte of the file (all integers little-endian, unaligned):
//   24  field table, 8 bytes an entry: entry 0 holds the offset of S1, entry 4 that of S3
//   S1, then S2 right after it: counted strings (32-bit length, text), skipped
//   then a table: count N and N entries of 8 bytes, skipped
//   then the grid record: a word not used, gridWidth, gridHeight
//   then the first cell record: 14 words, each an offset:
//     0  the tile's type name (counted string), directly followed by the tile's name and,
//        when the next cell record does not follow at once, the tile block (tiles.h)
//     1  base height (u32)   2..7  six i32 values   8..11  four bytes   12  flag byte
//     13 the next cell record; cells stand row by row, column 0 first
// Example: a field table whose entry 0 is 64 and whose S1 at 64 is 00 00 00 00 (empty)
// puts S2 at 68; with S2 empty and a table count of 0 at 72, the grid record is at 76
// and the first cell record at 88.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "QL_data/landscape/counted_string.h"
#include "QL_data/landscape/landscape_bytes.h"
#include "QL_data/landscape/landscape_status.h"
#include "QL_data/landscape/tiles.h"
#include "common/random_access.h"
#include "platform/platform.h"

namespace ql {

constexpr uint32_t kCellRecordSize = 56;
constexpr uint32_t kMaxImageGridSide = 1023;   // 1023 x 64 is the last side a TGA can hold
constexpr uint32_t kInitialMinHeight = 99999;  // minHeight before any cell is read
constexpr uint32_t kHeightHeadroom = 256;      // added to the highest base height

// What the image needs of a cell. Cells are not kept: a grid row's cells are read again
// from the file when the image needs them, and all cells when the tile table is printed.
struct TileCell {
  uint32_t tileIndex = 0;  // the tile's number in order of first appearance (tiles())
  uint32_t baseHeight = 0;
};

// The values a cell's line of the tile table shows besides its tile.
struct CellTableValues {
  int32_t values[6] = {};  // words 2 to 7
  uint8_t bytes[4] = {};   // words 8 to 11
  uint8_t flagByte = 0;    // word 12, as stored
};

// The fourteen words of a cell record.
struct CellWords {
  std::array<uint32_t, 14> words{};
  uint32_t typeNameOffset() const { return words[0]; }
  uint32_t next() const { return words[13]; }
};

// The names a cell's word 0 leads to: the type name, the tile's name right after it, and
// where the tile block would start.
struct TileNames {
  uint32_t offset = 0;   // where the type name is stored
  std::string typeName;  // all L bytes as stored
  std::string tileName;
  uint64_t end = 0;  // offset of the byte after the tile's name
};

LandscapeStatus ReadCellWords(LandscapeBytes& bytes, uint32_t recordOffset, CellWords& words);
// The base height (word 1) and the table values (words 2 to 12) of a cell.
LandscapeStatus ReadCellValues(LandscapeBytes& bytes, const CellWords& words, uint32_t& baseHeight,
                               CellTableValues& table);

struct TileSearch {
  TileBase* tile = nullptr;  // none when no cell read so far names the tile
  int64_t cellIndex = -1;
};

class Landscape {
 public:
  Landscape() = default;
  Landscape(const Landscape&) = delete;
  Landscape& operator=(const Landscape&) = delete;

  // Reads the whole landscape from `file`, which must outlive the Landscape (the tile table
  // is read from it again), creating and loading one tile per distinct name through `maps`.
  // On failure the cells read so far stay (cellsRead() of them) and nothing else is valid.
  // `blockBytes` is the size of the blocks the file is read in (small only in tests).
  LandscapeStatus Parse(RandomAccess& file, TileMapSource& maps,
                        size_t blockBytes = LandscapeBytes::kDefaultBlockBytes);
  // The same over bytes in memory, which must outlive the Landscape.
  LandscapeStatus Parse(const uint8_t* data, size_t size, TileMapSource& maps,
                        size_t blockBytes = LandscapeBytes::kDefaultBlockBytes);

  // The first cell read so far whose tile is named `name` (case counts) and its tile; when
  // there is none, no tile and the index of the first cell not yet read, or -1 when every
  // cell has been read. Constant time: an index by name stands in for a walk of the cells.
  TileSearch FindTile(const std::string& name) const;

  // Reads every cell read by Parse again from the file, in grid order, and hands each to
  // `visit` with its index and table values. Fails only when the file has changed since.
  using CellVisitor = std::function<void(size_t, const TileCell&, const CellTableValues&)>;
  LandscapeStatus VisitCells(const CellVisitor& visit) const;
  // The cells of grid row `row` of a completely read landscape, read again from the file.
  LandscapeStatus ReadRow(uint32_t row, std::vector<TileCell>& cells) const;

  // Writes the landscape image (64 x 64 pixels a cell, colour in RGB, height in alpha) as a
  // 32-bit TGA file, row by row. `osStatus` tells why a write failed.
  LandscapeStatus WriteImage(const std::string& path, platform::OsStatus& osStatus) const;
  // The same picture as a PNG file in its smallest exact form: the rows are made twice,
  // once to learn the form and once to write it, so memory stays at a few rows.
  LandscapeStatus WritePngImage(const std::string& path, platform::OsStatus& osStatus) const;

  uint32_t gridWidth() const { return gridWidth_; }
  uint32_t gridHeight() const { return gridHeight_; }
  uint32_t minHeight() const { return minHeight_; }
  uint32_t maxHeight() const { return maxHeight_; }
  uint32_t tileCount() const { return static_cast<uint32_t>(tiles_.size()); }
  size_t cellsRead() const { return cellsRead_; }
  size_t cellCount() const { return cellCount_; }
  const std::vector<std::unique_ptr<TileBase>>& tiles() const { return tiles_; }
  const TileBase& tile(uint32_t index) const { return *tiles_[index]; }
  // True when cell `index` created its tile (it is the first cell of that name).
  bool CreatedTile(size_t index, const TileCell& cell) const { return firstCellOfTile_[cell.tileIndex] == index; }
  // The file had to be read whole: its offsets jump about too much for a few blocks.
  bool heldFileWhole() const { return bytes_ != nullptr && bytes_->heldWhole(); }
  uint64_t fileBytesFetched() const { return bytes_ != nullptr ? bytes_->fetched() : 0; }

 private:
  LandscapeStatus ParseCells(TileMapSource& maps);
  LandscapeStatus ReadLayout(uint32_t& firstRecord);
  // One walk along the chain of records: the record it is at, and the names it has read.
  struct Walk {
    uint32_t record = 0;
    // Cells of the grid up to the one being read, which set the names' allowance: counted
    // from the first cell of the grid also in a walk that starts later, so that walking a
    // part again never refuses what Parse accepted.
    size_t cellsUpTo = 0;
    uint64_t nameBytesRead = 0;
  };
  // Reads the cell at the walk's record and moves the walk on to the next record. A cell
  // whose name no tile has yet gets kNoTile as its tile index and its names in `names`.
  static constexpr uint32_t kNoTile = UINT32_MAX;
  LandscapeStatus ReadCell(Walk& walk, TileCell& cell, CellTableValues& table, TileNames& names) const;
  LandscapeStatus ReadNames(Walk& walk, uint32_t offset, TileNames& names) const;
  // Walks `count` cells from `record` (cell `first` of the grid), as ReadCell reads them.
  LandscapeStatus WalkCells(uint32_t record, size_t first, size_t count, const CellVisitor& visit) const;
  LandscapeStatus CreateTile(size_t index, const TileNames& names, uint32_t next, TileMapSource& maps,
                             uint32_t& tileIndex);

  // Each tile by the offset of the type name of the cell that created it: later cells that
  // point at those stored names (rather than storing the names again) skip reading and
  // looking them up. One entry a tile, so that memory does not grow with the cells.
  std::unordered_map<uint32_t, uint32_t> tileByNameOffset_;
  std::unique_ptr<MemoryRandomAccess> memory_;  // the bytes of Parse(data, size)
  std::unique_ptr<LandscapeBytes> bytes_;
  uint32_t firstRecord_ = 0;
  uint32_t gridWidth_ = 0;
  uint32_t gridHeight_ = 0;
  uint32_t minHeight_ = kInitialMinHeight;
  uint32_t maxHeight_ = 0;
  size_t cellCount_ = 0;
  size_t cellsRead_ = 0;
  std::vector<uint32_t> rowStarts_;  // the record of each grid row's first cell
  std::vector<std::unique_ptr<TileBase>> tiles_;  // in order of first appearance
  std::vector<size_t> firstCellOfTile_;           // by tile index
  // The first cell with each tile name, and its tile.
  struct FirstCell {
    size_t index = 0;
    uint32_t tileIndex = 0;
  };
  std::unordered_map<std::string, FirstCell> firstCellByName_;
};

}  // namespace ql
