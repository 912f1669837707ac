#include "QL_data/landscape/landscape.h"

#include "common/byte_reader.h"

namespace ql {
namespace {

constexpr size_t kFieldTableOffset = 24;
constexpr size_t kFieldEntrySize = 8;
constexpr size_t kFirstStringEntry = 0;
constexpr size_t kThirdStringEntry = 4;
// Names each cell may read before its reads count against the size of the file: enough for
// a type name and a tile name of the lengths the game's own buffers hold (255 bytes).
constexpr uint64_t kNameBytesPerCell = 512;

// The offset just after the counted string at `offset`; false when it runs past the end.
bool SkipCountedString(LandscapeBytes& bytes, uint64_t offset, uint64_t& after) {
  uint32_t length = 0;
  if (!bytes.U32(offset, length)) return false;
  after = offset + 4 + length;
  return after <= bytes.size();
}

}  // namespace

LandscapeStatus ReadCellWords(LandscapeBytes& bytes, uint32_t recordOffset, CellWords& words) {
  uint8_t record[kCellRecordSize];
  if (!bytes.Read(recordOffset, sizeof record, record)) return LandscapeStatus::kCellRecordPastEnd;
  for (size_t i = 0; i < words.words.size(); ++i) words.words[i] = ByteReader::LoadU32(record + 4 * i);
  return LandscapeStatus::kOk;
}

LandscapeStatus ReadCellValues(LandscapeBytes& bytes, const CellWords& words, uint32_t& baseHeight,
                               CellTableValues& table) {
  bool ok = bytes.U32(words.words[1], baseHeight);
  for (size_t i = 0; i < 6; ++i) {
    uint32_t value = 0;
    ok = ok && bytes.U32(words.words[2 + i], value);
    table.values[i] = static_cast<int32_t>(value);
  }
  for (size_t i = 0; i < 4; ++i) ok = ok && bytes.U8(words.words[8 + i], table.bytes[i]);
  ok = ok && bytes.U8(words.words[12], table.flagByte);
  return ok ? LandscapeStatus::kOk : LandscapeStatus::kCellValuePastEnd;
}

// Format notes: the strings and the table before the grid are passed over by their
// lengths, so each length must fit in what is left; S3 is checked the same way although
// nothing of it is used, because a file whose S3 lies outside it is not a whole landscape.
LandscapeStatus Landscape::ReadLayout(uint32_t& firstRecord) {
  LandscapeBytes& bytes = *bytes_;
  uint32_t firstStringOffset = 0;
  uint32_t thirdStringOffset = 0;
  if (!bytes.U32(kFieldTableOffset + kFirstStringEntry * kFieldEntrySize, firstStringOffset) ||
      !bytes.U32(kFieldTableOffset + kThirdStringEntry * kFieldEntrySize, thirdStringOffset)) {
    return LandscapeStatus::kFieldTablePastEnd;
  }
  uint64_t at = 0;
  if (!SkipCountedString(bytes, firstStringOffset, at)) return LandscapeStatus::kFirstStringPastEnd;
  if (!SkipCountedString(bytes, at, at)) return LandscapeStatus::kSecondStringPastEnd;
  uint32_t skippedCount = 0;
  if (!bytes.U32(at, skippedCount) || skippedCount > (bytes.size() - at - 4) / 8) {
    return LandscapeStatus::kSkippedTablePastEnd;
  }
  at += 4 + static_cast<uint64_t>(skippedCount) * 8;
  // The grid record: a word not used, then the width and the height.
  if (!bytes.U32(at + 4, gridWidth_) || !bytes.U32(at + 8, gridHeight_)) return LandscapeStatus::kGridRecordPastEnd;
  if (at + 12 > UINT32_MAX) return LandscapeStatus::kGridRecordPastEnd;  // no record can lie there
  firstRecord = static_cast<uint32_t>(at + 12);

  if (!SkipCountedString(bytes, thirdStringOffset, at)) return LandscapeStatus::kThirdStringPastEnd;
  return LandscapeStatus::kOk;
}

LandscapeStatus Landscape::Parse(const uint8_t* data, size_t size, TileMapSource& maps, size_t blockBytes) {
  memory_ = std::make_unique<MemoryRandomAccess>(data, size);
  return Parse(*memory_, maps, blockBytes);
}

LandscapeStatus Landscape::Parse(RandomAccess& file, TileMapSource& maps, size_t blockBytes) {
  bytes_ = std::make_unique<LandscapeBytes>(file, blockBytes);
  const LandscapeStatus status = ParseCells(maps);
  // A value that could not be read is not a malformed file.
  return status != LandscapeStatus::kOk && bytes_->readFailed() ? LandscapeStatus::kReadFailed : status;
}

LandscapeStatus Landscape::ParseCells(TileMapSource& maps) {
  gridWidth_ = gridHeight_ = 0;
  minHeight_ = kInitialMinHeight;
  maxHeight_ = 0;
  cellCount_ = 0;
  cellsRead_ = 0;
  rowStarts_.clear();
  tiles_.clear();
  firstCellOfTile_.clear();
  firstCellByName_.clear();
  tileByNameOffset_.clear();

  LandscapeStatus status = ReadLayout(firstRecord_);
  if (status != LandscapeStatus::kOk) return status;
  // Each cell has a 56-byte record of its own, so the file bounds the grid: a small file
  // cannot ask for billions of cells (the chain itself may loop and would not stop it).
  const uint64_t cellCount = static_cast<uint64_t>(gridWidth_) * gridHeight_;
  if (cellCount > bytes_->size() / kCellRecordSize) return LandscapeStatus::kGridLargerThanFile;
  cellCount_ = static_cast<size_t>(cellCount);
  if (cellCount_ != 0) rowStarts_.reserve(gridHeight_);

  Walk walk;
  walk.record = firstRecord_;
  for (size_t k = 0; k < cellCount_; ++k) {
    cellsRead_ = k;
    if (k % gridWidth_ == 0) rowStarts_.push_back(walk.record);
    TileCell cell;
    CellTableValues table;
    TileNames names;
    status = ReadCell(walk, cell, table, names);
    if (status != LandscapeStatus::kOk) return status;
    if (cell.tileIndex == kNoTile) {
      status = CreateTile(k, names, walk.record, maps, cell.tileIndex);
      if (status != LandscapeStatus::kOk) return status;
    }
    if (cell.baseHeight < minHeight_) minHeight_ = cell.baseHeight;
    if (cell.baseHeight > maxHeight_) maxHeight_ = cell.baseHeight;
  }
  cellsRead_ = cellCount_;
  maxHeight_ += kHeightHeadroom;  // unsigned: wraps like the 32-bit field it is
  return LandscapeStatus::kOk;
}

LandscapeStatus Landscape::ReadCell(Walk& walk, TileCell& cell, CellTableValues& table, TileNames& names) const {
  CellWords words;
  LandscapeStatus status = ReadCellWords(*bytes_, walk.record, words);
  if (status != LandscapeStatus::kOk) return status;
  ++walk.cellsUpTo;
  // A cell whose names lie where a tile's first cell had them shares that tile; its own
  // type name and tile block are not looked at, as for any cell of a known name.
  const auto byOffset = tileByNameOffset_.find(words.typeNameOffset());
  const bool known = byOffset != tileByNameOffset_.end();
  if (!known) {
    status = ReadNames(walk, words.typeNameOffset(), names);
    if (status != LandscapeStatus::kOk) return status;
  }
  status = ReadCellValues(*bytes_, words, cell.baseHeight, table);
  if (status != LandscapeStatus::kOk) return status;
  walk.record = words.next();
  if (known) {
    cell.tileIndex = byOffset->second;
    return LandscapeStatus::kOk;
  }
  std::string name;
  CountedString{reinterpret_cast<const uint8_t*>(names.tileName.data()), static_cast<uint32_t>(names.tileName.size())}
      .CopyTo(name);
  const auto found = firstCellByName_.find(name);
  cell.tileIndex = found != firstCellByName_.end() && found->second.index < cellsRead_ ? found->second.tileIndex : kNoTile;
  names.tileName = std::move(name);
  return LandscapeStatus::kOk;
}

// Reads the type name at `offset` and the tile's name after it. A file cannot hold more
// name bytes than it has, and names shared by many cells are found by their offset without
// reading them; so beyond an allowance per cell, the bytes read count against the file's
// size, which keeps the work linear in the file even when hostile offsets make every cell
// point at a long, overlapping name.
LandscapeStatus Landscape::ReadNames(Walk& walk, uint32_t offset, TileNames& names) const {
  LandscapeBytes& bytes = *bytes_;
  names.offset = offset;
  uint64_t tileNameAt = 0;
  if (!SkipCountedString(bytes, offset, tileNameAt)) return LandscapeStatus::kTypeNamePastEnd;
  if (!SkipCountedString(bytes, tileNameAt, names.end)) return LandscapeStatus::kTileNamePastEnd;
  walk.nameBytesRead += names.end - offset - 8;
  if (walk.nameBytesRead > bytes.size() + kNameBytesPerCell * walk.cellsUpTo) {
    return LandscapeStatus::kTileNamesTooLong;
  }
  names.typeName.resize(static_cast<size_t>(tileNameAt - offset - 4));
  names.tileName.resize(static_cast<size_t>(names.end - tileNameAt - 4));
  const bool read = bytes.Read(offset + 4, names.typeName.size(), reinterpret_cast<uint8_t*>(&names.typeName[0])) &&
                    bytes.Read(tileNameAt + 4, names.tileName.size(), reinterpret_cast<uint8_t*>(&names.tileName[0]));
  return read ? LandscapeStatus::kOk : LandscapeStatus::kTileNamePastEnd;
}

// Makes the tile that cell `index` is the first to name, from its type name and, when the
// next cell record does not follow its names at once, its tile block. `names.tileName` is
// the name as compared (up to its first zero byte).
LandscapeStatus Landscape::CreateTile(size_t index, const TileNames& names, uint32_t next, TileMapSource& maps,
                                      uint32_t& tileIndex) {
  std::unique_ptr<TileBase> tile = CreateTileForType(
      CountedString{reinterpret_cast<const uint8_t*>(names.typeName.data()), static_cast<uint32_t>(names.typeName.size())});
  tile->name = names.tileName;
  if (names.end != next) tile->tileBlock = names.end;
  const LandscapeStatus status = tile->Load(*bytes_, maps);
  if (status != LandscapeStatus::kOk) return status;
  tileIndex = static_cast<uint32_t>(tiles_.size());
  tiles_.push_back(std::move(tile));
  firstCellOfTile_.push_back(index);
  firstCellByName_.emplace(names.tileName, FirstCell{index, tileIndex});
  tileByNameOffset_.emplace(names.offset, tileIndex);
  return LandscapeStatus::kOk;
}

TileSearch Landscape::FindTile(const std::string& name) const {
  TileSearch search;
  const auto found = firstCellByName_.find(name);
  if (found != firstCellByName_.end() && found->second.index < cellsRead_) {
    search.tile = tiles_[found->second.tileIndex].get();
    search.cellIndex = static_cast<int64_t>(found->second.index);
  } else if (cellsRead_ < cellCount_) {
    // The walk stops at the first cell without a tile: the one being read.
    search.cellIndex = static_cast<int64_t>(cellsRead_);
  }
  return search;
}

LandscapeStatus Landscape::WalkCells(uint32_t record, size_t first, size_t count, const CellVisitor& visit) const {
  Walk walk;
  walk.record = record;
  walk.cellsUpTo = first;
  for (size_t k = first; k < first + count; ++k) {
    TileCell cell;
    CellTableValues table;
    TileNames names;
    // Parse read these very bytes: only a file changed since then can fail here.
    if (ReadCell(walk, cell, table, names) != LandscapeStatus::kOk || cell.tileIndex == kNoTile) {
      return bytes_->readFailed() ? LandscapeStatus::kReadFailed : LandscapeStatus::kChangedWhileRead;
    }
    visit(k, cell, table);
  }
  return LandscapeStatus::kOk;
}

LandscapeStatus Landscape::VisitCells(const CellVisitor& visit) const {
  if (bytes_ == nullptr) return LandscapeStatus::kNotRead;
  return WalkCells(firstRecord_, 0, cellsRead_, visit);
}

LandscapeStatus Landscape::ReadRow(uint32_t row, std::vector<TileCell>& cells) const {
  cells.clear();
  if (bytes_ == nullptr || cellsRead_ != cellCount_ || row >= gridHeight_) return LandscapeStatus::kNotRead;
  if (gridWidth_ == 0) return LandscapeStatus::kOk;  // rows without cells
  return WalkCells(rowStarts_[row], static_cast<size_t>(row) * gridWidth_, gridWidth_,
                   [&](size_t, const TileCell& cell, const CellTableValues&) { cells.push_back(cell); });
}

}  // namespace ql
