// The ripper's landscape path: one .lnd file into its tile table and one TGA image.
#pragma once

#include <string>

namespace ql {

// Converts the landscape at `pathToOpen` (the argument as typed) into `lowerName` + ".tga"
// (`lowerName` is the lower-cased argument, which is also what is printed), beside the
// landscape: prints the tile table, "convert : <lowerName>", writes the image and prints
// the "ok... " line. A file that cannot be read gets "# I/O error\n" and a line naming it
// and the reason; a malformed landscape (or one that changed while it was converted), a
// grid too large for an image or an image that cannot be written get one "#" line naming
// the file and the problem, and no "ok... " line. A tile map that exists but cannot be read or is malformed gets a line
// "# cannot read : ab_v.btm : <reason>" or "# ab_v.btm : <problem>" after the tile table;
// its tiles draw without it, as for a missing map (which is passed over in silence). Returns 0 when the image was written and
// every tile map that exists was used, non-zero otherwise.
// With `png` the image is `lowerName` + ".png", a PNG file of the same pixels.
int ConvertLandscape(const std::string& lowerName, const std::string& pathToOpen, bool png = false);

}  // namespace ql
