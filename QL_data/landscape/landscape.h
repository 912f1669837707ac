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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "QL_data/landscape/counted_string.h"
#include "QL_data/landscape/landscape_status.h"
#include "QL_data/landscape/tiles.h"
#include "platform/platform.h"

namespace ql {

constexpr uint32_t kCellRecordSize = 56;
constexpr uint32_t kCellBlockSide = 64;        // image pixels per cell, each way
constexpr uint32_t kMaxImageGridSide = 1023;   // 1023 x 64 is the last side a TGA can hold
constexpr uint32_t kInitialMinHeight = 99999;  // minHeight before any cell is read
constexpr uint32_t kHeightHeadroom = 256;      // added to the highest base height

struct TileCell {
  TileBase* tile = nullptr;  // shared with every cell of the same tile name
  bool loaded = false;       // true on the cell that created its tile
  int32_t tileIndex = 0;     // the tile's number in order of first appearance
  uint32_t baseHeight = 0;
  bool flag = false;         // the flag byte is not zero
  uint32_t record = 0;       // offset of the cell's record, to read its table values again
};

// The values a cell's line of the tile table shows besides its tile.
struct CellTableValues {
  int32_t values[6] = {};  // words 2 to 7
  uint8_t bytes[4] = {};   // words 8 to 11
  uint8_t flagByte = 0;    // word 12, as stored
};

// One cell record as read from the file.
struct CellRecord {
  uint32_t typeNameOffset = 0;  // word 0
  CountedString typeName;
  CountedString tileName;
  uint32_t tileNameEnd = 0;  // offset of the byte after the tile's name
  uint32_t baseHeight = 0;
  CellTableValues table;
  uint32_t next = 0;  // word 13
  bool HasTileBlock() const { return tileNameEnd != next; }
};

LandscapeStatus ReadCellRecord(const uint8_t* data, size_t size, uint32_t recordOffset, CellRecord& record);

struct TileSearch {
  TileBase* tile = nullptr;  // none when no cell read so far names the tile
  int64_t cellIndex = -1;
};

class Landscape {
 public:
  // Reads the whole landscape from `data`, which must outlive the Landscape (tiles keep
  // addresses into it), creating and loading one tile per distinct name through `maps`.
  // On failure the cells read so far stay (cellsRead() of them) and nothing else is valid.
  LandscapeStatus Parse(const uint8_t* data, size_t size, TileMapSource& maps);

  // The address of `offset` in the buffer; none when it lies past the end.
  const uint8_t* At(uint32_t offset) const { return offset <= size_ ? data_ + offset : nullptr; }

  // The first cell read so far whose tile is named `name` (case counts) and its tile; when
  // there is none, no tile and the index of the first cell not yet read, or -1 when every
  // cell has been read. Constant time: an index by name stands in for a walk of the cells.
  TileSearch FindTile(const std::string& name) const;

  // The table values of cell `index` (read again from its record).
  CellTableValues TableValues(size_t index) const;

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
  uint32_t tileCount() const { return tileCount_; }
  size_t cellsRead() const { return cellsRead_; }
  const std::vector<TileCell>& cells() const { return cells_; }
  const std::vector<std::unique_ptr<TileBase>>& tiles() const { return tiles_; }

 private:
  LandscapeStatus ReadLayout(uint32_t& firstRecord);
  LandscapeStatus AttachTile(size_t index, const CellRecord& record, TileMapSource& maps);

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uint32_t gridWidth_ = 0;
  uint32_t gridHeight_ = 0;
  uint32_t tileCount_ = 0;
  uint32_t minHeight_ = kInitialMinHeight;
  uint32_t maxHeight_ = 0;
  size_t cellsRead_ = 0;
  std::vector<TileCell> cells_;
  std::vector<std::unique_ptr<TileBase>> tiles_;  // in order of first appearance
  // Index of the first cell with each tile name.
  std::unordered_map<std::string, size_t> firstCellByName_;
  // The same answer keyed by the offset of the stored names: cells that point at one stored
  // tile object skip reading and hashing its name.
  std::unordered_map<uint32_t, size_t> firstCellByNameOffset_;
  uint64_t nameBytesRead_ = 0;  // bytes of names read at distinct offsets
};

}  // namespace ql
