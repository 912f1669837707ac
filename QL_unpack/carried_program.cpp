#include "QL_unpack/carried_program.h"

namespace ql::unpack {

platform::OsStatus CarriedProgram::Prepare(const std::string& directory) {
  directory_ = directory;
  if (memory_.Load(name_, image_.bytes, image_.size)) return platform::OsStatus::Ok();
  std::lock_guard<std::mutex> lock(fileMutex_);
  return WriteFile();
}

// Called with fileMutex_ held.
platform::OsStatus CarriedProgram::WriteFile() {
  if (!file_.empty()) return platform::OsStatus::Ok();
  if (!fileFailure_.empty()) return platform::OsStatus::Fail(fileFailure_);
  const std::string path = platform::JoinPath(directory_, name_);
  platform::OsStatus status = platform::SaveWholeFile(path, image_.bytes, image_.size, platform::PathForm::kExact);
  if (status) status = platform::MakeExecutable(path);
  if (!status) {
    fileFailure_ = "cannot write " + path + ": " + status.message;
    return platform::OsStatus::Fail(fileFailure_);
  }
  file_ = path;
  return status;
}

platform::OsStatus CarriedProgram::Run(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                                       int& exitCode, const std::string& stdoutPath) {
  std::string memoryFailure;
  if (memory_.IsLoaded() && memoryRuns_) {
    const platform::OsStatus status = platform::RunProgram(memory_, arguments, workingDirectory, exitCode, stdoutPath);
    if (status) return status;
    memoryRuns_ = false;
    memoryFailure = "from memory: " + status.message + "; ";
  }
  std::string file;
  {
    std::lock_guard<std::mutex> lock(fileMutex_);
    const platform::OsStatus written = WriteFile();
    if (!written) return platform::OsStatus::Fail(memoryFailure + written.message);
    file = file_;
  }
  const platform::OsStatus status = platform::RunProgram(file, arguments, workingDirectory, exitCode, stdoutPath);
  if (!status) return platform::OsStatus::Fail(memoryFailure + status.message);
  return status;
}

std::string CarriedProgram::Shown() {
  std::lock_guard<std::mutex> lock(fileMutex_);
  return file_.empty() ? name_ : file_;
}

}  // namespace ql::unpack
