// The tile table that ql_data prints while reading a landscape: one line per cell, in
// grid order, for example
//   "tile :    ab_c001 l=   2 h=  -1     1    2    3    4    5    6    0   17  255    9    7\n"
// (name right-aligned in ten columns, l and h in four, then the six values of words 2 to 7,
// the four bytes of words 8 to 11 and the flag byte as stored, five columns each; a wider
// value is printed whole). The cell that creates a tile of an unknown type is preceded by
// "ERR : incorrect tile type\n".
#pragma once

#include <cstdio>
#include <string>

#include "QL_data/landscape/landscape.h"

namespace ql {

std::string FormatTileTableLine(const TileBase& tile, const CellTableValues& values);
// Every line of the table (with the error lines) for a completely read landscape, whose
// file is read again for it: fails when the file changed since it was read.
LandscapeStatus PrintTileTable(const Landscape& landscape, std::FILE* out);
// The one "#" line for a landscape that could not be read.
std::string FormatLandscapeFailure(const std::string& name, const Landscape& landscape, LandscapeStatus status);

}  // namespace ql
