// What can be wrong with a landscape file or its image; one cause each, and one table
// (LandscapeStatusMessage) that turns a status into the text the ripper prints.
#pragma once

namespace ql {

enum class LandscapeStatus {
  kOk,
  kFieldTablePastEnd,       // the field table at 24 (entries 0 to 4) is not all there
  kFirstStringPastEnd,      // S1 (at the offset in field entry 0) runs past the end
  kSecondStringPastEnd,     // S2 (after S1) runs past the end
  kSkippedTablePastEnd,     // the table after S2 runs past the end
  kGridRecordPastEnd,       // the 12-byte grid record runs past the end
  kThirdStringPastEnd,      // S3 (at the offset in field entry 4) runs past the end
  kGridLargerThanFile,      // width x height cell records cannot fit in the file
  kCellRecordPastEnd,       // a cell record (14 words) lies outside the file
  kTypeNamePastEnd,         // a cell's tile type name runs past the end
  kTileNamePastEnd,         // a cell's tile name runs past the end
  kTileNamesTooLong,        // the tile names read add up to more bytes than the file holds
  kCellValuePastEnd,        // a value a cell word points at (words 1 to 12) lies outside
  kTileBlockPastEnd,        // a tile block's header or field table runs past the end
  kTileValuePastEnd,        // l or h of a tile block lies outside the file
  kReadFailed,              // the file could not be read (the system says why)
  kChangedWhileRead,        // the file no longer holds what it held when it was read
  kNotRead,                 // the image of a landscape that was not read completely
  kGridTooLargeForImage,    // more than 1023 cells a side: the image exceeds 65535 pixels
  kImageWriteFailed,        // the image file could not be written (the OS says why)
};

const char* LandscapeStatusMessage(LandscapeStatus status);

}  // namespace ql
