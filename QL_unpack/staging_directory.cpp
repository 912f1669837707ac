#include "QL_unpack/staging_directory.h"

namespace ql::unpack {

StagingDirectory::~StagingDirectory() { Remove(); }

platform::OsStatus StagingDirectory::Create(const std::string& parent) {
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

platform::OsStatus StagingDirectory::Remove() {
  if (path_.empty()) return platform::OsStatus::Ok();
  platform::OsStatus result = platform::OsStatus::Ok();
  platform::FileFinder finder;
  platform::FindRecord record;
  // Only files can be here: the extractor creates no directories.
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
