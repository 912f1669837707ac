// Member expansion: a bounded source over the member's data, a CRC-counting sink, and the
// two methods.
#include "zip_extractor/zip_expand.h"

#include "dcl_implode/range_source.h"
#include "zip_extractor/crc32.h"

namespace ql::zip {
namespace {

// Passes bytes on and keeps their CRC-32.
class CrcSink : public dcl::ByteSink {
 public:
  explicit CrcSink(dcl::ByteSink& next) : next_(next) {}
  bool Write(const uint8_t* data, size_t size) override {
    // The checksum covers the expanded bytes, since both methods write through this sink.
    crc_.Update(data, size);
    return next_.Write(data, size);
  }
  uint32_t Crc() const { return crc_.Value(); }

 private:
  dcl::ByteSink& next_;
  Crc32 crc_;
};

ExpandResult CopyStored(dcl::RangeSource& source, dcl::ByteSink& sink, uint64_t size) {
  ExpandResult result;
  while (result.written < size) {
    const uint8_t* data = nullptr;
    size_t got = 0;
    if (!source.Next(data, got) || got == 0) return {MemberStatus::kReadFailed, dcl::ExplodeStatus::kOk, result.written};
    if (!sink.Write(data, got)) return {MemberStatus::kWriteFailed, dcl::ExplodeStatus::kOk, result.written};
    result.written += got;
  }
  return result;
}

ExpandResult Explode(dcl::RangeSource& source, dcl::ByteSink& sink, uint64_t size, dcl::Exploder& exploder) {
  const dcl::ExplodeResult exploded = exploder.Run(source, sink, size);
  ExpandResult result;
  result.written = exploded.written;
  result.stream = exploded.status;
  switch (exploded.status) {
    case dcl::ExplodeStatus::kOk: break;
    case dcl::ExplodeStatus::kReadFailed: result.status = MemberStatus::kReadFailed; break;
    case dcl::ExplodeStatus::kWriteFailed: result.status = MemberStatus::kWriteFailed; break;
    default: result.status = MemberStatus::kStreamInvalid; break;
  }
  return result;
}

}  // namespace

ExpandResult ExpandMember(RandomAccess& file, const ZipMember& member, uint64_t dataOffset, dcl::ByteSink& sink,
                          dcl::Exploder& exploder) {
  dcl::RangeSource source(file, dataOffset, member.compressedSize);
  // With no CRC-32 recorded (every wrapper of our archive extractor) there is nothing to
  // compare, and computing it would cost a quarter of the unpacker's time.
  const bool checkCrc = member.crc32 != 0;
  CrcSink crcSink(sink);
  dcl::ByteSink& output = checkCrc ? static_cast<dcl::ByteSink&>(crcSink) : sink;
  ExpandResult result = member.method == kMethodStored ? CopyStored(source, output, member.uncompressedSize)
                                                       : Explode(source, output, member.uncompressedSize, exploder);
  if (result.status == MemberStatus::kOk && checkCrc && crcSink.Crc() != member.crc32) {
    result.status = MemberStatus::kCrcMismatch;
  }
  return result;
}

}  // namespace ql::zip
