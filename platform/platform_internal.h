// What each system's half of the platform layer provides to the shared half.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace ql::platform::detail {

// Every entry of one directory, "." and ".." included, in the order the system gives them.
OsStatus ListDirectory(const std::string& directory, std::vector<FindRecord>& entries);

// A name for a temporary file beside `path` that is unlikely to be taken; `attempt`
// varies it when the previous one was.
std::string TemporaryNameBeside(const std::string& path, unsigned attempt);

// Renames `from` to `to`, replacing `to`, both taken byte for byte (no case lookup).
OsStatus RenameExact(const std::string& from, const std::string& to);

}  // namespace ql::platform::detail
