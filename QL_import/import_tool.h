// The front end of ql_import: edited images back into layer maps and masks.
//
//   ql_import [-o DIR] [-r] PATTERN...
//
// Every .btm and .rbt file that a pattern matches is the template of one rebuilt file. Its
// images are read from the current directory under the names ql_data gives them: for a
// file found as A.BTM, a.btm.tga (colour layer, or the mask) and, for a map with a height
// layer, a.btm_h.tga. The rebuilt file goes into DIR (default "imported", created when
// needed) under the name the original has; nothing is changed in place.
// -r recomputes a layer map's reduced copies from its full-resolution square.
#pragma once

#include <string>
#include <vector>

namespace ql {

// Runs ql_import over the command-line arguments (without the program name); returns 0
// when every matched file was rebuilt, 1 otherwise (also for the usage).
int RunImport(const std::vector<std::string>& arguments);

}  // namespace ql
