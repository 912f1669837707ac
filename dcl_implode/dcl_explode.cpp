// DCL Implode decoder: bit input, output window and the token loop.
//
// Speed comes from four things: the fixed codes are decoded with one table lookup each
// (dcl_codes.h), the bit buffer is 64 bits wide and topped up eight bytes at a time, a
// copy moves 16 or 8 bytes per step (or grows its pattern by doubling when the distance is
// shorter than that), and long runs of coded literals, whose codes must otherwise be
// looked up one after the other, are decoded by two or, on x86-64 with BMI1 and BMI2,
// three chains at once (DecodeLiteralBlocks) where the stream's runs are long enough to
// pay for it.
// Near the end of the input the same token decoder runs with a check before every field,
// so a truncated stream stops cleanly instead of reading past the end.
#include "dcl_implode/dcl_explode.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "dcl_implode/dcl_codes.h"

// SSE2 is part of x86-64, so every 64-bit x86 build has it; 32-bit builds may not.
#if defined(__SSE2__) || defined(_M_X64)
#define QL_DCL_SSE2 1
#include <emmintrin.h>
#endif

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

inline bool Stop(TokenContext& context, ExplodeStatus status) {
  context.status = status;
  return false;
}

// Decodes one token. With kChecked every field is checked against the buffered bits and
// the output against the declared size first; without, the caller guarantees
// kMaxTokenBits buffered bits and room for the longest copy. Returns false when decoding
// stops: at the end code (status kOk) or an error.
template <bool kCodedLiterals, bool kChecked>
inline bool DecodeToken(Cursor& c, const uint8_t* bufferStart, unsigned dictionaryBits, TokenContext& context) {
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
  const unsigned lowBits = length == 2 ? 2u : dictionaryBits;
  const unsigned distanceEnd = distanceCode.bits + lowBits;
  if (kChecked && distanceEnd > c.count) return Stop(context, ExplodeStatus::kInputEnded);
  const size_t distance = (static_cast<size_t>(distanceCode.symbol) << lowBits) +
                          static_cast<size_t>(LowBits(bits >> distanceCode.bits, lowBits)) + 1;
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

// How many tokens of at most kBudgetBits bits each may run from `next` before the input
// needs looking at again; 0 where fewer than 16 bytes are left. A refill reads eight bytes
// at `next`, and `next` is never more than eight bytes ahead of the first unused bit (the
// buffer holds at most 63 bits), so before the k-th token the reads end below
// kBudgetBits / 8 (k - 1) + 16 bytes ahead of `next`.
template <unsigned kBudgetBits>
inline size_t InputBudget(const uint8_t* next, const uint8_t* end) {
  static_assert(kBudgetBits % 8 == 0, "whole bytes per token");
  if (end - next < 16) return 0;
  return static_cast<size_t>(end - next - 16) / (kBudgetBits / 8) + 1;
}

// Any token takes at most kMaxTokenBits (30) bits: four bytes each.
constexpr unsigned kTokenBudgetBits = 32;
static_assert(kMaxTokenBits <= kTokenBudgetBits, "a token must fit its budget");
inline size_t TokenBudget(const uint8_t* next, const uint8_t* end) { return InputBudget<kTokenBudgetBits>(next, end); }

// A literal token takes at most kMaxLiteralTokenBits (14) bits: two bytes each.
constexpr unsigned kLiteralBudgetBits = 16;
static_assert(kMaxLiteralTokenBits <= kLiteralBudgetBits, "a literal token must fit its budget");
inline size_t LiteralBudget(const uint8_t* next, const uint8_t* end) {
  return InputBudget<kLiteralBudgetBits>(next, end);
}

// Kept out of line where inlining would crowd the registers of a hotter loop.
#if defined(_MSC_VER)
#define QL_DCL_NOINLINE __declspec(noinline)
#else
#define QL_DCL_NOINLINE __attribute__((noinline))
#endif

// The bit position of the first unused bit of a buffer of `count` bits that was filled up
// to `next`, counted from `base`.
inline ptrdiff_t BitPosition(const uint8_t* next, unsigned count, const uint8_t* base) {
  return (next - base) * 8 - static_cast<ptrdiff_t>(count);
}

// A decoder for a run of coded-literal tokens: a bit buffer as in the token loop, and the
// slot of the token at its front, looked up already.
//
// Coded literals form a chain: where the next code starts is known only once the current
// one has been looked up, so the time per literal is the time from one lookup to the
// next. Take() keeps that to shift, mask and load. Refills stay beside the chain: they
// are unconditional, with a load whose address depends only on the fill level, and
// their bits are in the buffer well before the shift that needs them (a refill taken only
// when the buffer runs low would be a branch that follows the code lengths and is often
// mispredicted). A refill leaves at least 56 bits: three literal tokens of at most 14
// bits, and the 14 bits the lookup after the third one reads. Any buffer of 14 bits or
// more can be refilled.
// A refill reads eight bytes at `next`, which stays at most eight bytes ahead of the
// first unused bit.
struct LiteralChain {
  uint64_t bits;
  unsigned count;
  const uint8_t* next;
  uint32_t slot;

  static LiteralChain From(uint64_t bits, unsigned count, const uint8_t* next) {
    return {bits, count, next, LiteralSlot(bits)};
  }

  // A chain that starts `position` (>= 0) bits after `base`.
  static LiteralChain At(const uint8_t* base, ptrdiff_t position) {
    const uint8_t* const at = base + (position >> 3);
    const unsigned skip = static_cast<unsigned>(position & 7);
    return From(LoadLittleEndian64(at) >> skip, 56 - skip, at + 7);
  }

  // The bit position of the front token, counted from `base`.
  ptrdiff_t Position(const uint8_t* base) const { return BitPosition(next, count, base); }

  // Hands the buffer back to the token loop's state.
  void StoreIn(Cursor& c, const uint8_t*& at) const {
    c.bits = bits;
    c.count = count;
    at = next;
  }

  // Tops the buffer up to at least 56 bits.
  void Refill() {
    bits |= LoadLittleEndian64(next) << count;
    next += (63 - count) >> 3;
    count |= 56;
  }

  // Consumes the front token as a literal and returns it. The following slot is looked
  // up before anyone knows whether a literal follows; a copy flag just leaves it unused.
  uint8_t Take() {
    const unsigned used = slot & 63;  // "& 63" costs nothing where shifts mask their count
    const uint8_t literal = static_cast<uint8_t>(slot >> 8);
    bits >>= used;
    count -= used;
    slot = LiteralSlot(bits);
    return literal;
  }

  bool AtCopy() const { return (bits & 1) != 0; }
};

// Decodes a run of coded-literal tokens, at most `limit` (>= 1) of them, stopping before
// the first copy. The current token must be a literal, and at least one literal token's
// worth of bits must be buffered. Returns how many literals were written.
inline size_t DecodeLiteralRun(Cursor& c, const uint8_t*& next, size_t limit) {
  LiteralChain chain = LiteralChain::From(c.bits, c.count, next);
  size_t written = 0;
  do {
    chain.Refill();
    c.out[written++] = chain.Take();
  } while (written != limit && !chain.AtCopy());
  chain.StoreIn(c, next);
  c.out += written;
  return written;
}

// Long runs of coded literals are decoded by several chains at once.
//
// The lead decodes the run from where it stands. Each scout starts `ahead` bits further
// on than the chain before it, where a token may or may not begin. Decoding a prefix code
// from a wrong bit position soon falls into step with the true token boundaries (once a
// wrong reading ends a code where a true one ends, the two readings agree from there
// on), and from a true boundary on it gives exactly the true tokens. The chains run side
// by side, each waiting on its own lookups, so a block takes about as long as the lead
// alone would. When the lead has decoded kAheadTokens literals it stands near where the
// first scout began: once it stands on a boundary that scout passed, the scout's
// literals from there on are the run's next literals, up to the first copy flag among
// them, and the scout's state is where decoding goes on; its end meets the next scout's
// start the same way. `ahead` is tuned from block to block so that a chain ends a few
// literals past the next one's start, where that one has usually fallen into step. A
// scout that never does costs only its own work: the lead's literals are exact either
// way.
//
// Two chains (one scout) are what compilers keep in registers; three (two scouts) need
// the hand-written loop below, used on x86-64 processors with BMI1 and BMI2.
//
// A block's share is short because literal runs are: in a run of a hundred or two
// literals, most of a long share would be decoded past the run's end, and a meeting
// costs little enough to pay for more blocks.
constexpr unsigned kTokensPerRefill = 3;
constexpr unsigned kAheadTokens = 42;  // literals per chain and block
static_assert(kAheadTokens % kTokensPerRefill == 0, "whole rounds per block");
constexpr unsigned kWarmupTokens = 8;  // literals decoded by the lead alone first, to size `ahead`

// How far apart the chains start, from the bits the lead's last `tokens` literals took:
// a tenth of a share (four literals) short of where a block takes a chain. The bits of a
// block's literals differ from block to block by a literal or two, and a scout may take a
// few literals to fall into step; a chain that ends short of where its scout is in step
// must walk on alone, one mispredicted step at a time, which costs far more than a few
// literals of overlap. At least 64 bits, so that a scout starts at or after the block's
// `base` (the lead's token starts at most 63 bits before it); at most
// kMaxLiteralTokenBits per literal of a block, as the read bound below assumes.
inline ptrdiff_t ScoutDistance(ptrdiff_t bits, unsigned tokens) {
  const ptrdiff_t block = bits * kAheadTokens / tokens;
  return std::min<ptrdiff_t>(kMaxLiteralTokenBits * kAheadTokens, std::max<ptrdiff_t>(64, block - block / 10));
}

// The literals of a block where every chain does its share.
template <unsigned kScouts>
constexpr size_t kBlockLiterals = (1 + kScouts) * kAheadTokens;
// The most literals one block writes: kAheadTokens by the lead, and for each scout as many
// again walking a chain on to where that scout stood and as many taken over from it.
template <unsigned kScouts>
constexpr size_t kBlockTokens = (1 + 2 * kScouts) * kAheadTokens;
// The most bits a block reads past its first unused bit: the last scout starts at most
// kScouts * kMaxLiteralTokenBits * kAheadTokens bits ahead of the block's (up to 63)
// buffered bits and reads kMaxLiteralTokenBits * kAheadTokens further, plus one eight-byte
// refill; a chain walking on to where the next one stood decodes at most kAheadTokens
// literals past its own share, which keeps it within the same bound.
// LiteralBudget lets a run of n literal tokens read kLiteralBudgetBits (n - 1) + 128 bits.
template <unsigned kScouts>
constexpr bool kBlockReadsWithinBudget = (kScouts + 1) * kMaxLiteralTokenBits * kAheadTokens + 63 + 127 <=
                                         kLiteralBudgetBits * (kBlockTokens<kScouts> - 1) + 128;

// A scout's tokens are handed over by copies of whole groups of 16 from the meeting
// point, and the flags of a block are read 64 at a time.
constexpr unsigned kHandOverTokens = (kAheadTokens + 15) / 16 * 16;
constexpr unsigned kFlagBytes = 64;
static_assert(kAheadTokens <= kFlagBytes, "one bit per token of a block");

// The bits a token recorded by its slot took: its flag and its literal's code.
inline unsigned SlotTokenBits(uint16_t slot) { return slot & 0xFF; }

// What a scout leaves for the chain that meets it. The working memory of the blocks is set
// to zero once per stream, so the tail past a block's tokens is never read uninitialised.
struct ScoutRecord {
  // The slot of each of its tokens (bits taken in the low byte, literal in the high byte),
  // so where it stood before any token follows from the slots before it. A hand-over
  // reads kHandOverTokens slots from the meeting point: the rest are spare.
  uint16_t slots[kAheadTokens + kHandOverTokens];
  // Bit 0 of its buffer before each token: the token's flag, once the scout is in step.
  uint8_t flags[kFlagBytes];
  // Where it started, in bits from the block's base.
  ptrdiff_t start;
};

// The working memory of a block.
template <unsigned kScouts>
struct BlockScratch {
  uint8_t leadLiterals[kAheadTokens];
  ScoutRecord scouts[kScouts];
  const uint8_t* next[kScouts + 1];  // the chains' input positions, for the x86-64 loop
};

// One token of a scout: its flag and its slot.
inline void ScoutTake(LiteralChain& scout, ScoutRecord& record, unsigned k) {
  record.flags[k] = static_cast<uint8_t>(scout.bits);
  record.slots[k] = static_cast<uint16_t>(scout.slot);
  scout.Take();
}

// Runs the lead and the scouts side by side over the tokens of a block: the lead's
// literals go to scratch.leadLiterals, the scouts record theirs. Stops early where the
// lead meets a copy; `k` is then the number of literals the lead decoded. Returns false
// when the lead stands at a copy.
template <unsigned kScouts>
inline bool RunSideBySide(LiteralChain& lead, LiteralChain (&scouts)[kScouts], BlockScratch<kScouts>& scratch,
                          unsigned& k) {
  for (; k < kAheadTokens; k += kTokensPerRefill) {
    lead.Refill();
    for (unsigned i = 0; i < kScouts; ++i) scouts[i].Refill();
    for (unsigned step = 0; step < kTokensPerRefill; ++step) {
      for (unsigned i = 0; i < kScouts; ++i) ScoutTake(scouts[i], scratch.scouts[i], k + step);
      scratch.leadLiterals[k + step] = lead.Take();
      if (lead.AtCopy()) {
        k += step + 1;
        return false;
      }
    }
  }
  return true;
}

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define QL_DCL_NO_X86_LOOP
#endif
#endif
#ifndef QL_DCL_NO_X86_LOOP
#define QL_DCL_X86_LOOP 1
#endif
#endif

#if defined(QL_DCL_X86_LOOP)
// Three chains side by side, written out for x86-64 processors with BMI1 and BMI2. Each
// chain's step is bound by the latency of shift, mask and table load, so three chains
// decode about half as fast again as two, but only if all three stay in registers, which
// compilers do not manage here. In this loop they do: bits, fill level and slot of each
// (the input positions, needed once per three tokens, live in scratch.next), the slot
// doubles as the shift count (shrx), andn masks the table index into another register in
// one step, and each record is stored straight from its slot. The steps are exactly
// those of LiteralChain::Refill, LiteralChain::Take and ScoutTake, and RunSideBySide<2>
// is the same block in C++. Sanitizer builds leave the loop out: their checks cannot see
// inside it.
bool HasBmi() {
  static const bool has = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  return has;
}

// Refill of chain N: the 8 bytes at next, shifted up by the fill level, go into the
// buffer; next moves on by (63 - count) / 8 bytes (63 - count is count ^ 63, as
// count < 64), and the fill level becomes count | 56.
#define QL_DCL_REFILL(N)                               \
  "mov %c[next]+8*" N "(%[scratch]), %[t]\n\t"         \
  "shlx %[count" N "], (%[t]), %[t]\n\t"               \
  "or %[t], %[bits" N "]\n\t"                          \
  "mov %k[count" N "], %k[t]\n\t"                      \
  "xor $63, %k[t]\n\t"                                 \
  "shr $3, %k[t]\n\t"                                  \
  "add %[t], %c[next]+8*" N "(%[scratch])\n\t"         \
  "or $56, %k[count" N "]\n\t"
// Take of chain N: consume the token, store its record (STORE), look the next slot up.
// The fill level never drops below the token's length, so its low byte can be
// subtracted alone.
#define QL_DCL_TAKE(N, STORE)                                   \
  "shrx %[slot" N "], %[bits" N "], %[bits" N "]\n\t"           \
  "andn %[bits" N "], %[notmask], %[t]\n\t"                     \
  "sub %b[slot" N "], %b[count" N "]\n\t"                       \
  STORE                                                         \
  "movzwl (%[table],%[t]), %k[slot" N "]\n\t"
// The lead stores the literal of its token k + STEP.
#define QL_DCL_LEAD_TAKE(STEP) QL_DCL_TAKE("0", "mov %h[slot0], " STEP "(%[scratch],%[k])\n\t")
// Scout N - 1 stores the flag and the slot of its token k + STEP.
#define QL_DCL_RECORD(N) "%c[record]*(" N "-1)"
#define QL_DCL_SCOUT_TAKE(N, STEP)                                                           \
  "mov %b[bits" N "], %c[flags]+" QL_DCL_RECORD(N) "+" STEP "(%[scratch],%[k])\n\t"          \
  QL_DCL_TAKE(N, "mov %w[slot" N "], %c[slots]+" QL_DCL_RECORD(N) "+2*" STEP "(%[scratch],%[k],2)\n\t")
#define QL_DCL_ROUND(STEP) QL_DCL_LEAD_TAKE(STEP) QL_DCL_SCOUT_TAKE("1", STEP) QL_DCL_SCOUT_TAKE("2", STEP)
// A whole block, three tokens of each chain per round, leaving for 2f, 3f or 4f when the
// lead stands at a copy. The loop starts on a 64-byte boundary, so that its speed does
// not change with the size of the code before it.
#define QL_DCL_BLOCK                                           \
  ".p2align 6\n1:\n\t"                                         \
  QL_DCL_REFILL("0") QL_DCL_REFILL("1") QL_DCL_REFILL("2")     \
  QL_DCL_ROUND("0")                                            \
  "test $1, %b[bits0]\n\t"                                     \
  "jnz 3f\n\t"                                                 \
  QL_DCL_ROUND("1")                                            \
  "test $1, %b[bits0]\n\t"                                     \
  "jnz 2f\n\t"                                                 \
  QL_DCL_ROUND("2")                                            \
  "add $3, %[k]\n\t"                                           \
  "test $1, %b[bits0]\n\t"                                     \
  "jnz 4f\n\t"                                                 \
  "cmp %[tokens], %[k]\n\t"                                    \
  "jb 1b\n\t"                                                  \
  "jmp 4f\n"                                                   \
  "2:\n\t"                                                     \
  "add $1, %[k]\n"                                             \
  "3:\n\t"                                                     \
  "add $1, %[k]\n"                                             \
  "4:\n\t"

// RunSideBySide<2> over a whole block (k from 0).
bool RunBlockBmi(LiteralChain& lead, LiteralChain (&scouts)[2], BlockScratch<2>& scratch, unsigned& k) {
  static_assert(kTokensPerRefill == 3, "the loop above is written for this shape");
  static_assert(offsetof(BlockScratch<2>, leadLiterals) == 0 && sizeof(scratch.next) == 24, "and for this layout");
  uint64_t bits0 = lead.bits, count0 = lead.count, slot0 = lead.slot;
  uint64_t bits1 = scouts[0].bits, count1 = scouts[0].count, slot1 = scouts[0].slot;
  uint64_t bits2 = scouts[1].bits, count2 = scouts[1].count, slot2 = scouts[1].slot;
  scratch.next[0] = lead.next;
  scratch.next[1] = scouts[0].next;
  scratch.next[2] = scouts[1].next;
  uint64_t index = 0;
  uint64_t t;
  // andn gives ~notmask & bits: bits 1 to 13, the byte offset of the literal slot.
  const uint64_t notmask = ~uint64_t{0x3FFE};
  __asm__ volatile(QL_DCL_BLOCK
                   : [bits0] "+&r"(bits0), [count0] "+&r"(count0), [slot0] "+&a"(slot0), [bits1] "+&r"(bits1),
                     [count1] "+&r"(count1), [slot1] "+&r"(slot1), [bits2] "+&r"(bits2), [count2] "+&r"(count2),
                     [slot2] "+&r"(slot2), [k] "+&D"(index), [t] "=&r"(t)
                   : [scratch] "S"(&scratch), [table] "r"(kLiteralTokens.data()), [notmask] "r"(notmask),
                     [tokens] "i"(kAheadTokens),
                     [slots] "i"(offsetof(BlockScratch<2>, scouts) + offsetof(ScoutRecord, slots)),
                     [flags] "i"(offsetof(BlockScratch<2>, scouts) + offsetof(ScoutRecord, flags)),
                     [record] "i"(sizeof(ScoutRecord)), [next] "i"(offsetof(BlockScratch<2>, next))
                   : "cc", "memory");
  lead = {bits0, static_cast<unsigned>(count0), scratch.next[0], static_cast<uint32_t>(slot0)};
  scouts[0] = {bits1, static_cast<unsigned>(count1), scratch.next[1], static_cast<uint32_t>(slot1)};
  scouts[1] = {bits2, static_cast<unsigned>(count2), scratch.next[2], static_cast<uint32_t>(slot2)};
  k = static_cast<unsigned>(index);
  return !lead.AtCopy();
}
#undef QL_DCL_REFILL
#undef QL_DCL_TAKE
#undef QL_DCL_LEAD_TAKE
#undef QL_DCL_RECORD
#undef QL_DCL_SCOUT_TAKE
#undef QL_DCL_ROUND
#undef QL_DCL_BLOCK

// How many scouts a block may have on this build, and whether this processor runs them.
constexpr unsigned kMostScouts = 2;
inline bool CanRunMostScouts() { return HasBmi(); }
#else
constexpr unsigned kMostScouts = 1;
inline bool CanRunMostScouts() { return true; }
#endif

// Runs a whole block side by side (see RunSideBySide).
template <unsigned kScouts>
inline bool RunBlock(LiteralChain& lead, LiteralChain (&scouts)[kScouts], BlockScratch<kScouts>& scratch,
                     unsigned& k) {
#if defined(QL_DCL_X86_LOOP)
  if constexpr (kScouts == 2) return RunBlockBmi(lead, scouts, scratch, k);
#endif
  return RunSideBySide(lead, scouts, scratch, k);
}

inline unsigned CountTrailingZeros(uint64_t value) {
#if defined(__GNUC__)
  return static_cast<unsigned>(__builtin_ctzll(value));
#else
  unsigned zeros = 0;
  while ((value & 1) == 0) {
    value >>= 1;
    ++zeros;
  }
  return zeros;
#endif
}

// Bit t set where token t of a block (t < kAheadTokens) has its flag set. No branch
// depends on the flags, so where the first copy lies costs no misprediction.
inline uint64_t FlagMask(const uint8_t* flags) {
  static_assert(kFlagBytes == 64, "one bit per token of a block");
  uint64_t mask = 0;
#if defined(QL_DCL_SSE2)
  // Sixteen flags at a time: bit 0 of each byte, shifted up to the bit movemask takes.
  for (unsigned at = 0; at < kFlagBytes; at += 16) {
    const __m128i bytes = _mm_slli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(flags + at)), 7);
    mask |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(bytes))) << at;
  }
#else
  // Eight flags at a time: the multiplication gathers bit 0 of each of eight bytes into
  // the top byte.
  for (unsigned at = 0; at < kFlagBytes; at += 8) {
    const uint64_t bytes = LoadLittleEndian64(flags + at) & 0x0101010101010101u;
    mask |= ((bytes * 0x0102040810204080u) >> 56) << at;
  }
#endif
  return kAheadTokens == 64 ? mask : mask & ((uint64_t{1} << (kAheadTokens % 64)) - 1);
}

// How many of a scout's first tokens are searched for the meeting point at once.
constexpr unsigned kMeetWindow = 16;
static_assert(kMeetWindow <= kAheadTokens && (kMeetWindow - 1) * kMaxLiteralTokenBits <= 255,
              "where the window's tokens start fits a byte");

#if defined(QL_DCL_SSE2)
// The first of the scout's first kMeetWindow tokens that starts `distance` bits after the
// scout's start, or kMeetWindow if none does. Without a branch per token: where the
// meeting falls varies by a literal or two from block to block, and a loop that stepped
// there would mispredict its exit almost every time. The starts are prefix sums of the
// token lengths in bytes; they rise strictly, so at most one can match.
inline unsigned FindMeet(const uint16_t* slots, ptrdiff_t distance) {
  if (distance < 0 || distance > 255) return kMeetWindow;
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  const __m128i low = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(slots)), lowBytes);
  const __m128i high = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(slots + 8)), lowBytes);
  __m128i starts = _mm_slli_si128(_mm_packus_epi16(low, high), 1);
  starts = _mm_add_epi8(starts, _mm_slli_si128(starts, 1));
  starts = _mm_add_epi8(starts, _mm_slli_si128(starts, 2));
  starts = _mm_add_epi8(starts, _mm_slli_si128(starts, 4));
  starts = _mm_add_epi8(starts, _mm_slli_si128(starts, 8));
  const __m128i matches = _mm_cmpeq_epi8(starts, _mm_set1_epi8(static_cast<char>(distance)));
  const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(matches));
  return mask == 0 ? kMeetWindow : CountTrailingZeros(mask);
}

// Writes the literals of kHandOverTokens slots (their high bytes) to `out`.
inline void HandOverLiterals(uint8_t* out, const uint16_t* slots) {
  for (unsigned at = 0; at < kHandOverTokens; at += 16) {
    const __m128i low = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(slots + at)), 8);
    const __m128i high = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(slots + at + 8)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(low, high));
  }
}
#else
inline unsigned FindMeet(const uint16_t* slots, ptrdiff_t distance) {
  ptrdiff_t start = 0;
  for (unsigned t = 0; t < kMeetWindow; ++t) {
    if (start == distance) return t;
    start += SlotTokenBits(slots[t]);
  }
  return kMeetWindow;
}

inline void HandOverLiterals(uint8_t* out, const uint16_t* slots) {
  for (unsigned t = 0; t < kHandOverTokens; ++t) out[t] = static_cast<uint8_t>(slots[t] >> 8);
}
#endif

enum class Meeting {
  kTakenOver,  // the chain went on as the scout
  kMissed,     // it never stood where the scout stood: it goes on alone
  kRunEnded,   // it stands at a copy
};

// Walks `chain` on until it stands where `scout` stood before one of its tokens, if it
// gets there within kAheadTokens literals; then takes the scout's literals from there up
// to its first copy flag, and goes on as the scout if there is none.
inline Meeting MeetScout(LiteralChain& chain, const LiteralChain& scout, const ScoutRecord& record,
                         const uint8_t* base, uint8_t*& out) {
  ptrdiff_t chainAt = chain.Position(base);
  ptrdiff_t scoutAt = record.start;  // where the scout stood before its token `meet`
  // Where `ahead` was right, the chain ended within the scout's first few tokens.
  unsigned meet = FindMeet(record.slots, chainAt - scoutAt);
  if (meet != kMeetWindow) {
    scoutAt = chainAt;
  } else {
    meet = 0;
    for (unsigned walked = 0;; ++walked) {
      // Step the scout's places on to the chain's: a chain that ended well past the
      // scout's start meets it all the same.
      while (scoutAt < chainAt && meet < kAheadTokens) scoutAt += SlotTokenBits(record.slots[meet++]);
      if (scoutAt == chainAt) break;
      if (scoutAt < chainAt || walked == kAheadTokens) return Meeting::kMissed;
      chain.Refill();
      *out++ = chain.Take();
      if (chain.AtCopy()) return Meeting::kRunEnded;
      chainAt = chain.Position(base);
    }
  }
  // In step from `meet` on: take the scout's literals up to its first copy flag.
  const uint64_t flagged = meet < kAheadTokens ? FlagMask(record.flags) >> meet : 0;
  const unsigned end = flagged == 0 ? kAheadTokens : meet + CountTrailingZeros(flagged);
  HandOverLiterals(out, record.slots + meet);
  out += end - meet;
  if (end != kAheadTokens) {
    // Stopped at a copy: its position follows from the lengths of the tokens taken.
    for (unsigned t = meet; t < end; ++t) scoutAt += SlotTokenBits(record.slots[t]);
    chain = LiteralChain::At(base, scoutAt);
    return Meeting::kRunEnded;
  }
  chain = scout;
  return chain.AtCopy() ? Meeting::kRunEnded : Meeting::kTakenOver;
}

// Decodes blocks of a literal run for as long as there is room for a whole block below
// `stop` and input for as many literal tokens before `end` (kBlockTokens each), stopping
// before the first copy. Needs at least one literal token's worth of bits buffered;
// leaves at least as many. `scratch` is the stream's working memory for blocks.
template <unsigned kScouts>
QL_DCL_NOINLINE void DecodeLiteralBlocks(Cursor& c, const uint8_t*& next, const uint8_t* stop, const uint8_t* end,
                                         ptrdiff_t& ahead, BlockScratch<kScouts>& scratch) {
  static_assert(kBlockReadsWithinBudget<kScouts>, "a block may read further than the input budget of its tokens");
  uint8_t* out = c.out;
  LiteralChain lead = LiteralChain::From(c.bits, c.count, next);
  bool going = true;
  while (going && static_cast<size_t>(stop - out) >= kBlockTokens<kScouts> &&
         LiteralBudget(lead.next, end) >= kBlockTokens<kScouts>) {
    // Positions are bit offsets from `base`; the lead's first token starts before it.
    const uint8_t* const base = lead.next;
    const ptrdiff_t leadStart = lead.Position(base);
    LiteralChain scouts[kScouts];
    for (unsigned i = 0; i < kScouts; ++i) {
      scratch.scouts[i].start = leadStart + static_cast<ptrdiff_t>(i + 1) * ahead;
      scouts[i] = LiteralChain::At(base, scratch.scouts[i].start);
    }
    unsigned k = 0;
    const bool whole = RunBlock(lead, scouts, scratch, k);
    std::memcpy(out, scratch.leadLiterals, kAheadTokens);
    out += k;
    if (!whole) break;
    ahead = ScoutDistance(lead.Position(base) - leadStart, kAheadTokens);
    for (unsigned i = 0; i < kScouts; ++i) {
      const Meeting meeting = MeetScout(lead, scouts[i], scratch.scouts[i], base, out);
      if (meeting == Meeting::kRunEnded) going = false;
      if (meeting != Meeting::kTakenOver) break;
    }
  }
  lead.StoreIn(c, next);
  c.out = out;
}

// Blocks pay only for runs that reach well past the lead's share. In data whose runs are
// all short (text, most binary data) starting them costs more than it brings: the scouts'
// work is lost and the lead, sharing the processor with them, is slower than a chain on
// its own. So the stream keeps a credit: a run that took blocks and ended within two
// shares costs a point, one that went further earns kLongRunCredit, and with no credit
// runs are decoded alone until one of them turns out long enough to have paid, which then
// goes on in blocks.
constexpr unsigned kLongRunCredit = 2;
constexpr unsigned kMostCredit = 8;
constexpr size_t kPayingRunLiterals = kWarmupTokens + 2 * kAheadTokens;

// What the literal-run decoder keeps from run to run of a stream.
template <unsigned kScouts>
struct LiteralRunState {
  BlockScratch<kScouts> scratch{};
  unsigned blockCredit = kLongRunCredit;
};

// Decodes a run of coded literals as DecodeLiteralRun does, in blocks of 1 + kScouts
// chains where the run is long enough to pay for them. `ahead` carries the scout distance
// from a run that filled a whole block (kBlockLiterals) to the next run, and is 0 after
// any shorter run: a run that follows a long one goes straight to blocks, since in data
// with long runs the next one is likely long too; otherwise the first kWarmupTokens
// literals are decoded alone, which both sizes `ahead` and spares a short run the start
// of a block. (In binary data, runs of half a block or so, each followed by a short one,
// are common: the threshold is a whole block so that those short runs keep their
// warm-up.)
// The run stays below `stop`, which must leave room for one literal at least, and within
// the caller's token budget `tokens` (at least 1), or within LiteralBudget from where it
// stands where that allows more and the blocks need it: that is counted again block by
// block, so that only a run's last stretch before the end of the input piece goes without
// blocks. Returns the number of literals written.
template <unsigned kScouts>
inline size_t DecodeLongLiteralRun(Cursor& c, const uint8_t*& next, const uint8_t* stop, const uint8_t* end,
                                   size_t tokens, ptrdiff_t& ahead, LiteralRunState<kScouts>& state) {
  constexpr size_t kEnough = kWarmupTokens + kBlockTokens<kScouts>;
  const size_t budget = tokens >= kEnough ? tokens : std::max(tokens, LiteralBudget(next, end));
  const size_t limit = std::min(static_cast<size_t>(stop - c.out), budget);
  if (limit < kEnough) return DecodeLiteralRun(c, next, limit);
  uint8_t* const first = c.out;
  if (state.blockCredit == 0) {
    // Alone, but only as far as a run that blocks would have paid for: one that goes on
    // past that earns its credit back and has the rest in blocks.
    static_assert(kPayingRunLiterals + kWarmupTokens <= kEnough, "the warm-up must still be within `limit`");
    const size_t alone = DecodeLiteralRun(c, next, kPayingRunLiterals);
    if (alone < kPayingRunLiterals) return alone;
    state.blockCredit = kLongRunCredit;
    if ((c.bits & 1) != 0) return alone;
  }
  if (ahead == 0) {
    const uint8_t* const warmupBase = next;
    const ptrdiff_t warmupStart = BitPosition(next, c.count, warmupBase);
    DecodeLiteralRun(c, next, kWarmupTokens);
    if ((c.bits & 1) != 0) return static_cast<size_t>(c.out - first);
    const ptrdiff_t warmupBits = BitPosition(next, c.count, warmupBase) - warmupStart;
    ahead = ScoutDistance(warmupBits, kWarmupTokens);
  }
  DecodeLiteralBlocks<kScouts>(c, next, stop, end, ahead, state.scratch);
  if ((c.bits & 1) == 0) {
    const size_t rest = std::min(static_cast<size_t>(stop - c.out), LiteralBudget(next, end));
    if (rest != 0) DecodeLiteralRun(c, next, rest);
  }
  const size_t written = static_cast<size_t>(c.out - first);
  if (written >= kPayingRunLiterals) {
    state.blockCredit = std::min(state.blockCredit + kLongRunCredit, kMostCredit);
  } else {
    --state.blockCredit;
  }
  if (written < kBlockLiterals<kScouts>) ahead = 0;
  return written;
}

// Decodes tokens without per-field checks for as long as that is safe: while the input
// piece holds enough bytes for every refill, and the output stays below the flush point
// and at least one longest copy away from the declared size. Returns false when decoding
// stopped (context.status says why). Long runs of coded literals go in blocks with
// kScouts scouts.
template <bool kCodedLiterals, unsigned kScouts>
bool DecodeUnchecked(BitInput& in, OutputWindow& out, TokenContext& context, LiteralRunState<kScouts>& runs) {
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
  const unsigned dictionaryBits = context.dictionaryBits;
  Cursor c{in.bits, in.count, start};
  ptrdiff_t ahead = 0;  // see DecodeLongLiteralRun
  bool going = true;
  // Every token starts below `stop`, so even a longest copy stays inside the buffer and
  // the declared size.
  while (going && c.out < stop && end - next >= 16) {
    size_t tokens = TokenBudget(next, end);
    do {
      // Refill before the flag is read: a token may leave the buffer empty, and the bits
      // above it are the next input bits only after an eight-byte refill.
      if (c.count < kMaxTokenBits) BitInput::RefillFast(c.bits, c.count, next);
      if (kCodedLiterals && (c.bits & 1) == 0) {
        const size_t written = DecodeLongLiteralRun<kScouts>(c, next, stop, end, tokens, ahead, runs);
        // A run that went past `tokens` did so on its own budget: count again from where
        // it stopped.
        if (written < tokens) {
          tokens -= written;
        } else {
          tokens = TokenBudget(next, end);
        }
        continue;
      }
      going = DecodeToken<kCodedLiterals, false>(c, bufferStart, dictionaryBits, context);
      --tokens;
    } while (going && tokens != 0 && c.out < stop);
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
  const bool going = DecodeToken<kCodedLiterals, true>(c, out.buffer, context.dictionaryBits, context);
  in.bits = c.bits;
  in.count = c.count;
  out.position = c.out;
  // Running dry is a read error when the source said so.
  if (!going && context.status == ExplodeStatus::kInputEnded && in.readFailed) context.status = ExplodeStatus::kReadFailed;
  return going;
}

template <bool kCodedLiterals, unsigned kScouts>
QL_DCL_NOINLINE ExplodeStatus DecodeTokens(BitInput& in, OutputWindow& out, TokenContext& context) {
  // Set up once per stream rather than once per literal run: zeroing the records' spare
  // slots for every run that starts blocks was a cost of its own.
  LiteralRunState<kScouts> runs;
  for (;;) {
    if (out.position >= out.buffer + kFlushAt && !out.Flush()) return ExplodeStatus::kWriteFailed;
    if (in.HasEightBytes() && !DecodeUnchecked<kCodedLiterals, kScouts>(in, out, context, runs)) {
      return context.status;
    }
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
  ExplodeStatus status = literalMode == 0        ? DecodeTokens<false, 1>(in, out, context)
                         : CanRunMostScouts() ? DecodeTokens<true, kMostScouts>(in, out, context)
                                              : DecodeTokens<true, 1>(in, out, context);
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
