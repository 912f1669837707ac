// Fuzz target for the DCL Implode decoder. The first input byte picks the size of the
// pieces the rest is fed in; the stream is decoded twice, in those pieces and in one
// piece, and both runs must agree byte for byte and in their status. A stream that
// decodes cleanly is decoded once more with a declared size one byte short, which must
// stop before the surplus.
//
// Kept fast (thousands of runs a second under ASan), since speed is what finds bugs: the
// stream is cut to kMaxStream bytes, the output is kept once and compared with memcmp
// rather than hashed byte by byte, and one decoder serves every run.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dcl_implode/dcl_explode.h"

namespace {

// Streams are cut to this length. A copy token of about 23 bits can expand to 518 bytes,
// so this still reaches hundreds of kilobytes of output: several flushes of the output
// window and copies across them. Longer inputs only make each run slower.
constexpr size_t kMaxStream = 2048;

// Checks the output of a later run against the first run's as it arrives.
class ComparingSink : public ql::dcl::ByteSink {
 public:
  explicit ComparingSink(const std::vector<uint8_t>& expected) : expected_(expected) {}
  bool Write(const uint8_t* data, size_t size) override {
    if (size > expected_.size() - length || std::memcmp(data, expected_.data() + length, size) != 0) std::abort();
    length += size;
    return true;
  }
  uint64_t length = 0;

 private:
  const std::vector<uint8_t>& expected_;
};

// Hands out each piece in an allocation of exactly its size, so a read past the end of a
// piece (not only past the end of the whole input) is caught by the sanitizer. Every
// piece but the last has the same size and reuses one allocation; the decoder keeps no
// pointer into a piece once it asks for the next.
class ExactPieceSource : public ql::dcl::ByteSource {
 public:
  ExactPieceSource(const uint8_t* data, size_t size, size_t pieceSize)
      : data_(data), size_(size), pieceSize_(pieceSize), full_(new uint8_t[pieceSize]) {}
  bool Next(const uint8_t*& data, size_t& size) override {
    size = std::min(pieceSize_, size_ - position_);
    uint8_t* piece = full_.get();
    if (size != pieceSize_) {
      last_.reset(new uint8_t[size == 0 ? 1 : size]);
      piece = last_.get();
    }
    std::memcpy(piece, data_ + position_, size);
    position_ += size;
    data = piece;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pieceSize_;
  size_t position_ = 0;
  std::unique_ptr<uint8_t[]> full_;
  std::unique_ptr<uint8_t[]> last_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Small pieces exercise the byte-by-byte path, larger ones the eight-byte refills.
  const size_t pieceSize = data[0] < 128 ? (data[0] % 17) + 1 : size_t{data[0]} * 16;
  const uint8_t* const stream = data + 1;
  const size_t streamSize = std::min(size - 1, kMaxStream);
  // One decoder for every run, as a tool reuses one for every member of an archive.
  static ql::dcl::Exploder exploder;
  static std::vector<uint8_t> output;

  ExactPieceSource pieces(stream, streamSize, pieceSize);
  output.clear();
  ql::dcl::VectorSink first(output);
  const ql::dcl::ExplodeResult a = exploder.Run(pieces, first);
  if (a.written != output.size()) std::abort();

  ql::dcl::MemorySource whole(stream, streamSize);
  ComparingSink second(output);
  const ql::dcl::ExplodeResult b = exploder.Run(whole, second);
  if (a.status != b.status || second.length != output.size() || b.written != second.length) std::abort();

  // A declared size one short of the real output must stop before the surplus.
  if (a.status == ql::dcl::ExplodeStatus::kOk && !output.empty()) {
    ql::dcl::MemorySource again(stream, streamSize, pieceSize);
    ComparingSink third(output);
    const ql::dcl::ExplodeResult c = exploder.Run(again, third, output.size() - 1);
    if (c.status != ql::dcl::ExplodeStatus::kOutputTooLarge || third.length >= output.size()) std::abort();
  }
  return 0;
}
