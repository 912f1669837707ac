#include "QL_data/landscape/tile_table.h"

#include <cstring>
#include <vector>

#include "common/text.h"

namespace ql {

namespace {

// Writes `value` in decimal at `at`, right-aligned in `width` columns as printf's "%*d" does
// (a wider value is written whole), and returns the end: at most max(width, 20) characters.
// By hand: a table of a big map has a million numbers.
char* WritePadded(char* at, int64_t value, size_t width) {
  char digits[20];
  size_t count = 0;
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[count++] = '-';
  for (size_t pad = count; pad < width; ++pad) *at++ = ' ';
  while (count > 0) *at++ = digits[--count];
  return at;
}

// The same in five columns: most of a table's numbers fit them, and are then written
// straight into their field.
char* WriteFiveColumns(char* at, int64_t value) {
  if (value < 0 || value > 99999) return WritePadded(at, value, 5);
  std::memcpy(at, "     ", 5);
  char* digit = at + 5;
  auto rest = static_cast<uint32_t>(value);
  do {
    *--digit = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  return at + 5;
}

void AppendPadded(std::string& out, int64_t value, size_t width) {
  char field[24];
  out.append(field, WritePadded(field, value, width));
}

// The start of a line, which depends on the tile alone: its name and its l and h.
std::string TileLineStart(const TileBase& tile) {
  // The name goes in as text of its own: it may be of any length and hold any byte, so it is
  // shown escaped, right-aligned in 10 columns as the table always had it.
  const std::string shown = PrintableName(tile.name);
  std::string start = "tile : ";
  if (shown.size() < 10) start.append(10 - shown.size(), ' ');
  start += shown;
  start += " l=";
  AppendPadded(start, tile.l, 4);
  start += " h=";
  AppendPadded(start, tile.h, 4);
  start += ' ';
  return start;
}

// The line's numbers are written into a buffer of their own and appended at once.
void AppendCellValues(std::string& out, const CellTableValues& values) {
  char line[11 * 20 + 1];  // eleven numbers of at most 20 characters, the newline
  char* at = line;
  for (int32_t value : values.values) at = WriteFiveColumns(at, value);
  for (uint8_t byte : values.bytes) at = WriteFiveColumns(at, byte);
  at = WriteFiveColumns(at, values.flagByte);
  *at++ = '\n';
  out.append(line, at);
}

}  // namespace

std::string FormatTileTableLine(const TileBase& tile, const CellTableValues& values) {
  std::string line = TileLineStart(tile);
  AppendCellValues(line, values);
  return line;
}

LandscapeStatus PrintTileTable(const Landscape& landscape, std::FILE* out) {
  constexpr size_t kFlushAt = 64 * 1024;
  std::vector<std::string> lineStarts(landscape.tiles().size());  // by tile index, made when first needed
  std::string pending;
  pending.reserve(kFlushAt + 512);
  const LandscapeStatus status = landscape.VisitCells([&](size_t k, const TileCell& cell, const CellTableValues& values) {
    if (landscape.CreatedTile(k, cell)) {
      const TileBase& tile = landscape.tile(cell.tileIndex);
      if (!tile.KnownType()) pending += "ERR : incorrect tile type\n";
      lineStarts[cell.tileIndex] = TileLineStart(tile);
    }
    pending += lineStarts[cell.tileIndex];
    AppendCellValues(pending, values);
    if (pending.size() >= kFlushAt) {
      std::fwrite(pending.data(), 1, pending.size(), out);
      pending.clear();
    }
  });
  std::fwrite(pending.data(), 1, pending.size(), out);
  return status;
}

std::string FormatLandscapeFailure(const std::string& name, const Landscape& landscape, LandscapeStatus status) {
  std::string reason = std::string("bad landscape : ") + LandscapeStatusMessage(status);
  const bool aboutACell = landscape.cellCount() > landscape.cellsRead();
  if (aboutACell) reason += " (cell " + std::to_string(landscape.cellsRead()) + ")";
  return "# " + ProblemLine("", name, reason);
}

}  // namespace ql
