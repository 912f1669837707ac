#include "QL_data/landscape/landscape.h"

#include "common/byte_reader.h"

namespace ql {
namespace {

constexpr size_t kFieldTableOffset = 24;
constexpr size_t kFieldEntrySize = 8;
constexpr size_t kFirstStringEntry = 0;
constexpr size_t kThirdStringEntry = 4;

// Reads a counted string at the reader's position; false when it runs past the end.
bool ReadCountedString(ByteReader& reader, CountedString& string) {
  string.length = reader.U32();
  string.text = reader.Take(string.length);
  return reader.Ok();
}

// Word `word` of a cell record (the record's 56 bytes are known to be there).
uint32_t WordAt(const uint8_t* record, size_t word) { return ByteReader::LoadU32(record + 4 * word); }

}  // namespace

LandscapeStatus ReadCellRecord(const uint8_t* data, size_t size, uint32_t recordOffset, CellRecord& record) {
  ByteReader reader(data, size);
  reader.Seek(recordOffset);
  const uint8_t* words = reader.Take(kCellRecordSize);
  if (words == nullptr) return LandscapeStatus::kCellRecordPastEnd;

  record.typeNameOffset = WordAt(words, 0);
  reader.Seek(record.typeNameOffset);
  if (!ReadCountedString(reader, record.typeName)) return LandscapeStatus::kTypeNamePastEnd;
  if (!ReadCountedString(reader, record.tileName)) return LandscapeStatus::kTileNamePastEnd;
  record.tileNameEnd = static_cast<uint32_t>(reader.Position());

  ByteReader value(data, size);
  value.Seek(WordAt(words, 1));
  record.baseHeight = value.U32();
  for (size_t i = 0; i < 6; ++i) {
    value.Seek(WordAt(words, 2 + i));
    record.table.values[i] = value.I32();
  }
  for (size_t i = 0; i < 4; ++i) {
    value.Seek(WordAt(words, 8 + i));
    record.table.bytes[i] = value.U8();
  }
  value.Seek(WordAt(words, 12));
  record.table.flagByte = value.U8();
  if (!value.Ok()) return LandscapeStatus::kCellValuePastEnd;
  record.next = WordAt(words, 13);
  return LandscapeStatus::kOk;
}

// Format notes: the strings and the table before the grid are passed over by their
// lengths, so each length must fit in what is left; S3 is checked the same way although
// nothing of it is used, because a file whose S3 lies outside it is not a whole landscape.
LandscapeStatus Landscape::ReadLayout(uint32_t& firstRecord) {
  ByteReader reader(data_, size_);
  reader.Seek(kFieldTableOffset + kFirstStringEntry * kFieldEntrySize);
  const uint32_t firstStringOffset = reader.U32();
  reader.Seek(kFieldTableOffset + kThirdStringEntry * kFieldEntrySize);
  const uint32_t thirdStringOffset = reader.U32();
  if (!reader.Ok()) return LandscapeStatus::kFieldTablePastEnd;

  CountedString skipped;
  reader.Seek(firstStringOffset);
  if (!ReadCountedString(reader, skipped)) return LandscapeStatus::kFirstStringPastEnd;
  if (!ReadCountedString(reader, skipped)) return LandscapeStatus::kSecondStringPastEnd;
  const uint32_t skippedCount = reader.U32();
  if (!reader.Ok() || skippedCount > reader.Remaining() / 8) return LandscapeStatus::kSkippedTablePastEnd;
  reader.Skip(static_cast<size_t>(skippedCount) * 8);
  reader.Skip(4);
  gridWidth_ = reader.U32();
  gridHeight_ = reader.U32();
  if (!reader.Ok()) return LandscapeStatus::kGridRecordPastEnd;
  firstRecord = static_cast<uint32_t>(reader.Position());

  reader.Seek(thirdStringOffset);
  if (!ReadCountedString(reader, skipped)) return LandscapeStatus::kThirdStringPastEnd;
  return LandscapeStatus::kOk;
}

LandscapeStatus Landscape::Parse(const uint8_t* data, size_t size, TileMapSource& maps) {
  *this = Landscape();
  data_ = data;
  size_ = size;
  uint32_t record = 0;
  LandscapeStatus status = ReadLayout(record);
  if (status != LandscapeStatus::kOk) return status;

  // Each cell has a 56-byte record of its own, so the file bounds the grid: a small file
  // cannot ask for billions of cells (the chain itself may loop and would not stop it).
  const uint64_t cellCount = static_cast<uint64_t>(gridWidth_) * gridHeight_;
  if (cellCount > size / kCellRecordSize) return LandscapeStatus::kGridLargerThanFile;
  cells_.assign(static_cast<size_t>(cellCount), TileCell{});

  for (size_t k = 0; k < cells_.size(); ++k) {
    cellsRead_ = k;
    CellRecord cellRecord;
    status = ReadCellRecord(data_, size_, record, cellRecord);
    if (status != LandscapeStatus::kOk) return status;
    cells_[k].record = record;
    status = AttachTile(k, cellRecord, maps);
    if (status != LandscapeStatus::kOk) return status;

    TileCell& cell = cells_[k];
    cell.baseHeight = cellRecord.baseHeight;
    cell.flag = cellRecord.table.flagByte != 0;
    if (cell.baseHeight < minHeight_) minHeight_ = cell.baseHeight;
    if (cell.baseHeight > maxHeight_) maxHeight_ = cell.baseHeight;
    record = cellRecord.next;
  }
  cellsRead_ = cells_.size();
  maxHeight_ += kHeightHeadroom;  // unsigned: wraps like the 32-bit field it is
  return LandscapeStatus::kOk;
}

// Gives cell `index` its tile: the tile of the first cell with the same name, or a new one
// made from this cell's type name and tile block. A cell that shares a tile has its own
// type name and tile block ignored.
LandscapeStatus Landscape::AttachTile(size_t index, const CellRecord& record, TileMapSource& maps) {
  TileCell& cell = cells_[index];
  const auto byOffset = firstCellByNameOffset_.find(record.typeNameOffset);
  if (byOffset != firstCellByNameOffset_.end()) {
    const TileCell& first = cells_[byOffset->second];
    cell.tile = first.tile;
    cell.tileIndex = first.tileIndex;
    return LandscapeStatus::kOk;
  }
  // Names at distinct offsets are distinct objects of the file, which cannot hold more
  // name bytes than it has; this keeps hashing linear in the file even when hostile
  // offsets make every cell point at a long, overlapping name.
  nameBytesRead_ += static_cast<uint64_t>(record.typeName.length) + record.tileName.length;
  if (nameBytesRead_ > size_) return LandscapeStatus::kTileNamesTooLong;

  std::string name;
  record.tileName.CopyTo(name);
  const TileSearch found = FindTile(name);
  if (found.tile != nullptr) {
    const TileCell& first = cells_[static_cast<size_t>(found.cellIndex)];
    cell.tile = first.tile;
    cell.tileIndex = first.tileIndex;
    firstCellByNameOffset_.emplace(record.typeNameOffset, static_cast<size_t>(found.cellIndex));
    return LandscapeStatus::kOk;
  }

  std::unique_ptr<TileBase> tile = CreateTileForType(record.typeName);
  tile->name = name;
  tile->tileData = record.HasTileBlock() ? data_ + record.tileNameEnd : nullptr;
  const LandscapeStatus status = tile->Load(data_, size_, maps);
  if (status != LandscapeStatus::kOk) return status;
  cell.tile = tile.get();
  cell.loaded = true;
  cell.tileIndex = static_cast<int32_t>(tileCount_);
  ++tileCount_;
  tiles_.push_back(std::move(tile));
  firstCellByName_.emplace(std::move(name), index);
  firstCellByNameOffset_.emplace(record.typeNameOffset, index);
  return LandscapeStatus::kOk;
}

TileSearch Landscape::FindTile(const std::string& name) const {
  TileSearch search;
  const auto found = firstCellByName_.find(name);
  if (found != firstCellByName_.end() && found->second < cellsRead_) {
    search.tile = cells_[found->second].tile;
    search.cellIndex = static_cast<int64_t>(found->second);
  } else if (cellsRead_ < cells_.size()) {
    // The walk stops at the first cell without a tile: the one being read.
    search.cellIndex = static_cast<int64_t>(cellsRead_);
  }
  return search;
}

CellTableValues Landscape::TableValues(size_t index) const {
  CellRecord record;
  if (index >= cellsRead_ || ReadCellRecord(data_, size_, cells_[index].record, record) != LandscapeStatus::kOk) {
    return CellTableValues{};
  }
  return record.table;
}

}  // namespace ql
