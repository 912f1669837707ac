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

platform::OsStatus WorkDirectory::AddSubdirectory(const std::string& name) {
  const std::string path = FileFor(name);
  bool existed = false;
  platform::OsStatus status = platform::MakeDirectory(path, existed);
  if (status && existed) status = platform::OsStatus::Fail("it is there already");
  if (!status) return status;
  subdirectories_.push_back(name);
  subdirectoryCleanups_.push_back(platform::InterruptCleanup::RemoveDirectory(path));
  return status;
}

namespace {

// Removes the files in `directory` and then the directory, which holds no directories.
platform::OsStatus RemoveWithFiles(const std::string& directory) {
  if (platform::RemoveEmptyDirectory(directory)) return platform::OsStatus::Ok();
  platform::OsStatus result = platform::OsStatus::Ok();
  platform::FileFinder finder;
  platform::FindRecord record;
  for (bool found = finder.First(platform::JoinPath(directory, "*"), record); found; found = finder.Next(record)) {
    if (record.IsDirectory()) continue;
    const platform::OsStatus status =
        platform::RemoveFile(platform::JoinPath(directory, record.name), platform::PathForm::kExact);
    if (!status && result) result = status;
  }
  finder.Close();
  const platform::OsStatus status = platform::RemoveEmptyDirectory(directory);
  if (result && !status) result = status;
  return result;
}

}  // namespace

platform::OsStatus WorkDirectory::Remove() {
  if (path_.empty()) return platform::OsStatus::Ok();
  // The files noted are the run's; a missing one was never made.
  for (const std::string& name : names_) platform::RemoveFile(FileFor(name), platform::PathForm::kExact);
  names_.clear();
  platform::OsStatus result = platform::OsStatus::Ok();
  for (const std::string& name : subdirectories_) {
    const platform::OsStatus status = RemoveWithFiles(FileFor(name));
    if (!status && result) result = status;
  }
  subdirectories_.clear();
  subdirectoryCleanups_.clear();
  const platform::OsStatus status = RemoveWithFiles(path_);
  if (!status && result) result = status;
  cleanup_.Release();
  path_.clear();
  return result;
}

}  // namespace ql::unpack
