#include "QL_unpack/tool_directory.h"

#include <algorithm>

namespace ql::unpack {

ToolDirectory::~ToolDirectory() { Remove(); }

platform::OsStatus ToolDirectory::Create() {
  const platform::OsStatus status = platform::MakePrivateTempDirectory(path_);
  if (status) cleanup_ = platform::InterruptCleanup::RemoveDirectory(path_);
  return status;
}

platform::OsStatus ToolDirectory::WriteProgram(const std::string& name, ProgramImage image, std::string& program) {
  program = platform::JoinPath(path_, name);
  platform::OutputFile out;
  platform::OsStatus status = out.Open(program);
  if (!status) return status;
  status = out.Write(image.bytes, image.size);
  if (!status) return status;  // the output file removes its temporary name
  status = out.Commit();
  if (!status) return status;
  // Listed before MakeExecutable, so a file that cannot be made executable is still deleted by
  // Remove().
  programs_.push_back(program);
  return platform::MakeExecutable(program);
}

platform::OsStatus ToolDirectory::RemoveProgram(const std::string& program) {
  const platform::OsStatus status = platform::RemoveFile(program);
  // A file that could not be deleted stays listed, and Remove() tries it once more.
  if (status) programs_.erase(std::remove(programs_.begin(), programs_.end(), program), programs_.end());
  return status;
}

platform::OsStatus ToolDirectory::Remove() {
  if (path_.empty()) return platform::OsStatus::Ok();
  platform::OsStatus result = platform::OsStatus::Ok();
  while (!programs_.empty()) {
    const platform::OsStatus status = RemoveProgram(programs_.back());
    if (!status) {
      // Keep the first failure; the directory cannot go while the file stays.
      if (result) result = status;
      programs_.pop_back();
    }
  }
  const platform::OsStatus status = platform::RemoveEmptyDirectory(path_);
  if (result && !status) result = status;
  cleanup_.Release();
  path_.clear();
  return result;
}

}  // namespace ql::unpack
