#include "QL_unpack/work_directory.h"

namespace ql::unpack {

WorkDirectory::~WorkDirectory() { Remove(); }

platform::OsStatus WorkDirectory::Create(const std::string& parent) {
  std::string created;
  platform::OsStatus status = platform::MakePrivateTempDirectory(created, parent);
  if (!status) return status;
  status = platform::AbsolutePath(created, path_);
  if (!status) {
    platform::RemoveEmptyDirectory(created);
    return status;
  }
  cleanup_ = platform::InterruptCleanup::RemoveDirectory(path_);
  return status;
}

platform::OsStatus WorkDirectory::Remove() {
  if (path_.empty()) return platform::OsStatus::Ok();
  // The files noted are the run's; a missing one was never made.
  for (const std::string& name : names_) platform::RemoveFile(FileFor(name), platform::PathForm::kExact);
  names_.clear();
  if (platform::RemoveEmptyDirectory(path_)) {
    cleanup_.Release();
    path_.clear();
    return platform::OsStatus::Ok();
  }
  platform::OsStatus result = platform::OsStatus::Ok();
  platform::FileFinder finder;
  platform::FindRecord record;
  // Only files can be here: nothing creates directories in it.
  for (bool found = finder.First(platform::JoinPath(path_, "*"), record); found; found = finder.Next(record)) {
    if (record.IsDirectory()) continue;
    const platform::OsStatus status = platform::RemoveFile(FileFor(record.name), platform::PathForm::kExact);
    if (!status && result) result = status;
  }
  finder.Close();
  const platform::OsStatus status = platform::RemoveEmptyDirectory(path_);
  if (result && !status) result = status;
  cleanup_.Release();
  path_.clear();
  return result;
}

}  // namespace ql::unpack
