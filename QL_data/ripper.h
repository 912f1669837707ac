// The front end of ql_data, the data ripper: banner, usage, and the dispatch of each
// argument either to the landscape path (.lnd) or to a file search whose .btm and .rbt
// matches are converted.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ql {

// The position of the last "." of `name`, searching from its end, so that the extension
// runs from there to the end (dot included); 0 when there is no dot, so that the
// "extension" is then the whole name. A dot in a directory part counts too.
size_t FindExtension(const std::string& name);

// Runs the ripper over the command-line arguments (without the program name) and returns
// the exit status: 0 when every file it met converted, 1 otherwise (also for the usage).
int RunRipper(const std::vector<std::string>& arguments);

}  // namespace ql
