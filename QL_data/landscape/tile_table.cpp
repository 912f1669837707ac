#include "QL_data/landscape/tile_table.h"

#include <cinttypes>

#include "common/text.h"

namespace ql {

std::string FormatTileTableLine(const TileBase& tile, const CellTableValues& values) {
  // The name goes in as text of its own: it may be of any length and hold any byte, so it is
  // shown escaped, right-aligned in 10 columns as the table always had it.
  const std::string shown = PrintableName(tile.name);
  std::string line = "tile : ";
  if (shown.size() < 10) line.append(10 - shown.size(), ' ');
  line += shown;
  char numbers[160];
  std::snprintf(numbers, sizeof numbers,
                " l=%4" PRId32 " h=%4" PRId32 " %5" PRId32 "%5" PRId32 "%5" PRId32 "%5" PRId32 "%5" PRId32
                "%5" PRId32 "%5u%5u%5u%5u%5u\n",
                tile.l, tile.h, values.values[0], values.values[1], values.values[2], values.values[3],
                values.values[4], values.values[5], static_cast<unsigned>(values.bytes[0]),
                static_cast<unsigned>(values.bytes[1]), static_cast<unsigned>(values.bytes[2]),
                static_cast<unsigned>(values.bytes[3]), static_cast<unsigned>(values.flagByte));
  line += numbers;
  return line;
}

LandscapeStatus PrintTileTable(const Landscape& landscape, std::FILE* out) {
  return landscape.VisitTableValues([&](size_t k, const CellTableValues& values) {
    const TileBase& tile = landscape.TileOf(k);
    if (landscape.CreatedTile(k) && !tile.KnownType()) std::fputs("ERR : incorrect tile type\n", out);
    const std::string line = FormatTileTableLine(tile, values);
    std::fwrite(line.data(), 1, line.size(), out);
  });
}

std::string FormatLandscapeFailure(const std::string& name, const Landscape& landscape, LandscapeStatus status) {
  std::string reason = std::string("bad landscape : ") + LandscapeStatusMessage(status);
  const bool aboutACell = landscape.cells().size() > landscape.cellsRead();
  if (aboutACell) reason += " (cell " + std::to_string(landscape.cellsRead()) + ")";
  return "# " + ProblemLine("", name, reason);
}

}  // namespace ql
