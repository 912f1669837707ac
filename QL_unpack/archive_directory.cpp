#include "QL_unpack/archive_directory.h"

#include <algorithm>
#include <cstdint>

#include "pak_format/pak_format.h"
#include "platform/file_random_access.h"
#include "platform/platform.h"

namespace ql::unpack {

static_assert(pak::kPakMaxNameLength <= UINT16_MAX, "a name's length fits DirectoryEntry::nameLength");

void ArchiveDirectory::Append(const std::string& name, uint32_t position, bool compressed, uint32_t storedSize,
                              uint32_t originalSize) {
  entries.push_back({names.size(), static_cast<uint16_t>(name.size()), compressed, position, storedSize, originalSize});
  names += name;
}

DirectoryStatus ReadArchiveDirectory(const std::string& path, ArchiveDirectory& directory, std::string& problem) {
  platform::File file;
  platform::OsStatus os = platform::File::OpenRead(path, file);
  uint64_t size = 0;
  if (os) os = file.Size(size);
  if (!os) {
    problem = os.message;
    return DirectoryStatus::kCannotOpen;
  }
  platform::FileRandomAccess source(file, size);
  pak::PakDirectoryReader reader(source);
  pak::PakHeader header;
  pak::PakStatus status = reader.ReadHeader(header);
  if (status != pak::PakStatus::kOk) {
    problem = pak::PakStatusMessage(status);
    return status == pak::PakStatus::kReadFailed ? DirectoryStatus::kCannotOpen : DirectoryStatus::kNotAnArchive;
  }
  directory = ArchiveDirectory();
  // As many as the header says, but no more than the file has room for: every record
  // takes its fixed part at least.
  directory.entries.reserve(static_cast<size_t>(
      std::min<uint64_t>(reader.EntryCount(), (size - std::min<uint64_t>(size, pak::kPakHeaderSize)) / pak::kPakRecordFixedSize)));
  while (reader.HasNext()) {
    pak::PakEntry entry;
    status = reader.Next(entry);
    if (status == pak::PakStatus::kNameTooLong) {
      ++directory.unreadableRecords;
    } else if (status != pak::PakStatus::kOk) {
      directory.directoryProblem = pak::PakStatusMessage(status);
      directory.unreadableRecords +=
          uint64_t{reader.EntryCount()} - directory.entries.size() - directory.unreadableRecords;
    } else {
      directory.Append(entry.name, reader.RecordsRead(), !entry.IsStored(), entry.storedSize, entry.originalSize);
    }
  }
  directory.names.shrink_to_fit();  // held for the whole run
  return DirectoryStatus::kOk;
}

}  // namespace ql::unpack
