// DCL Implode decoder: bit input, output window and the token loop.
//
// Speed comes from three things: the fixed codes are decoded with one table lookup each
// (dcl_codes.h), the bit buffer is 64 bits wide and topped up eight bytes at a time, and a
// copy moves 16 or 8 bytes per step (or grows its pattern by doubling when the distance is
// shorter than 8). Near the end of the input the same token decoder runs with a check
// before every field, so a truncated stream stops cleanly instead of reading past the end.
#include "dcl_implode/dcl_explode.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dcl_implode/dcl_codes.h"

namespace ql::dcl {
namespace {

// The most bits one token can take: flag, 7-bit length code, 8 extra bits, 8-bit distance
// code, 6 low distance bits. With this many bits buffered a token needs no checks.
constexpr unsigned kMaxTokenBits = 1 + kLengthMaxBits + 8 + kDistanceMaxBits + 6;
static_assert(kMaxTokenBits <= 56, "one eight-byte refill must cover any token");

// Room behind the output position for the longest copy and for the overshoot of block
// copies, which may write up to 15 bytes past the copy's end.
constexpr size_t kCopySlack = 16;
constexpr size_t kFlushAt = Exploder::kHistory + Exploder::kOutputChunk;
constexpr size_t kBufferSize = kFlushAt + kMaxCopyLength + kCopySlack;

// Written out term by term: compilers turn this into one load on little-endian machines,
// which they do not reliably do for the same thing written as a loop.
inline uint64_t LoadLittleEndian64(const uint8_t* p) {
  return static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8 | static_cast<uint64_t>(p[2]) << 16 |
         static_cast<uint64_t>(p[3]) << 24 | static_cast<uint64_t>(p[4]) << 32 | static_cast<uint64_t>(p[5]) << 40 |
         static_cast<uint64_t>(p[6]) << 48 | static_cast<uint64_t>(p[7]) << 56;
}

uint64_t LowBits(uint64_t value, unsigned count) { return value & ((uint64_t{1} << count) - 1); }

// The low `count` (at most 16) bits as a table index. The explicit narrowing is exact,
// also where size_t has 32 bits.
size_t TableIndex(uint64_t value, unsigned count) { return static_cast<size_t>(LowBits(value, count)); }

// Literal lookup for the token decoder: one slot per 13-bit window after the flag bit.
// The bits the whole token takes (flag included) sit in the low byte, so the bit buffer
// can be shifted by the loaded slot directly: in coded-literal mode the chain from one
// token to the next is index, load, shift, and every step saved there counts.
// The literal is in the next byte.
constexpr std::array<uint16_t, kLiteralTable.size()> BuildLiteralTokens() {
  std::array<uint16_t, kLiteralTable.size()> slots{};
  for (size_t index = 0; index < slots.size(); ++index) {
    slots[index] = static_cast<uint16_t>((1u + kLiteralTable[index].bits) | (kLiteralTable[index].symbol << 8));
  }
  return slots;
}

constexpr std::array<uint16_t, kLiteralTable.size()> kLiteralTokens = BuildLiteralTokens();

// The literal slot for a token whose flag bit (bit 0 of `bits`) is 0. The slot for code
// window w = (bits >> 1) & 0x1FFF lies 2 w bytes into the table, and 2 w is just
// bits & 0x3FFE when bit 0 is clear: one AND instead of shift and AND before the load.
inline uint32_t LiteralSlot(uint64_t bits) {
  const size_t byteOffset = TableIndex(bits, kLiteralMaxBits + 1) & ~size_t{1};
  uint16_t slot;
  std::memcpy(&slot, reinterpret_cast<const uint8_t*>(kLiteralTokens.data()) + byteOffset, sizeof slot);
  return slot;
}

// Length code lookup with everything a copy length needs in one slot.
struct LengthEntry {
  uint16_t base;      // smallest length of the symbol
  uint8_t codeBits;   // bits of the code itself
  uint8_t extraBits;  // bits that follow the code and are added to base
};

constexpr std::array<LengthEntry, kLengthTable.size()> BuildLengthEntries() {
  std::array<LengthEntry, kLengthTable.size()> entries{};
  for (size_t index = 0; index < entries.size(); ++index) {
    const CodeEntry code = kLengthTable[index];
    entries[index] = {kLengthBase[code.symbol], code.bits, kLengthExtraBits[code.symbol]};
  }
  return entries;
}

constexpr std::array<LengthEntry, kLengthTable.size()> kLengthEntries = BuildLengthEntries();

// The hot state of decoding, copied into locals while tokens are decoded: kept in a plain
// local whose address never escapes, the compiler holds it in registers even though
// every output byte is stored through a byte pointer that could otherwise alias it.
struct Cursor {
  uint64_t bits;     // buffered input bits, next stream bit in bit 0
  unsigned count;    // how many of them are valid
  uint8_t* out;      // where the next output byte goes
};

// The compressed bits, least significant bit of each byte first. Bits above `count` may
// hold the next stream bits already (the eight-byte load reads ahead); they are the same
// bits a later load puts there, so OR-ing over them is harmless.
struct BitInput {
  explicit BitInput(ByteSource& from) : source(from) {}

  // Tops the buffer up to at least 57 bits from `next`, which must have 8 bytes left.
  static void RefillFast(uint64_t& bits, unsigned& count, const uint8_t*& at) {
    bits |= LoadLittleEndian64(at) << count;
    at += (63 - count) >> 3;
    count |= 56;
  }

  bool HasEightBytes() const { return end - next >= 8; }

  // Input bytes used so far: those taken from the source, less the ones not yet reached and
  // the whole bytes still waiting in the bit buffer. The last used byte may be used only in
  // part; the rest of its bits are the stream's padding.
  uint64_t Used() const { return taken - static_cast<uint64_t>(end - next) - count / 8; }

  // Tops the buffer up to at least 57 bits, or as far as the input goes.
  void Refill() {
    if (HasEightBytes()) {
      RefillFast(bits, count, next);
      return;
    }
    bits = LowBits(bits, count);  // bytes now come one by one: clear the read-ahead bits
    while (count <= 56) {
      if (next == end && !NextPiece()) return;
      bits |= static_cast<uint64_t>(*next++) << count;
      count += 8;
    }
  }

  bool NextPiece() {
    while (!ended) {
      const uint8_t* data = nullptr;
      size_t size = 0;
      if (!source.Next(data, size)) {
        readFailed = true;
        ended = true;
      } else if (size == 0 || data == nullptr) {
        ended = true;
      } else {
        next = data;
        end = data + size;
        taken += size;
        return true;
      }
    }
    return false;
  }

  ByteSource& source;
  const uint8_t* next = nullptr;
  const uint8_t* end = nullptr;
  uint64_t bits = 0;
  unsigned count = 0;  // valid bits in `bits`
  uint64_t taken = 0;  // bytes the source has handed out
  bool ended = false;
  bool readFailed = false;
};

// Appends `length` bytes copied from `distance` bytes back (1 <= distance <= bytes behind
// `to`). Overlapping copies repeat the last `distance` bytes, as the format intends. May
// write up to 15 bytes past the end of the copy.
inline void CopyMatch(uint8_t* to, size_t distance, size_t length) {
  const uint8_t* from = to - distance;
  if (distance >= 16) {
    // Each 16-byte block reads only bytes written before it (distance >= 16).
    uint8_t* const end = to + length;
    do {
      std::memcpy(to, from, 16);
      to += 16;
      from += 16;
    } while (to < end);
  } else if (distance >= 8) {
    uint8_t* const end = to + length;
    do {
      std::memcpy(to, from, 8);
      to += 8;
      from += 8;
    } while (to < end);
  } else if (distance == 1) {
    std::memset(to, *from, length);
  } else {
    // The copied bytes are a pattern of period `distance`: copy what is there, then copy
    // the grown pattern again, doubling each time, so no memcpy overlaps itself.
    size_t done = 0;
    while (done < length) {
      const size_t step = std::min(distance + done, length - done);
      std::memcpy(to + done, from, step);
      done += step;
    }
  }
}

// The output buffer: up to kHistory bytes already handed to the sink (the bytes copies may
// reach), then the bytes waiting to be handed over.
struct OutputWindow {
  OutputWindow(uint8_t* memory, ByteSink& to) : buffer(memory), sink(to), position(memory) {}

  // Hands every pending byte to the sink and keeps the last kHistory bytes for copies.
  bool Flush() {
    if (!Deliver()) return false;
    const size_t produced = static_cast<size_t>(position - buffer);
    if (produced > Exploder::kHistory) {
      std::memmove(buffer, position - Exploder::kHistory, Exploder::kHistory);
      position = buffer + Exploder::kHistory;
      delivered = position;
    }
    return true;
  }

  bool Deliver() {
    const size_t pending = static_cast<size_t>(position - delivered);
    if (pending == 0) return true;
    if (!sink.Write(delivered, pending)) return false;
    written += pending;
    delivered = position;
    return true;
  }

  uint8_t* const buffer;
  ByteSink& sink;
  uint8_t* position;                 // next byte to produce
  uint8_t* delivered = position;     // bytes before this were handed to the sink
  uint64_t written = 0;
};

// The state one token decoder needs besides its input and output.
struct TokenContext {
  unsigned dictionaryBits;  // low distance bits for copies longer than 2
  uint64_t remaining;       // output bytes still allowed
  ExplodeStatus status;     // why decoding stopped
};

// The low distance bits a copy sends uncoded: 2 for length 2, the dictionary's bit count
// for any other length. Both are kept per stream, with their masks, and picked by index:
// compilers sometimes make a choice between the two a branch, which follows the data and
// is often mispredicted.
struct LowDistanceBits {
  uint32_t count;
  uint32_t mask;
};
using LowDistanceTable = std::array<LowDistanceBits, 2>;  // [0] longer copies, [1] length 2

LowDistanceTable MakeLowDistanceTable(unsigned dictionaryBits) {
  return {{{dictionaryBits, (1u << dictionaryBits) - 1}, {2, 3}}};
}

inline bool Stop(TokenContext& context, ExplodeStatus status) {
  context.status = status;
  return false;
}

// Decodes one token. With kChecked every field is checked against the buffered bits and
// the output against the declared size first; without, the caller guarantees
// kMaxTokenBits buffered bits and room for the longest copy. Returns false when decoding
// stops: at the end code (status kOk) or an error.
template <bool kCodedLiterals, bool kChecked>
inline bool DecodeToken(Cursor& c, const uint8_t* bufferStart, const LowDistanceTable& lowDistance,
                        TokenContext& context) {
  uint64_t bits = c.bits;
  if (kChecked && c.count < 1) return Stop(context, ExplodeStatus::kInputEnded);

  if ((bits & 1) == 0) {
    uint8_t literal;
    unsigned used;
    if (kCodedLiterals) {
      const uint32_t slot = LiteralSlot(bits);
      literal = static_cast<uint8_t>(slot >> 8);
      used = slot & 63;  // the token's bits; "& 63" costs nothing where shifts mask their count
    } else {
      literal = static_cast<uint8_t>(bits >> 1);
      used = 9;
    }
    if (kChecked) {
      if (used > c.count) return Stop(context, ExplodeStatus::kInputEnded);
      if (context.remaining == 0) return Stop(context, ExplodeStatus::kOutputTooLarge);
      --context.remaining;
    }
    c.bits = bits >> used;
    c.count -= used;
    *c.out++ = literal;
    return true;
  }

  const LengthEntry lengthCode = kLengthEntries[TableIndex(bits >> 1, kLengthMaxBits)];
  const unsigned lengthEnd = 1u + lengthCode.codeBits + lengthCode.extraBits;
  if (kChecked && lengthEnd > c.count) return Stop(context, ExplodeStatus::kInputEnded);
  const unsigned length =
      lengthCode.base + static_cast<unsigned>(LowBits(bits >> (1u + lengthCode.codeBits), lengthCode.extraBits));
  bits >>= lengthEnd;
  c.count -= lengthEnd;
  if (length == kEndOfStreamLength) {
    c.bits = bits;
    return Stop(context, ExplodeStatus::kOk);
  }

  const CodeEntry distanceCode = kDistanceTable[TableIndex(bits, kDistanceMaxBits)];
  const LowDistanceBits low = lowDistance[length == 2];
  const unsigned distanceEnd = distanceCode.bits + low.count;
  if (kChecked && distanceEnd > c.count) return Stop(context, ExplodeStatus::kInputEnded);
  const size_t distance = (static_cast<size_t>(distanceCode.symbol) << low.count) +
                          (static_cast<size_t>(bits >> distanceCode.bits) & low.mask) + 1;
  c.bits = bits >> distanceEnd;
  c.count -= distanceEnd;
  if (distance > static_cast<size_t>(c.out - bufferStart)) return Stop(context, ExplodeStatus::kDistanceTooFar);
  if (kChecked) {
    if (length > context.remaining) return Stop(context, ExplodeStatus::kOutputTooLarge);
    context.remaining -= length;
  }
  CopyMatch(c.out, distance, length);
  c.out += length;
  return true;
}

// The longest literal token: the flag bit and a 13-bit literal code.
constexpr unsigned kMaxLiteralTokenBits = 1 + kLiteralMaxBits;
static_assert(2 * kMaxLiteralTokenBits <= kMaxTokenBits, "the token loop's refill must serve literal runs too");
static_assert(kMaxLiteralTokenBits <= 16, "a literal run's input budget counts two bytes per token");

// Decodes a run of coded-literal tokens, at most `limit` (>= 1) of them, stopping before
// the first copy. The current token must be a literal, and at least two literal tokens'
// worth of bits must be buffered.
//
// Coded literals form a chain: where the next code starts is known only once the current
// one has been looked up, so the time per literal is the time from one lookup to the
// next. This loop keeps that to shift, mask and load:
//   - the next token's slot is looked up in the bits as they were before this token's
//     refill, which hold both tokens already (at least 2 * 14 bits are buffered);
//   - every token refills, unconditionally, with a load whose address depends only on the
//     fill level, so it runs beside the chain; a refill taken only when the buffer runs
//     low would be a branch that follows the code lengths and is often mispredicted.
// Each step reads eight bytes at `next`, which, as in any refill, stays at most eight
// bytes ahead of the first unused bit.
inline void DecodeLiteralRun(Cursor& c, const uint8_t*& next, size_t limit) {
  uint32_t slot = LiteralSlot(c.bits);
  for (;;) {
    const uint64_t incoming = LoadLittleEndian64(next) << c.count;
    next += (63 - c.count) >> 3;
    const unsigned used = slot & 63;
    // Looked up before it is known to be a literal; a copy flag just leaves it unused.
    const uint32_t following = LiteralSlot(c.bits >> used);
    *c.out++ = static_cast<uint8_t>(slot >> 8);
    c.bits = (c.bits | incoming) >> used;
    c.count = (c.count | 56) - used;
    if (--limit == 0 || (c.bits & 1) != 0) break;
    slot = following;
  }
}

// Decodes tokens without per-field checks for as long as that is safe: while the input
// piece holds enough bytes for every refill, and the output stays below the flush point
// and at least one longest copy away from the declared size. Returns false when decoding
// stopped (context.status says why).
template <bool kCodedLiterals>
bool DecodeUnchecked(BitInput& in, OutputWindow& out, TokenContext& context) {
  uint8_t* const start = out.position;
  uint8_t* stop = out.buffer + kFlushAt;
  if (context.remaining <= kMaxCopyLength) return true;
  if (context.remaining - kMaxCopyLength < static_cast<uint64_t>(stop - start)) {
    stop = start + (context.remaining - kMaxCopyLength);
  }
  // Locals, not fields: byte stores through c.out cannot alias them.
  const uint8_t* next = in.next;
  const uint8_t* const end = in.end;
  const uint8_t* const bufferStart = out.buffer;
  const LowDistanceTable lowDistance = MakeLowDistanceTable(context.dictionaryBits);
  Cursor c{in.bits, in.count, start};
  bool going = true;
  // Every token starts below `stop`, so even a longest copy stays inside the buffer and
  // the declared size. The input is looked at only where a refill is due: a refill reads
  // eight bytes at `next` and leaves at least kMaxTokenBits buffered, all a token needs.
  while (c.out < stop) {
    // Refill before the flag is read: a token may leave the buffer empty, and the bits
    // above it are the next input bits only after an eight-byte refill.
    if (c.count < kMaxTokenBits) {
      if (end - next < 8) break;
      BitInput::RefillFast(c.bits, c.count, next);
    }
    if (kCodedLiterals && (c.bits & 1) == 0) {
      // A literal run refills every token. `next` is never more than eight bytes ahead of
      // the first unused bit (the buffer holds at most 63 bits), and a literal token takes
      // at most 14 bits, so before the run's k-th token its reads end below
      // 1.75 (k - 1) + 16 bytes ahead of where this count is taken: two bytes per token
      // beyond the first 16 keep them inside the piece.
      if (end - next < 16) break;
      const size_t tokens = static_cast<size_t>(end - next - 16) / 2 + 1;
      DecodeLiteralRun(c, next, std::min(tokens, static_cast<size_t>(stop - c.out)));
      continue;
    }
    going = DecodeToken<kCodedLiterals, false>(c, bufferStart, lowDistance, context);
    if (!going) break;
  }
  in.next = next;
  in.bits = c.bits;
  in.count = c.count;
  context.remaining -= static_cast<uint64_t>(c.out - start);
  out.position = c.out;
  return going;
}

// Decodes one token with every check, for the end of the input and of the output.
template <bool kCodedLiterals>
bool DecodeChecked(BitInput& in, OutputWindow& out, TokenContext& context) {
  in.Refill();
  Cursor c{in.bits, in.count, out.position};
  const bool going =
      DecodeToken<kCodedLiterals, true>(c, out.buffer, MakeLowDistanceTable(context.dictionaryBits), context);
  in.bits = c.bits;
  in.count = c.count;
  out.position = c.out;
  // Running dry is a read error when the source said so.
  if (!going && context.status == ExplodeStatus::kInputEnded && in.readFailed) context.status = ExplodeStatus::kReadFailed;
  return going;
}

// Each literal mode's token loop is a function of its own: inlined side by side into one
// caller, the two loops share one register allocation, and the plain-literal one is
// measurably slower for it.
#if defined(_MSC_VER)
#define QL_DCL_NOINLINE __declspec(noinline)
#else
#define QL_DCL_NOINLINE __attribute__((noinline))
#endif

template <bool kCodedLiterals>
QL_DCL_NOINLINE ExplodeStatus DecodeTokens(BitInput& in, OutputWindow& out, TokenContext& context) {
  for (;;) {
    if (out.position >= out.buffer + kFlushAt && !out.Flush()) return ExplodeStatus::kWriteFailed;
    if (in.HasEightBytes() && !DecodeUnchecked<kCodedLiterals>(in, out, context)) return context.status;
    if (out.position >= out.buffer + kFlushAt) continue;
    if (!DecodeChecked<kCodedLiterals>(in, out, context)) return context.status;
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
  if (in.count < 8) {
    result.status = in.readFailed ? ExplodeStatus::kReadFailed : ExplodeStatus::kHeaderTruncated;
    return result;
  }
  const unsigned literalMode = static_cast<unsigned>(in.bits & 0xFF);
  if (literalMode > 1) return {ExplodeStatus::kBadLiteralMode, 0};
  if (in.count < 16) {
    result.status = in.readFailed ? ExplodeStatus::kReadFailed : ExplodeStatus::kHeaderTruncated;
    return result;
  }
  const unsigned dictionaryBits = static_cast<unsigned>((in.bits >> 8) & 0xFF);
  if (dictionaryBits < 4 || dictionaryBits > 6) return {ExplodeStatus::kBadDictionarySize, 0};
  in.bits >>= 16;
  in.count -= 16;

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
  result.written = out.written;
  result.read = in.Used();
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
