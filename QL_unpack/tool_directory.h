// The private directory that holds tool1.exe and tool2.exe for one run of ql_unpack.
//
// The programs are not written into the output directory, where the archive's entries
// land: an entry named tool2.exe could replace a program that is run next, and a directory
// shared with other users could have one put there. A fresh owner-only directory of this
// run avoids both; it is removed at the end, also after a failure.
#pragma once

#include <string>
#include <vector>

#include "QL_unpack/program_images.h"
#include "platform/interrupt.h"
#include "platform/platform.h"

namespace ql::unpack {

class ToolDirectory {
 public:
  ToolDirectory() = default;
  ~ToolDirectory();  // removes what is left, without reporting
  ToolDirectory(const ToolDirectory&) = delete;
  ToolDirectory& operator=(const ToolDirectory&) = delete;

  platform::OsStatus Create();
  const std::string& path() const { return path_; }

  // Writes `image` as the file `name` in the directory, runnable by its owner; `program`
  // is set to its path.
  platform::OsStatus WriteProgram(const std::string& name, ProgramImage image, std::string& program);
  // Deletes one program written by WriteProgram.
  platform::OsStatus RemoveProgram(const std::string& program);
  // Deletes the programs still there and the directory itself.
  platform::OsStatus Remove();

 private:
  platform::InterruptCleanup cleanup_;  // removes the directory if the run is interrupted
  std::string path_;                  // empty until created and after removal
  std::vector<std::string> programs_;  // written and not yet deleted
};

}  // namespace ql::unpack
