#include "pak_extractor/zip_wrapper.h"

#include "common/byte_writer.h"

namespace ql::pak {
namespace {

constexpr uint16_t kVersion20 = 20;  // 2.0, high byte 0: made on MS-DOS
constexpr uint16_t kFixedTime = 0x0960;  // 01:11:00
constexpr uint16_t kFixedDate = 0x2241;  // 1 February 1997
constexpr uint32_t kDosArchiveAttribute = 0x20;

}  // namespace

const char* ZipWrapperStatusMessage(ZipWrapperStatus status) {
  switch (status) {
    case ZipWrapperStatus::kOk: return "ok";
    case ZipWrapperStatus::kNameTooLong: return "the name is too long for a ZIP member (65535 bytes at most)";
    case ZipWrapperStatus::kTooLarge: return "the entry is too large for a ZIP wrapper's 32-bit offsets";
  }
  return "unknown ZIP wrapper status";
}

ZipWrapperStatus ZipWrapper::Check() const {
  if (name.size() > 0xFFFF) return ZipWrapperStatus::kNameTooLong;
  const uint64_t centralOffset = kZipLocalHeaderSize + static_cast<uint64_t>(name.size()) + storedSize;
  if (centralOffset > 0xFFFFFFFFu) return ZipWrapperStatus::kTooLarge;
  return ZipWrapperStatus::kOk;
}

uint64_t ZipWrapper::FileSize() const {
  return kZipLocalHeaderSize + kZipCentralHeaderSize + kZipEndRecordSize + 2 * static_cast<uint64_t>(name.size()) +
         storedSize;
}

// The callers check Check() first; the casts below are then exact.
std::vector<uint8_t> ZipWrapper::EncodeHead() const {
  std::vector<uint8_t> out;
  out.reserve(kZipLocalHeaderSize + name.size());
  PutBytes(out, "PK\x03\x04");
  PutU16(out, kVersion20);  // version needed to extract
  PutU16(out, 0);           // general purpose flags
  PutU16(out, kZipMethodImplode);
  PutU16(out, kFixedTime);
  PutU16(out, kFixedDate);
  PutU32(out, 0);  // CRC-32: not known, the data are never expanded
  PutU32(out, storedSize);
  PutU32(out, originalSize);
  PutU16(out, static_cast<uint16_t>(name.size()));
  PutU16(out, 0);  // extra field length
  PutBytes(out, name);
  return out;
}

std::vector<uint8_t> ZipWrapper::EncodeTail() const {
  const uint32_t nameLength = static_cast<uint32_t>(name.size());
  std::vector<uint8_t> out;
  out.reserve(kZipCentralHeaderSize + kZipEndRecordSize + name.size());
  PutBytes(out, "PK\x01\x02");
  PutU16(out, kVersion20);  // version made by
  PutU16(out, kVersion20);  // version needed to extract
  PutU16(out, 0);           // general purpose flags
  PutU16(out, kZipMethodImplode);
  PutU16(out, kFixedTime);
  PutU16(out, kFixedDate);
  PutU32(out, 0);  // CRC-32
  PutU32(out, storedSize);
  PutU32(out, originalSize);
  PutU16(out, static_cast<uint16_t>(nameLength));
  PutU16(out, 0);  // extra field length
  PutU16(out, 0);  // file comment length
  PutU16(out, 0);  // disk number start
  PutU16(out, 0);  // internal file attributes
  PutU32(out, kDosArchiveAttribute);
  PutU32(out, 0);  // the local header is at the start of the file
  PutBytes(out, name);

  PutBytes(out, "PK\x05\x06");
  PutU16(out, 0);  // number of this disk
  PutU16(out, 0);  // disk where the central directory starts
  PutU16(out, 1);  // central directory records on this disk
  PutU16(out, 1);  // total central directory records
  PutU32(out, kZipCentralHeaderSize + nameLength);
  PutU32(out, kZipLocalHeaderSize + nameLength + storedSize);
  PutU16(out, 0);  // comment length
  return out;
}

}  // namespace ql::pak
