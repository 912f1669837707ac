// Fuzz target for the DCL Implode decoder. The first input byte picks the size of the
// pieces the rest is fed in; the stream is decoded twice, in those pieces and in one
// piece, and both runs must agree byte for byte and in their status.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dcl_implode/dcl_explode.h"

namespace {

// Keeps a length and a checksum of the output instead of the output itself.
class DigestSink : public ql::dcl::ByteSink {
 public:
  bool Write(const uint8_t* data, size_t size) override {
    for (size_t i = 0; i < size; ++i) digest = digest * 1099511628211ull ^ data[i];
    length += size;
    return true;
  }
  uint64_t digest = 14695981039346656037ull;
  uint64_t length = 0;
};

// Hands out each piece in its own allocation of exactly its size, so a read past the end
// of a piece (not only past the end of the whole input) is caught by the sanitizer.
class ExactPieceSource : public ql::dcl::ByteSource {
 public:
  ExactPieceSource(const uint8_t* data, size_t size, size_t pieceSize)
      : data_(data), size_(size), pieceSize_(pieceSize) {}
  bool Next(const uint8_t*& data, size_t& size) override {
    size = std::min(pieceSize_, size_ - position_);
    piece_.reset(new uint8_t[size == 0 ? 1 : size]);
    std::memcpy(piece_.get(), data_ + position_, size);
    position_ += size;
    data = piece_.get();
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pieceSize_;
  size_t position_ = 0;
  std::unique_ptr<uint8_t[]> piece_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Small pieces exercise the byte-by-byte path, larger ones the eight-byte refills.
  const size_t pieceSize = data[0] < 128 ? (data[0] % 17) + 1 : size_t{data[0]} * 16;
  ql::dcl::Exploder exploder;

  ExactPieceSource pieces(data + 1, size - 1, pieceSize);
  DigestSink first;
  const ql::dcl::ExplodeResult a = exploder.Run(pieces, first);

  ql::dcl::MemorySource whole(data + 1, size - 1);
  DigestSink second;
  const ql::dcl::ExplodeResult b = exploder.Run(whole, second);

  if (a.status != b.status || first.length != second.length || first.digest != second.digest ||
      a.written != first.length) {
    std::abort();
  }
  // A declared size one short of the real output must stop before the surplus.
  if (a.status == ql::dcl::ExplodeStatus::kOk && first.length > 0) {
    ql::dcl::MemorySource again(data + 1, size - 1, pieceSize);
    DigestSink third;
    const ql::dcl::ExplodeResult c = exploder.Run(again, third, first.length - 1);
    if (c.status != ql::dcl::ExplodeStatus::kOutputTooLarge || third.length >= first.length) std::abort();
  }
  return 0;
}
