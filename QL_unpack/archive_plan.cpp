/*
 * Walks an archive's header and directory through a reader over the open file and gathers one
 * planned entry per readable record; a damaged directory still gives kOk, with the damage noted in
 * the plan.
 */
#include "QL_unpack/archive_plan.h"

#include "platform/file_random_access.h"
#include "platform/platform.h"

namespace ql::unpack {
PlanStatus ReadArchivePlan(const std::string& path, ArchivePlan& plan, std::string& problem) {
  platform::File file;
  platform::OsStatus os = platform::File::OpenRead(path, file);
  uint64_t size = 0;
  if (os) os = file.Size(size);
  if (!os) {
    problem = os.message;
    return PlanStatus::kCannotOpen;
  }
  platform::FileRandomAccess source(file, size);
  pak::PakDirectoryReader reader(source);
  pak::PakHeader header;
  pak::PakStatus status = reader.ReadHeader(header);
  if (status != pak::PakStatus::kOk) {
    problem = pak::PakStatusMessage(status);
    return status == pak::PakStatus::kReadFailed ? PlanStatus::kCannotOpen : PlanStatus::kNotAnArchive;
  }
  plan = ArchivePlan();
  while (reader.HasNext()) {
    pak::PakEntry entry;
    status = reader.Next(entry);
    if (status == pak::PakStatus::kNameTooLong) {
      ++plan.unreadableRecords;
    } else if (status != pak::PakStatus::kOk) {
      plan.directoryProblem = pak::PakStatusMessage(status);
      // Counts the records not accounted for so far: with 10 in the directory, 6 read and 1 name
      // too long, this adds 3, making 4. Entries and unreadable records then sum to EntryCount().
      plan.unreadableRecords += uint64_t{reader.EntryCount()} - plan.entries.size() - plan.unreadableRecords;
    } else {
      plan.entries.push_back({entry.name, !entry.IsStored()});
    }
  }
  return PlanStatus::kOk;
}

}  // namespace ql::unpack
