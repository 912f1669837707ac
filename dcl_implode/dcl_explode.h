// Streaming decoder for DCL Implode data (ZIP compression method 10).
//
// Stream layout, bits read from the least significant bit of each byte upwards:
//
//   byte 0   literal mode: 0 = literals are plain 8-bit values, 1 = literals are coded
//            with the fixed literal code (see dcl_codes.h)
//   byte 1   dictionary size: 4, 5 or 6 for 1024, 2048 or 4096 bytes; this is also the
//            number of low distance bits sent uncoded for copies longer than 2
//   then     tokens, each led by one flag bit:
//              0: a literal (8 plain bits or one literal code)
//              1: a copy: length code + extra bits, then distance code (high six bits)
//                 + low bits (2 low bits when the length is 2, else byte 1's value);
//                 distance = (high << lowBitCount) + low + 1
//            the length 519 (largest length code, all extra bits set) ends the stream.
//
// Worked example, the 8 bytes 00 04 82 24 25 8F 80 7F: plain literals, 1024-byte
// dictionary; flag 0 + literal 0x41 'A'; flag 0 + literal 0x49 'I'; flag 1, length 11,
// distance 2; then the end code. Output: "AIAIAIAIAIAIA" (13 bytes).
//
// The decoder pulls its input from a ByteSource in whatever pieces the source gives and
// hands its output to a ByteSink in pieces of about kOutputChunk bytes (never more than
// kHistory + kOutputChunk + 518). It holds one fixed buffer (the 4096-byte history plus one
// output chunk), so its memory does not depend on the size of the data. It never reads or writes outside its buffers, whatever the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ql::dcl {

// One cause each; ExplodeStatusMessage turns a status into a line of text.
enum class ExplodeStatus : uint8_t {
  kOk,                 // the end code was reached and the output size is right
  kHeaderTruncated,    // the input ended within the two header bytes
  kBadLiteralMode,     // header byte 0 is neither 0 nor 1
  kBadDictionarySize,  // header byte 1 is not 4, 5 or 6
  kDistanceTooFar,     // a copy reaches back before the first byte of output
  kInputEnded,         // the input ended before the end code
  kOutputTooLarge,     // the stream expands to more bytes than declared
  kOutputTooShort,     // the end code came before the declared number of bytes
  kReadFailed,         // the ByteSource reported an error
  kWriteFailed,        // the ByteSink refused a piece of output
};

const char* ExplodeStatusMessage(ExplodeStatus status);

// Where compressed bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Gives the next piece of input in `data`/`size`; size 0 means the input has ended.
  // Returns false on a read error. The bytes stay valid until the next call.
  virtual bool Next(const uint8_t*& data, size_t& size) = 0;
};

// Where expanded bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes `size` bytes; returns false when they could not be stored.
  virtual bool Write(const uint8_t* data, size_t size) = 0;
};

// A source over bytes in memory, handed out in pieces of at most `pieceSize` bytes.
class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size, size_t pieceSize = SIZE_MAX)
      : data_(data), size_(size), pieceSize_(pieceSize == 0 ? 1 : pieceSize) {}
  bool Next(const uint8_t*& data, size_t& size) override;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pieceSize_;
  size_t position_ = 0;
};

// A sink that appends to a vector.
class VectorSink : public ByteSink {
 public:
  explicit VectorSink(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool Write(const uint8_t* data, size_t size) override {
    bytes_.insert(bytes_.end(), data, data + size);
    return true;
  }

 private:
  std::vector<uint8_t>& bytes_;
};

// A sink that only counts the bytes, for checks and timings that need no output.
class CountingSink : public ByteSink {
 public:
  bool Write(const uint8_t*, size_t size) override {
    bytes += size;
    return true;
  }
  uint64_t bytes = 0;
};

struct ExplodeResult {
  ExplodeStatus status = ExplodeStatus::kOk;
  uint64_t written = 0;  // bytes handed to the sink, also when decoding failed
  // With kOk, the stream's length: input bytes up to the one holding the end code's last
  // bit. Anything the source gave beyond it is not part of the stream.
  uint64_t read = 0;
};

// Reusable decoder state: the history/output buffer, allocated once.
class Exploder {
 public:
  static constexpr size_t kHistory = 4096;      // the largest dictionary
  static constexpr size_t kOutputChunk = 65536;  // output gathered before a Write to the sink

  Exploder();
  ~Exploder();
  Exploder(const Exploder&) = delete;
  Exploder& operator=(const Exploder&) = delete;

  // Decodes one whole stream. With `declaredSize` the output must be exactly that long:
  // a stream that would write more stops with kOutputTooLarge before the surplus reaches
  // the sink, one that ends early gives kOutputTooShort. Without it any length is taken.
  ExplodeResult Run(ByteSource& source, ByteSink& sink);
  ExplodeResult Run(ByteSource& source, ByteSink& sink, uint64_t declaredSize);

 private:
  ExplodeResult Decode(ByteSource& source, ByteSink& sink, bool sizeDeclared, uint64_t declaredSize);
  std::unique_ptr<uint8_t[]> buffer_;
};

// One-shot helpers over a fresh Exploder.
ExplodeResult Explode(ByteSource& source, ByteSink& sink);
ExplodeResult Explode(ByteSource& source, ByteSink& sink, uint64_t declaredSize);

}  // namespace ql::dcl
