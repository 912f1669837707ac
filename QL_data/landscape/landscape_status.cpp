/*
 * Turns each landscape status into a fixed phrase without file name, cell number or system error,
 * which the callers add around it.
 */
#include "QL_data/landscape/landscape_status.h"

namespace ql {

// The result points to a string literal, so it stays valid for the whole run and must not be
// freed. The switch has no default, which lets a compiler warn when a new status lacks its text.
const char* LandscapeStatusMessage(LandscapeStatus status) {
  switch (status) {
    case LandscapeStatus::kOk: return "landscape is sound";
    case LandscapeStatus::kFieldTablePastEnd: return "field table runs past the end of the file";
    case LandscapeStatus::kFirstStringPastEnd: return "first string runs past the end of the file";
    case LandscapeStatus::kSecondStringPastEnd: return "second string runs past the end of the file";
    case LandscapeStatus::kSkippedTablePastEnd: return "table before the grid runs past the end of the file";
    case LandscapeStatus::kGridRecordPastEnd: return "grid record runs past the end of the file";
    case LandscapeStatus::kThirdStringPastEnd: return "third string runs past the end of the file";
    case LandscapeStatus::kGridLargerThanFile: return "grid has more cells than the file can hold";
    case LandscapeStatus::kCellRecordPastEnd: return "cell record lies outside the file";
    case LandscapeStatus::kTypeNamePastEnd: return "tile type name runs past the end of the file";
    case LandscapeStatus::kTileNamePastEnd: return "tile name runs past the end of the file";
    case LandscapeStatus::kTileNamesTooLong: return "tile names add up to more bytes than the file holds";
    case LandscapeStatus::kCellValuePastEnd: return "cell value lies outside the file";
    case LandscapeStatus::kTileBlockPastEnd: return "tile block runs past the end of the file";
    case LandscapeStatus::kTileValuePastEnd: return "tile block value lies outside the file";
    // ConvertLandscape prints the reader's own error in place of this text.
    case LandscapeStatus::kReadFailed: return "file could not be read";
    case LandscapeStatus::kChangedWhileRead: return "file changed while it was read";
    case LandscapeStatus::kNotRead: return "landscape was not read completely";
    // A cell is 64 pixels wide: 1023 cells make 65472, within the 65535 limit, while 1024 make
    // 65536. WritePngImage keeps the same limit.
    case LandscapeStatus::kGridTooLargeForImage: return "grid is larger than 1023 cells a side, too large for a TGA image";
    case LandscapeStatus::kImageWriteFailed: return "image could not be written";
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return "unknown landscape problem";
}

}  // namespace ql
