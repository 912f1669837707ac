// The private directory of one run of ql_unpack: the selection list handed to the PAK
// extractor, the wrappers of compressed entries (named after their positions, "17.zip",
// in a subdirectory per batch), what each ZIP extractor run printed, and, where programs
// cannot run from memory, the two carried programs.
//
// It lies beside the output directory, where the disk has room for the wrappers, or in the
// system's temporary directory when that parent cannot take it. Nothing is ever moved out
// of it: the extractors write every file straight into the output directory, so a mount
// point or a symbolic link as output directory changes nothing. No entry name can leave
// the output directory, so none meets these files. Owner-only; removed at the end with
// everything in it, also after a failure or an interrupt.
#pragma once

#include <string>
#include <vector>

#include "platform/interrupt.h"
#include "platform/platform.h"

namespace ql::unpack {

class WorkDirectory {
 public:
  WorkDirectory() = default;
  ~WorkDirectory();  // removes what is left, without reporting
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;

  // Creates a fresh directory in `parent` (as typed; "" for the system's temporary
  // directory); path() is then absolute.
  platform::OsStatus Create(const std::string& parent);
  const std::string& path() const { return path_; }
  // The exact path of the file `name` in it.
  std::string FileFor(const std::string& name) const { return platform::JoinPath(path_, name); }
  // Records that a file `name` may be made in it, so that Remove deletes it without a
  // listing of the directory.
  void Note(const std::string& name) { names_.push_back(name); }
  // Creates the subdirectory `name` (its files: JoinPath(FileFor(name), file)). Processes
  // that create files at the same time do it faster in directories of their own: in one
  // directory they queue for its lock.
  platform::OsStatus AddSubdirectory(const std::string& name);
  // Deletes every file in it and in its subdirectories, then the directories.
  platform::OsStatus Remove();

 private:
  platform::InterruptCleanup cleanup_;  // removes the directory if the run is interrupted
  std::string path_;  // empty until created and after removal
  std::vector<std::string> names_;
  std::vector<std::string> subdirectories_;
  std::vector<platform::InterruptCleanup> subdirectoryCleanups_;
};

}  // namespace ql::unpack
