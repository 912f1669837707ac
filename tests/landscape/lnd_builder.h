// Builds landscape (.lnd) files for the tests: the serialised graph the reader walks.
//
// Layout written (offsets from the first byte):
//   0   24-byte header (zero)          24  field table, 5 entries: entry 0 -> S1, entry 4 -> S3
//   64  S1, S2, the skipped table, the grid record
//   then per cell: its 14-word record, the 33 bytes its words 1 to 12 point at, and (unless
//   it reuses an earlier cell's stored names) its type name, tile name and optional tile
//   block, so that the next record follows the name directly exactly when there is no block
//   last S3
// LndLayout tells where things went, for tests that damage a file on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_writer.h"

namespace ql::test {

struct TileBlockSpec {
  uint32_t typeId = 0x0770fcf5;
  std::vector<int32_t> fields;  // n = fields.size(); entry i points at fields[i]
};

struct CellSpec {
  std::string typeName = "PVoxelTile";
  std::string tileName = "ab_c";
  uint32_t baseHeight = 0;
  int32_t values[6] = {0, 0, 0, 0, 0, 0};
  uint8_t bytes[4] = {0, 0, 0, 0};
  uint8_t flagByte = 0;
  std::optional<TileBlockSpec> block;
  int namesOf = -1;  // >= 0: word 0 points at the stored names of that earlier cell
};

struct LndContent {
  std::string s1, s2, s3 = "s3";
  uint32_t skippedCount = 0;
  uint32_t gridWidth = 0;
  uint32_t gridHeight = 0;
  std::vector<CellSpec> cells;
};

struct LndLayout {
  std::vector<uint32_t> recordOffsets;
  std::vector<uint32_t> nameOffsets;   // word 0 of each cell
  std::vector<uint32_t> blockOffsets;  // 0 when the cell has no block
  uint32_t gridRecord = 0;
  uint32_t s3 = 0;
};

class LndBuilder {
 public:
  std::vector<uint8_t> Build(const LndContent& content, LndLayout* layoutOut = nullptr) {
    out_.assign(24 + 40, 0);
    LndLayout layout;
    Put32At(24, static_cast<uint32_t>(out_.size()));  // entry 0: S1
    PutString(content.s1);
    PutString(content.s2);
    PutU32(out_, content.skippedCount);
    for (uint32_t i = 0; i < content.skippedCount; ++i) {
      PutU32(out_, 0x11111111u * (i + 1));
      PutU32(out_, i);
    }
    layout.gridRecord = Here();
    PutU32(out_, 0xDEADBEEF);
    PutU32(out_, content.gridWidth);
    PutU32(out_, content.gridHeight);

    for (size_t k = 0; k < content.cells.size(); ++k) {
      const CellSpec& cell = content.cells[k];
      const uint32_t record = Here();
      layout.recordOffsets.push_back(record);
      out_.resize(out_.size() + 56, 0);
      Word(record, 1, Here());
      PutU32(out_, cell.baseHeight);
      for (int i = 0; i < 6; ++i) {
        Word(record, 2 + i, Here());
        PutU32(out_, static_cast<uint32_t>(cell.values[i]));
      }
      for (int i = 0; i < 4; ++i) {
        Word(record, 8 + i, Here());
        PutU8(out_, cell.bytes[i]);
      }
      Word(record, 12, Here());
      PutU8(out_, cell.flagByte);
      uint32_t names = 0;
      uint32_t block = 0;
      if (cell.namesOf >= 0) {
        names = layout.nameOffsets.at(static_cast<size_t>(cell.namesOf));
      } else {
        names = Here();
        PutString(cell.typeName);
        PutString(cell.tileName);
        if (cell.block) {
          block = Here();
          PutBlock(*cell.block);
        }
      }
      Word(record, 0, names);
      layout.nameOffsets.push_back(names);
      layout.blockOffsets.push_back(block);
    }
    // Word 13: each record points at the next; the last one at the byte after its data.
    for (size_t k = 0; k < layout.recordOffsets.size(); ++k) {
      const uint32_t next = k + 1 < layout.recordOffsets.size() ? layout.recordOffsets[k + 1] : Here();
      Word(layout.recordOffsets[k], 13, next);
    }
    layout.s3 = Here();
    Put32At(24 + 4 * 8, layout.s3);
    PutString(content.s3);
    if (layoutOut) *layoutOut = layout;
    return out_;
  }

 private:
  uint32_t Here() const { return static_cast<uint32_t>(out_.size()); }
  void Put32At(uint32_t at, uint32_t value) { StoreU32(&out_[at], value); }
  void Word(uint32_t record, int word, uint32_t value) { Put32At(record + 4 * static_cast<uint32_t>(word), value); }
  void PutString(const std::string& text) {
    PutU32(out_, static_cast<uint32_t>(text.size()));
    PutBytes(out_, text);
  }
  void PutBlock(const TileBlockSpec& content) {
    const uint32_t start = Here();
    const uint32_t n = static_cast<uint32_t>(content.fields.size());
    PutU32(out_, 0x00C0FFEE);
    PutU32(out_, content.typeId);
    PutU32(out_, 0);
    PutU32(out_, 0);
    PutU32(out_, n);
    PutU32(out_, 0);
    const uint32_t valuesAt = start + 24 + 8 * n;
    for (uint32_t i = 0; i < n; ++i) {
      PutU32(out_, valuesAt + 4 * i);
      PutU32(out_, 0xFFFFFFFF);
    }
    for (int32_t value : content.fields) PutU32(out_, static_cast<uint32_t>(value));
  }

  std::vector<uint8_t> out_;
};

}  // namespace ql::test
