// The landscape path of ql_data: one .lnd file to its tile table and its TGA image.
#pragma once

#include <string>

namespace ql {

// Reads the landscape `name` (already lower-cased by the front end), prints its tile table,
// "convert : <name>", writes <name>.tga and prints the "ok... " line. A file that cannot
// be read, a malformed landscape or an image that cannot be written gets one "#" line
// instead. True only when the image was written.
bool ConvertLandscape(const std::string& name);

}  // namespace ql
