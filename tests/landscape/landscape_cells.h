// The cells of a parsed landscape as its reader reads them again from the file, for tests
// that look at every cell.
#pragma once

#include <vector>

#include "QL_data/landscape/landscape.h"

namespace ql::test {

struct ReadBackCell {
  TileCell cell;
  CellTableValues table;
};

inline std::vector<ReadBackCell> ReadBackCells(const Landscape& landscape) {
  std::vector<ReadBackCell> cells;
  const LandscapeStatus status = landscape.VisitCells(
      [&](size_t, const TileCell& cell, const CellTableValues& table) { cells.push_back({cell, table}); });
  if (status != LandscapeStatus::kOk) cells.clear();
  return cells;
}

// The tile of cell `index` (which must have been read).
inline const TileBase& TileOfCell(const Landscape& landscape, size_t index) {
  return landscape.tile(ReadBackCells(landscape).at(index).cell.tileIndex);
}

}  // namespace ql::test
