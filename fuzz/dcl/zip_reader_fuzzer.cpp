// Fuzz target for the ZIP reader: reads the directory of the input as a ZIP file, checks
// and locates every member and expands it into a counting sink.
#include <cstdint>
#include <cstdlib>

#include "dcl_implode/dcl_explode.h"
#include "zip_extractor/zip_expand.h"
#include "zip_extractor/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ql::MemoryRandomAccess file(data, size);
  ql::zip::ZipDirectory directory;
  if (ql::zip::ReadDirectory(file, directory) != ql::zip::ZipStatus::kOk) return 0;
  ql::dcl::Exploder exploder;
  for (const ql::zip::ZipMember& member : directory.members) {
    if (ql::zip::CheckMember(member) != ql::zip::MemberStatus::kOk) continue;
    uint64_t dataOffset = 0;
    if (ql::zip::LocateMemberData(file, directory, member, dataOffset) != ql::zip::MemberStatus::kOk) continue;
    if (dataOffset + member.compressedSize > size) std::abort();  // located data must lie in the file
    ql::dcl::CountingSink sink;
    const ql::zip::ExpandResult result = ql::zip::ExpandMember(file, member, dataOffset, sink, exploder);
    if (result.written != sink.bytes) std::abort();
    if (result.status == ql::zip::MemberStatus::kOk && sink.bytes != member.uncompressedSize) std::abort();
  }
  return 0;
}
