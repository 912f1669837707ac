// What each system's half of the platform layer provides to the shared half.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace ql::platform::detail {

// Every entry of one directory whose name `wildcard` matches (WildcardMatch), "." and ".."
// included when it matches them, in the order the system gives them. Only matching entries
// are looked at closer, so a pattern in a large directory costs a system call per match
// rather than per entry.
OsStatus ListDirectory(const std::string& directory, const std::string& wildcard, std::vector<FindRecord>& entries);

// A name for a temporary file beside `path` that is unlikely to be taken; `attempt`
// varies it when the previous one was.
std::string TemporaryNameBeside(const std::string& path, unsigned attempt);

// CopyRange through a buffer of at most 256 KiB: copies bytes `copied` to `count` of the
// range that starts at `offset` (so it can finish a copy begun another way), adding to
// `copied` what arrives; `failedWriting` as for CopyRange.
OsStatus CopyThroughBuffer(File& from, uint64_t offset, uint64_t count, File& to, uint64_t& copied,
                           bool* failedWriting);

// Whether `path` names an entry, taken byte for byte (no case lookup).
bool ExistsExact(const std::string& path);

// RenameReplace and IdentityOf for paths that are already resolved, taken byte for byte:
// they skip the case-insensitive lookup, which costs a scan of the whole directory for every
// name that does not exist yet. On Windows they are RenameReplace and IdentityOf.
OsStatus RenameExact(const std::string& from, const std::string& to);
OsStatus IdentityExact(const std::string& path, FileIdentity& identity);

}  // namespace ql::platform::detail
