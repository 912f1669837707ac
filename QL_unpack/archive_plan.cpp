#include "QL_unpack/archive_plan.h"

#include "platform/file_random_access.h"
#include "platform/platform.h"

namespace ql::unpack {
bool ReadArchivePlan(const std::string& path, ArchivePlan& plan, std::string& problem) {
  platform::File file;
  platform::OsStatus os = platform::File::OpenRead(path, file);
  uint64_t size = 0;
  if (os) os = file.Size(size);
  if (!os) {
    problem = os.message;
    return false;
  }
  platform::FileRandomAccess source(file, size);
  pak::PakDirectoryReader reader(source);
  pak::PakHeader header;
  pak::PakStatus status = reader.ReadHeader(header);
  if (status != pak::PakStatus::kOk) {
    problem = pak::PakStatusMessage(status);
    return false;
  }
  plan = ArchivePlan();
  while (reader.HasNext()) {
    pak::PakEntry entry;
    status = reader.Next(entry);
    if (status == pak::PakStatus::kNameTooLong) {
      ++plan.unreadableRecords;
    } else if (status != pak::PakStatus::kOk) {
      plan.directoryProblem = pak::PakStatusMessage(status);
      plan.unreadableRecords += uint64_t{reader.EntryCount()} - plan.storedNames.size() -
                                plan.compressedNames.size() - plan.unreadableRecords;
    } else {
      (entry.IsStored() ? plan.storedNames : plan.compressedNames).push_back(entry.name);
    }
  }
  return true;
}

}  // namespace ql::unpack
