// The private directory in which the PAK extractor writes an archive's files before they
// are moved into the output directory.
//
// It lies beside the output directory, not in it: no entry name can leave the output
// directory, so no entry can ever meet the staging directory's files. In particular the
// wrapper NAME.zip of a compressed entry is never in the output directory, where an entry
// could be taken for a wrapper or an expanded member could replace one. Beside it also means
// on the same file system, so stored entries move into place by renaming. Owner-only; it is
// removed at the end with whatever is left in it, also after a failure.
#pragma once

#include <string>

#include "platform/interrupt.h"
#include "platform/platform.h"

namespace ql::unpack {

class StagingDirectory {
 public:
  StagingDirectory() = default;
  ~StagingDirectory();  // removes what is left, without reporting
  StagingDirectory(const StagingDirectory&) = delete;
  StagingDirectory& operator=(const StagingDirectory&) = delete;

  // Creates a fresh directory in `parent` (as typed); path() is then its absolute path.
  platform::OsStatus Create(const std::string& parent);
  const std::string& path() const { return path_; }
  // The exact path of the file `name` found in it.
  std::string FileFor(const std::string& name) const { return platform::JoinPath(path_, name); }
  // Deletes every file in it, then the directory itself.
  platform::OsStatus Remove();

 private:
  platform::InterruptCleanup cleanup_;  // removes the directory if the run is interrupted
  std::string path_;  // empty until created and after removal
};

}  // namespace ql::unpack
