#include "QL_unpack/archive_plan.h"

#include "platform/platform.h"

namespace ql::unpack {
namespace {

// The directory reader's view of an open archive file.
class FileSource : public pak::PakSource {
 public:
  FileSource(platform::File& file, uint64_t size) : file_(file), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t position, uint8_t* buffer, size_t size) override {
    size_t got = 0;
    return file_.ReadAt(position, buffer, size, got) && got == size;
  }

 private:
  platform::File& file_;
  uint64_t size_;
};

}  // namespace

bool ReadArchivePlan(const std::string& path, ArchivePlan& plan, std::string& problem) {
  platform::File file;
  platform::OsStatus os = platform::File::OpenRead(path, file);
  uint64_t size = 0;
  if (os) os = file.Size(size);
  if (!os) {
    problem = os.message;
    return false;
  }
  FileSource source(file, size);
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
