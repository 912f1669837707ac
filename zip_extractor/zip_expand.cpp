// Member expansion: a bounded source over the member's data, a CRC-counting sink, and the
// two methods.
#include "zip_extractor/zip_expand.h"

#include <algorithm>
#include <vector>

#include "zip_extractor/crc32.h"

namespace ql::zip {
namespace {

// The member's compressed bytes, read from the file in pieces and never beyond them.
class MemberSource : public dcl::ByteSource {
 public:
  static constexpr size_t kPiece = 65536;

  MemberSource(RandomAccess& file, uint64_t offset, uint64_t size)
      : file_(file), offset_(offset), left_(size), buffer_(static_cast<size_t>(std::min<uint64_t>(size, kPiece))) {}

  bool Next(const uint8_t*& data, size_t& size) override {
    size = static_cast<size_t>(std::min<uint64_t>(left_, buffer_.size()));
    data = buffer_.data();
    if (size == 0) return true;
    if (!file_.ReadAt(offset_, buffer_.data(), size)) return false;
    offset_ += size;
    left_ -= size;
    return true;
  }

 private:
  RandomAccess& file_;
  uint64_t offset_;
  uint64_t left_;
  std::vector<uint8_t> buffer_;
};

// Passes bytes on and keeps their CRC-32.
class CrcSink : public dcl::ByteSink {
 public:
  explicit CrcSink(dcl::ByteSink& next) : next_(next) {}
  bool Write(const uint8_t* data, size_t size) override {
    crc_.Update(data, size);
    return next_.Write(data, size);
  }
  uint32_t Crc() const { return crc_.Value(); }

 private:
  dcl::ByteSink& next_;
  Crc32 crc_;
};

ExpandResult CopyStored(MemberSource& source, dcl::ByteSink& sink, uint64_t size) {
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

ExpandResult Explode(MemberSource& source, dcl::ByteSink& sink, uint64_t size, dcl::Exploder& exploder) {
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
  MemberSource source(file, dataOffset, member.compressedSize);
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
