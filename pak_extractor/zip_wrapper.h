// The one-member ZIP file that carries a compressed .pak entry to a ZIP extractor.
//
// The extractor never expands a compressed entry. It wraps the entry's DCL Implode stream,
// unchanged, as the only member (compression method 10) of a complete ZIP file, so that any
// ZIP tool that knows the method can expand it. With n = name length, s = stored size and
// u = original size the file is, with nothing in between:
//   local file header        30 bytes + name     at 0
//   member data              s bytes             at 30 + n
//   central directory header 46 bytes + name     at 30 + n + s
//   end of central directory 22 bytes            at 76 + 2n + s
// 98 + 2n + s bytes in all. Version 2.0, flags 0, the fixed time 01:11:00 on 1 February 1997
// (0x0960, 0x2241) and CRC-32 0 in every member: the data are never expanded, so the checksum
// of the expanded bytes is not known. External attributes 0x20 (DOS archive bit).
//
// Example, the entry m.wav with s = 1000 and u = 4000 gives 1,108 bytes; the local header is
//   50 4B 03 04  14 00  00 00  0A 00  60 09  41 22  00 00 00 00  E8 03 00 00  A0 0F 00 00
//   05 00  00 00  6D 2E 77 61 76
// the central directory starts at 1,035 with size 51 and the end record at 1,086.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ql::pak {

constexpr uint32_t kZipLocalHeaderSize = 30;
constexpr uint32_t kZipCentralHeaderSize = 46;
constexpr uint32_t kZipEndRecordSize = 22;
constexpr uint16_t kZipMethodImplode = 10;

enum class ZipWrapperStatus {
  kOk,
  kNameTooLong,  // a ZIP name field holds at most 65535 bytes
  kTooLarge,     // the central directory would start beyond the 32-bit offset range
};

const char* ZipWrapperStatusMessage(ZipWrapperStatus status);

// What one wrapper describes: the member's name and the entry's two sizes.
struct ZipWrapper {
  std::string name;         // the entry's name, without the ".zip" of the wrapper's file name
  uint32_t storedSize = 0;  // s: the member's compressed bytes, copied unchanged
  uint32_t originalSize = 0;  // u: what they expand to

  // kOk when the fields of the ZIP records can hold this member.
  ZipWrapperStatus Check() const;
  // Local file header and name: everything before the member data.
  std::vector<uint8_t> EncodeHead() const;
  // Central directory header, name and end record: everything after the member data.
  std::vector<uint8_t> EncodeTail() const;
  // 98 + 2n + s.
  uint64_t FileSize() const;
};

}  // namespace ql::pak
