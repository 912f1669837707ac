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
  ql::zip::TakenSpans taken;
  uint64_t locatedBytes = 0;  // local headers and data of the members located
  for (const ql::zip::ZipMember& member : directory.members) {
    if (ql::zip::CheckMember(member) != ql::zip::MemberStatus::kOk) continue;
    uint64_t dataOffset = 0;
    if (ql::zip::LocateMemberData(file, directory, member, taken, dataOffset) != ql::zip::MemberStatus::kOk) continue;
    if (dataOffset + member.compressedSize > size) std::abort();  // located data must lie in the file
    locatedBytes += dataOffset + member.compressedSize - member.localHeaderOffset;
    ql::dcl::CountingSink sink;
    const ql::zip::ExpandResult result = ql::zip::ExpandMember(file, member, dataOffset, sink, exploder);
    if (result.written != sink.bytes) std::abort();
    if (result.status == ql::zip::MemberStatus::kOk && sink.bytes != member.uncompressedSize) std::abort();
  }
  // Members share no byte, so together they never take more bytes than the file has.
  if (locatedBytes > size) std::abort();
  return 0;
}
