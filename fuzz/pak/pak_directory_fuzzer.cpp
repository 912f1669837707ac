// Fuzz target for the .pak directory reader: any bytes, read as an archive the way xtrak reads
// one. Every record that parses must encode back to the very bytes it came from, and the
// filter and the ZIP wrapper must cope with whatever names and sizes come out.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/byte_reader.h"
#include "pak_extractor/entry_filter.h"
#include "pak_extractor/zip_wrapper.h"
#include "pak_format/pak_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ql::pak;
  ql::MemoryRandomAccess source(data, size);
  PakDirectoryReader reader(source);
  PakHeader header;
  if (reader.ReadHeader(header) != PakStatus::kOk) return 0;
  const EntryFilter byExtension = EntryFilter::FromText("*.wa");
  size_t position = kPakHeaderSize;
  while (reader.HasNext()) {
    PakEntry entry;
    const PakStatus status = reader.Next(entry);
    if (status == PakStatus::kNameTooLong) {
      position += kPakRecordFixedSize + ql::ByteReader::LoadU32(data + position);
      continue;
    }
    if (status != PakStatus::kOk) break;
    std::vector<uint8_t> record;
    EncodePakEntry(entry, record);
    if (record.size() > size - position || !std::equal(record.begin(), record.end(), data + position)) std::abort();
    position += record.size();

    (void)CheckEntryData(entry, size);
    (void)byExtension.Matches(entry.name);
    const ZipWrapper wrapper{entry.name, entry.storedSize, entry.originalSize};
    if (wrapper.Check() == ZipWrapperStatus::kOk) {
      if (wrapper.EncodeHead().size() + wrapper.EncodeTail().size() + entry.storedSize != wrapper.FileSize()) {
        std::abort();
      }
    }
  }
  return 0;
}
