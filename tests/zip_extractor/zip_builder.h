// Builds ZIP files byte by byte for the tests, laid out as our archive extractor writes its
// wrappers: each member's local header, name and data, then the central directory with
// one record per member, then the end record. Fields can be changed afterwards at the
// offsets the builder reports, to make every kind of damaged file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_writer.h"

namespace ql::test {

struct ZipMemberInput {
  std::string name;
  std::vector<uint8_t> data;  // the member's bytes as stored
  uint32_t uncompressedSize = 0;
  uint16_t method = 10;
  uint32_t crc32 = 0;
  uint16_t flags = 0;
  uint16_t versionNeeded = 20;
};

struct BuiltZip {
  std::vector<uint8_t> bytes;
  std::vector<size_t> localHeaderOffsets;
  std::vector<size_t> centralRecordOffsets;
  size_t centralDirectoryOffset = 0;
  size_t endRecordOffset = 0;
};

inline BuiltZip BuildZip(const std::vector<ZipMemberInput>& members) {
  BuiltZip zip;
  std::vector<uint8_t>& out = zip.bytes;
  for (const ZipMemberInput& member : members) {
    zip.localHeaderOffsets.push_back(out.size());
    PutU32(out, 0x04034B50);
    PutU16(out, member.versionNeeded);
    PutU16(out, member.flags);
    PutU16(out, member.method);
    PutU16(out, 0x0960);  // 01:11:00
    PutU16(out, 0x2241);  // 1 February 1997
    PutU32(out, member.crc32);
    PutU32(out, static_cast<uint32_t>(member.data.size()));
    PutU32(out, member.uncompressedSize);
    PutU16(out, static_cast<uint16_t>(member.name.size()));
    PutU16(out, 0);
    PutBytes(out, member.name);
    out.insert(out.end(), member.data.begin(), member.data.end());
  }
  zip.centralDirectoryOffset = out.size();
  for (size_t i = 0; i < members.size(); ++i) {
    const ZipMemberInput& member = members[i];
    zip.centralRecordOffsets.push_back(out.size());
    PutU32(out, 0x02014B50);
    PutU16(out, 20);  // made by: version 2.0, MS-DOS
    PutU16(out, member.versionNeeded);
    PutU16(out, member.flags);
    PutU16(out, member.method);
    PutU16(out, 0x0960);
    PutU16(out, 0x2241);
    PutU32(out, member.crc32);
    PutU32(out, static_cast<uint32_t>(member.data.size()));
    PutU32(out, member.uncompressedSize);
    PutU16(out, static_cast<uint16_t>(member.name.size()));
    PutU16(out, 0);     // extra field length
    PutU16(out, 0);     // comment length
    PutU16(out, 0);     // disk number start
    PutU16(out, 0);     // internal attributes
    PutU32(out, 0x20);  // external attributes: DOS archive bit
    PutU32(out, static_cast<uint32_t>(zip.localHeaderOffsets[i]));
    PutBytes(out, member.name);
  }
  zip.endRecordOffset = out.size();
  PutU32(out, 0x06054B50);
  PutU16(out, 0);
  PutU16(out, 0);
  PutU16(out, static_cast<uint16_t>(members.size()));
  PutU16(out, static_cast<uint16_t>(members.size()));
  PutU32(out, static_cast<uint32_t>(zip.endRecordOffset - zip.centralDirectoryOffset));
  PutU32(out, static_cast<uint32_t>(zip.centralDirectoryOffset));
  PutU16(out, 0);
  return zip;
}

// The ZIP with its last central record written `times` times in all: every copy names the
// same local header, as in the ZIP bomb that expands one stretch of data once per record.
inline BuiltZip WithCentralRecordRepeated(BuiltZip zip, size_t times) {
  const size_t recordStart = zip.centralRecordOffsets.back();
  const std::vector<uint8_t> record(zip.bytes.begin() + recordStart, zip.bytes.begin() + zip.endRecordOffset);
  std::vector<uint8_t> end(zip.bytes.begin() + zip.endRecordOffset, zip.bytes.end());
  zip.bytes.resize(zip.endRecordOffset);
  for (size_t copy = 1; copy < times; ++copy) {
    zip.centralRecordOffsets.push_back(zip.bytes.size());
    zip.bytes.insert(zip.bytes.end(), record.begin(), record.end());
  }
  const size_t count = zip.centralRecordOffsets.size();
  zip.endRecordOffset = zip.bytes.size();
  std::vector<uint8_t> counts;
  PutU16(counts, static_cast<uint16_t>(count));
  PutU16(counts, static_cast<uint16_t>(count));
  PutU32(counts, static_cast<uint32_t>(zip.endRecordOffset - zip.centralDirectoryOffset));
  std::copy(counts.begin(), counts.end(), end.begin() + 8);
  zip.bytes.insert(zip.bytes.end(), end.begin(), end.end());
  return zip;
}

// The public 8-byte DCL example and what it expands to.
inline std::vector<uint8_t> AiaiaStream() { return {0x00, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F}; }
inline const char* AiaiaText() { return "AIAIAIAIAIAIA"; }

}  // namespace ql::test
