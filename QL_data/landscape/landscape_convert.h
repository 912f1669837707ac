// The ripper's landscape path: one .lnd file into one TGA image.
#pragma once

#include <string>

namespace ql {

// Converts the landscape at `pathToOpen` (the argument as typed) into `lowerName` + ".tga"
// (`lowerName` is the lower-cased argument, which is also what is printed). Prints
// "# I/O error\n" when the file cannot be read. Returns 0 when the image was written,
// non-zero otherwise.
int ConvertLandscape(const std::string& lowerName, const std::string& pathToOpen);

}  // namespace ql
