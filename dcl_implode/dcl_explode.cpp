// DCL Implode decoder: bit input, output window and the token loop.
//
// Speed comes from three things: the fixed codes are decoded with one table lookup each
// (dcl_codes.h), the bit buffer is 64 bits wide and topped up eight bytes at a time, and a
// copy moves 16 or 8 bytes per step (or grows its pattern by doubling when the distance is
// shorter than that). Near the end of the input the same token decoder runs with a check
// before every field, so a truncated stream stops cleanly instead of reading past the end.
#include "dcl_implode/dcl_explode.h"

#include <algorithm>
#include <cstring>

#include "dcl_implode/dcl_codes.h"

namespace ql::dcl {
namespace {

// The most bits one token can take: flag, 7-bit length code, 8 extra bits, 8-bit distance
// code, 6 low distance bits. With this many bits buffered a token needs no checks.
constexpr unsigned kMaxTokenBits = 1 + kLengthMaxBits + 8 + kDistanceMaxBits + 6;

// Room behind the output position for the longest copy and for the overshoot of block
// copies, which may write up to 15 bytes past the copy's end.
constexpr size_t kCopySlack = 16;
constexpr size_t kFlushAt = Exploder::kHistory + Exploder::kOutputChunk;
constexpr size_t kBufferSize = kFlushAt + kMaxCopyLength + kCopySlack;

uint64_t LoadLittleEndian64(const uint8_t* p) {
  uint64_t value = 0;
  for (unsigned i = 0; i < 8; ++i) value |= static_cast<uint64_t>(p[i]) << (8 * i);
  return value;
}

uint64_t LowBits(uint64_t value, unsigned count) { return value & ((uint64_t{1} << count) - 1); }

// The compressed bits, least significant bit of each byte first. Bits above `count_` may
// hold the next stream bits already (the eight-byte load reads ahead); they are the same
// bits a later load puts there, so OR-ing over them is harmless.
class BitInput {
 public:
  explicit BitInput(ByteSource& source) : source_(source) {}

  // Tops the buffer up to at least 57 bits, or as far as the input goes.
  void Refill() {
    if (end_ - next_ >= 8) {
      bits_ |= LoadLittleEndian64(next_) << count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    RefillSlowly();
  }

  unsigned Count() const { return count_; }
  uint64_t Peek() const { return bits_; }
  void Drop(unsigned count) {
    bits_ >>= count;
    count_ -= count;
  }
  bool ReadFailed() const { return readFailed_; }

 private:
  void RefillSlowly() {
    bits_ = LowBits(bits_, count_);  // bytes now come one by one: clear the read-ahead bits
    while (count_ <= 56) {
      if (next_ == end_ && !NextPiece()) return;
      bits_ |= static_cast<uint64_t>(*next_++) << count_;
      count_ += 8;
    }
  }

  bool NextPiece() {
    while (!ended_) {
      const uint8_t* data = nullptr;
      size_t size = 0;
      if (!source_.Next(data, size)) {
        readFailed_ = true;
        ended_ = true;
      } else if (size == 0 || data == nullptr) {
        ended_ = true;
      } else {
        next_ = data;
        end_ = data + size;
        return true;
      }
    }
    return false;
  }

  ByteSource& source_;
  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint64_t bits_ = 0;
  unsigned count_ = 0;  // valid bits in bits_
  bool ended_ = false;
  bool readFailed_ = false;
};

// The output buffer: up to kHistory bytes already handed to the sink (the bytes copies may
// reach), then the bytes waiting to be handed over.
class OutputWindow {
 public:
  OutputWindow(uint8_t* buffer, ByteSink& sink) : buffer_(buffer), sink_(sink) {}

  bool NeedsFlush() const { return position_ >= kFlushAt; }
  // How far back a copy may reach: every byte produced so far, up to the history size.
  size_t Reach() const { return position_; }
  uint64_t Written() const { return written_; }

  void Put(uint8_t byte) { buffer_[position_++] = byte; }

  // Appends `length` bytes copied from `distance` bytes back; 1 <= distance <= Reach().
  // Overlapping copies repeat the last `distance` bytes, as the format intends.
  void Copy(size_t distance, size_t length) {
    uint8_t* to = buffer_ + position_;
    const uint8_t* from = to - distance;
    position_ += length;
    if (distance >= 16) {
      // Each 16-byte block reads only bytes written before it (distance >= 16).
      uint8_t* const end = to + length;
      do {
        std::memcpy(to, from, 16);
        to += 16;
        from += 16;
      } while (to < end);
    } else if (distance == 1) {
      std::memset(to, *from, length);
    } else {
      // The copied bytes are a pattern of period `distance`: copy what is there, then
      // copy the grown pattern again, doubling each time, so no memcpy overlaps itself.
      size_t done = 0;
      while (done < length) {
        const size_t step = std::min(distance + done, length - done);
        std::memcpy(to + done, from, step);
        done += step;
      }
    }
  }

  // Hands every pending byte to the sink and keeps the last kHistory bytes for copies.
  bool Flush() {
    if (!Deliver()) return false;
    if (position_ > Exploder::kHistory) {
      std::memmove(buffer_, buffer_ + position_ - Exploder::kHistory, Exploder::kHistory);
      position_ = Exploder::kHistory;
      delivered_ = Exploder::kHistory;
    }
    return true;
  }

  bool Deliver() {
    const size_t pending = position_ - delivered_;
    if (pending == 0) return true;
    if (!sink_.Write(buffer_ + delivered_, pending)) return false;
    written_ += pending;
    delivered_ = position_;
    return true;
  }

 private:
  uint8_t* buffer_;
  ByteSink& sink_;
  size_t position_ = 0;   // next byte to produce
  size_t delivered_ = 0;  // bytes before this were handed to the sink
  uint64_t written_ = 0;
};

// The state one token decoder needs besides its input and output.
struct TokenContext {
  unsigned dictionaryBits;  // low distance bits for copies longer than 2
  uint64_t remaining;       // output bytes still allowed
  ExplodeStatus status;     // why decoding stopped
};

inline bool Stop(TokenContext& context, ExplodeStatus status) {
  context.status = status;
  return false;
}

// Decodes one token. With kChecked every field is checked against the buffered bits
// first; without, the caller guarantees kMaxTokenBits bits. Returns false when decoding
// stops: at the end code (status kOk) or an error.
template <bool kCodedLiterals, bool kChecked>
inline bool DecodeToken(BitInput& in, OutputWindow& out, TokenContext& context) {
  uint64_t bits = in.Peek();
  if (kChecked && in.Count() < 1) return Stop(context, ExplodeStatus::kInputEnded);

  if ((bits & 1) == 0) {
    uint8_t literal;
    unsigned used;
    if (kCodedLiterals) {
      const CodeEntry entry = kLiteralTable[LowBits(bits >> 1, kLiteralMaxBits)];
      literal = entry.symbol;
      used = 1u + entry.bits;
    } else {
      literal = static_cast<uint8_t>(bits >> 1);
      used = 9;
    }
    if (kChecked && used > in.Count()) return Stop(context, ExplodeStatus::kInputEnded);
    if (context.remaining == 0) return Stop(context, ExplodeStatus::kOutputTooLarge);
    --context.remaining;
    in.Drop(used);
    out.Put(literal);
    return true;
  }

  const CodeEntry lengthCode = kLengthTable[LowBits(bits >> 1, kLengthMaxBits)];
  const unsigned extraBits = kLengthExtraBits[lengthCode.symbol];
  const unsigned codeEnd = 1u + lengthCode.bits;
  if (kChecked && codeEnd + extraBits > in.Count()) return Stop(context, ExplodeStatus::kInputEnded);
  const unsigned length =
      kLengthBase[lengthCode.symbol] + static_cast<unsigned>(LowBits(bits >> codeEnd, extraBits));
  in.Drop(codeEnd + extraBits);
  if (length == kEndOfStreamLength) return Stop(context, ExplodeStatus::kOk);

  bits = in.Peek();
  const CodeEntry distanceCode = kDistanceTable[LowBits(bits, kDistanceMaxBits)];
  const unsigned lowBits = length == 2 ? 2u : context.dictionaryBits;
  if (kChecked && distanceCode.bits + lowBits > in.Count()) {
    return Stop(context, ExplodeStatus::kInputEnded);
  }
  const size_t distance = (static_cast<size_t>(distanceCode.symbol) << lowBits) +
                          static_cast<size_t>(LowBits(bits >> distanceCode.bits, lowBits)) + 1;
  in.Drop(distanceCode.bits + lowBits);
  if (distance > out.Reach()) return Stop(context, ExplodeStatus::kDistanceTooFar);
  if (length > context.remaining) return Stop(context, ExplodeStatus::kOutputTooLarge);
  context.remaining -= length;
  out.Copy(distance, length);
  return true;
}

template <bool kCodedLiterals>
ExplodeStatus DecodeTokens(BitInput& in, OutputWindow& out, TokenContext& context) {
  for (;;) {
    if (out.NeedsFlush() && !out.Flush()) return ExplodeStatus::kWriteFailed;
    in.Refill();
    if (in.Count() >= kMaxTokenBits) {
      do {
        if (!DecodeToken<kCodedLiterals, false>(in, out, context)) return context.status;
      } while (in.Count() >= kMaxTokenBits && !out.NeedsFlush());
    } else if (!DecodeToken<kCodedLiterals, true>(in, out, context)) {
      // Running dry is a read error when the source said so.
      if (context.status == ExplodeStatus::kInputEnded && in.ReadFailed()) return ExplodeStatus::kReadFailed;
      return context.status;
    }
  }
}

}  // namespace

const char* ExplodeStatusMessage(ExplodeStatus status) {
  switch (status) {
    case ExplodeStatus::kOk: return "ok";
    case ExplodeStatus::kHeaderTruncated: return "compressed data ends within its 2-byte header";
    case ExplodeStatus::kBadLiteralMode: return "compressed data has an unknown literal mode (header byte 0 is not 0 or 1)";
    case ExplodeStatus::kBadDictionarySize:
      return "compressed data has an unknown dictionary size (header byte 1 is not 4, 5 or 6)";
    case ExplodeStatus::kDistanceTooFar: return "compressed data copies from before the start of the output";
    case ExplodeStatus::kInputEnded: return "compressed data ends before its end code";
    case ExplodeStatus::kOutputTooLarge: return "compressed data expands to more bytes than declared";
    case ExplodeStatus::kOutputTooShort: return "compressed data expands to fewer bytes than declared";
    case ExplodeStatus::kReadFailed: return "compressed data could not be read";
    case ExplodeStatus::kWriteFailed: return "expanded data could not be written";
  }
  return "unknown decoder status";
}

bool MemorySource::Next(const uint8_t*& data, size_t& size) {
  size = std::min(pieceSize_, size_ - position_);
  data = data_ + position_;
  position_ += size;
  return true;
}

Exploder::Exploder() : buffer_(new uint8_t[kBufferSize]()) {}
Exploder::~Exploder() = default;

ExplodeResult Exploder::Run(ByteSource& source, ByteSink& sink) { return Decode(source, sink, false, 0); }

ExplodeResult Exploder::Run(ByteSource& source, ByteSink& sink, uint64_t declaredSize) {
  return Decode(source, sink, true, declaredSize);
}

ExplodeResult Exploder::Decode(ByteSource& source, ByteSink& sink, bool sizeDeclared, uint64_t declaredSize) {
  BitInput in(source);
  OutputWindow out(buffer_.get(), sink);
  ExplodeResult result;

  in.Refill();
  if (in.Count() < 8) {
    result.status = in.ReadFailed() ? ExplodeStatus::kReadFailed : ExplodeStatus::kHeaderTruncated;
    return result;
  }
  const unsigned literalMode = static_cast<unsigned>(in.Peek() & 0xFF);
  if (literalMode > 1) return {ExplodeStatus::kBadLiteralMode, 0};
  if (in.Count() < 16) {
    result.status = in.ReadFailed() ? ExplodeStatus::kReadFailed : ExplodeStatus::kHeaderTruncated;
    return result;
  }
  const unsigned dictionaryBits = static_cast<unsigned>((in.Peek() >> 8) & 0xFF);
  if (dictionaryBits < 4 || dictionaryBits > 6) return {ExplodeStatus::kBadDictionarySize, 0};
  in.Drop(16);

  TokenContext context{dictionaryBits, sizeDeclared ? declaredSize : UINT64_MAX, ExplodeStatus::kOk};
  ExplodeStatus status = literalMode == 1 ? DecodeTokens<true>(in, out, context)
                                          : DecodeTokens<false>(in, out, context);
  if (status == ExplodeStatus::kOk && sizeDeclared && context.remaining != 0) {
    status = ExplodeStatus::kOutputTooShort;
  }
  // What was decoded before a failure still goes out: the caller decides whether a
  // partial result is kept (a file writer discards it).
  if (status != ExplodeStatus::kWriteFailed && !out.Deliver() && status == ExplodeStatus::kOk) {
    status = ExplodeStatus::kWriteFailed;
  }
  result.status = status;
  result.written = out.Written();
  return result;
}

ExplodeResult Explode(ByteSource& source, ByteSink& sink) {
  Exploder exploder;
  return exploder.Run(source, sink);
}

ExplodeResult Explode(ByteSource& source, ByteSink& sink, uint64_t declaredSize) {
  Exploder exploder;
  return exploder.Run(source, sink, declaredSize);
}

}  // namespace ql::dcl
