// Fuzz target for reading entries back the way `xtrak -t` and `-c` and `ql_pack -u` do: any
// bytes, read as an archive, its directory read whole, and every entry's data expanded
// (compressed ones decoded) into a counting sink.
// An entry that comes out whole must have given exactly originalSize bytes; a compressed
// one must also have a stream header that -v can read.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/random_access.h"
#include "dcl_implode/dcl_explode.h"
#include "pak_extractor/entry_data.h"
#include "pak_format/pak_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ql::pak;
  ql::MemoryRandomAccess archive(data, size);
  // The whole-directory read of an archive to be changed takes an entry only with its data
  // inside the archive.
  std::vector<PakEntry> entries;
  uint32_t failedRecord = 0;
  const PakStatus whole = ReadPakDirectory(archive, entries, failedRecord);
  // On failure, every record before the one at fault was taken.
  if (whole == PakStatus::kOk ? failedRecord != 0 : failedRecord != 0 && entries.size() + 1 != failedRecord) {
    std::abort();
  }
  for (const PakEntry& entry : entries) {
    if (entry.DataEnd() > size) std::abort();
  }

  PakDirectoryReader reader(archive);
  PakHeader header;
  if (reader.ReadHeader(header) != PakStatus::kOk) return 0;
  static ql::dcl::Exploder exploder;
  while (reader.HasNext()) {
    PakEntry entry;
    const PakStatus status = reader.Next(entry);
    if (status == PakStatus::kNameTooLong) continue;
    if (status != PakStatus::kOk) break;
    ql::dcl::CountingSink sink;
    const EntryDataResult result = ExpandEntry(archive, entry, exploder, sink);
    if (result.status == EntryDataStatus::kRefused) std::abort();  // a counting sink takes everything
    if (result.status == EntryDataStatus::kOk) {
      if (sink.bytes != entry.originalSize) std::abort();
      StreamHeader streamHeader;
      if (!entry.IsStored() && !ReadStreamHeader(archive, entry, streamHeader)) std::abort();
    }
    (void)EntryDataMessage(result, entry);
  }
  return 0;
}
