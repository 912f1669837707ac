// The palette of a layer map or mask as a GIMP palette (.gpl), the text form GIMP, Krita
// and Aseprite load, so an artist paints with the game's exact colours.
//
// Example: the entries 0xFFFF0000 and 0x80102030 of a.btm give
//   GIMP Palette
//   Name: a.btm
//   Columns: 16
//   #
//   255   0   0	Index 0
//    16  32  48	Index 1 alpha 128
// The format has no alpha column, so an entry that is not opaque names its alpha.
#pragma once

#include <string>

#include "QL_data/layers/btm_map.h"

namespace ql {

// The .gpl text of the palette's entries that pixel values reach (at most 256), named
// `name` (printable text; the caller passes the file's escaped name).
std::string GimpPaletteText(const Palette& palette, const std::string& name);

}  // namespace ql
