// DCL Implode compressor: input window, match finding, the two parsers and bit output.
//
// Positions: every byte of input has a 32-bit position number; the match tables hold
// position numbers (the pair table only their low 16 bits, see NearestPair) and a
// distance is a difference of two (wrapping arithmetic, so inputs past 4 GiB work the
// same). Each run starts its numbers 8192 past where the last one
// ended, so whatever the tables still hold from an earlier stream (or their initial
// zeros) lies beyond any window and is never used: the tables need no clearing per run.
// Every candidate is still checked against the bytes really in the window before use, so
// even a stale number that wrapped round into reach can only give a true match.
#include "dcl_implode/dcl_implode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "dcl_implode/dcl_codes.h"
#include "dcl_implode/dcl_token_writer.h"

namespace ql::dcl {
namespace {

constexpr size_t kHistory = 4096;           // the largest window, kept behind each block
constexpr size_t kBlock = 32768;            // bytes parsed at a time
constexpr size_t kLookahead = 2;            // bytes behind a block for the last positions' hashes
constexpr size_t kCapacity = kHistory + kBlock + kLookahead;
constexpr uint32_t kRunGap = 8192;          // position numbers skipped between runs
constexpr unsigned kHashBits = 14;
constexpr size_t kChainSlots = kHistory;    // previous-position ring, one slot per window byte
constexpr unsigned kBestCandidates = 12;    // steps per position along the chain of four bytes at the best level,
constexpr unsigned kBestLongCandidates = 32;  // and along the chain of eight
constexpr unsigned kFastCandidates = 40;    // chain steps per position at the fast level
constexpr unsigned kFastGoodEnough = kMaxCopyLength;  // a fast-level match this long ends the search
constexpr unsigned kFastLazyBelow = 5;      // a shorter fast-level match is weighed against the next one,
constexpr unsigned kFastNearHold = 64;      // and so is one of kFastLazyBelow from farther than this
constexpr uint32_t kInfinite = UINT32_MAX;

// The first min(4, `left`) bytes at `p` as a little-endian number; four bytes are one load.
uint32_t Word(const uint8_t* p, size_t left) {
  if (left >= 4) return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  uint32_t word = 0;
  for (size_t i = 0; i < left; ++i) word |= uint32_t{p[i]} << (8 * i);
  return word;
}

// Hashes of the first three and of all four bytes of a word, and its first pair.
uint32_t Hash3(uint32_t word) { return ((word & 0xFFFFFFu) * 2654435761u) >> (32 - kHashBits); }
uint32_t Hash4(uint32_t word) { return (word * 2654435761u) >> (32 - kHashBits); }
uint32_t Pair(uint32_t word) { return word & 0xFFFFu; }

// Eight bytes as a little-endian number (compilers make this one load).
uint64_t Load64(const uint8_t* p) {
  return uint64_t{p[0]} | (uint64_t{p[1]} << 8) | (uint64_t{p[2]} << 16) | (uint64_t{p[3]} << 24) |
         (uint64_t{p[4]} << 32) | (uint64_t{p[5]} << 40) | (uint64_t{p[6]} << 48) | (uint64_t{p[7]} << 56);
}

// A hash of eight bytes loaded as one number, for the chains of eight.
uint32_t Hash8(uint64_t bytes) { return static_cast<uint32_t>((bytes * 0x9E3779B97F4A7C15u) >> (64 - kHashBits)); }

// The number of zero bytes below the lowest set bit of `value` (not 0), without a branch
// (where two words first differ is different each time): below that bit, `below` has
// every bit set, so bit 7 of each whole byte it spans, and never bit 7 of the byte that
// holds the bit; the sum of those bits, one per byte, is the count.
unsigned LowZeroBytes(uint64_t value) {
  const uint64_t below = (value & (0 - value)) - 1;
  return static_cast<unsigned>((((below >> 7) & 0x0101010101010101u) * 0x0101010101010101u) >> 56);
}

// How many bytes from `a` and `b` agree, up to `limit`: eight at a time, and in the first
// eight that differ, the lowest differing byte of their difference (the bytes are loaded
// little-endian, so it is the first in memory). Kept out of line: inlined into the chain
// walks, it made the fast level about 4 % slower on text.
[[gnu::noinline]] unsigned MatchLength(const uint8_t* a, const uint8_t* b, unsigned limit) {
  unsigned length = 0;
  while (length + 8 <= limit) {
    const uint64_t difference = Load64(a + length) ^ Load64(b + length);
    if (difference != 0) return length + LowZeroBytes(difference);
    length += 8;
  }
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

// The codes of a range of values whose code ends in `lowBits` plain bits (a length's extra
// bits, a distance's low bits): `first` is the code of the range's first value, whose
// plain bits are 0, and the i-th value's code has i there.
template <typename Count>
void FillRange(TokenCode* codes, Count* counts, TokenCode first, unsigned lowBits, size_t size) {
  const unsigned shift = first.count - lowBits;
  for (size_t i = 0; i < size; ++i) {
    codes[i] = TokenCode{first.bits | (static_cast<uint32_t>(i) << shift), first.count};
    counts[i] = static_cast<Count>(first.count);
  }
}

// Every token part for one choice of options, as stream bits (for writing) and as bit
// counts (for the parsers' arithmetic, kept apart in small arrays so the shortest-path
// loop reads little memory). Built range by range, not value by value: every stream
// builds its own, and ql_pack tries six choices on each small file.
struct CodeTable {
  std::array<TokenCode, 256> literalCode{};
  std::array<TokenCode, kMaxCopyLength + 1> lengthCode{};  // flag, length code, extra bits
  std::array<TokenCode, kHistory + 1> distanceCode{};      // for lengths 3 and more
  std::array<TokenCode, 257> shortDistanceCode{};          // for length 2
  std::array<uint16_t, 256> literal{};
  std::array<uint16_t, kMaxCopyLength + 1> length{};
  std::array<uint8_t, kHistory + 1> distance{};
  std::array<uint8_t, 257> shortDistance{};

  explicit CodeTable(const ImplodeOptions& options) {
    for (unsigned value = 0; value < 256; ++value) {
      literalCode[value] = LiteralCode(options.codedLiterals, static_cast<uint8_t>(value));
      literal[value] = static_cast<uint16_t>(literalCode[value].count);
    }
    for (size_t symbol = 0; symbol < kLengthBase.size(); ++symbol) {
      const unsigned base = kLengthBase[symbol];
      const size_t size = std::min<size_t>(size_t{1} << kLengthExtraBits[symbol], kMaxCopyLength + 1 - base);
      FillRange(&lengthCode[base], &length[base], CopyLengthCode(base), kLengthExtraBits[symbol], size);
    }
    FillDistances(3, options.dictionaryBits, distanceCode.data(), distance.data());
    FillDistances(2, options.dictionaryBits, shortDistanceCode.data(), shortDistance.data());
  }

 private:
  // Distances 1..MaxDistance: each of the 64 high parts covers a range of low parts.
  static void FillDistances(unsigned copyLength, unsigned dictionaryBits, TokenCode* codes, uint8_t* counts) {
    const unsigned lowBits = DistanceLowBits(copyLength, dictionaryBits);
    for (unsigned first = 1; first <= MaxDistance(copyLength, dictionaryBits); first += 1u << lowBits) {
      FillRange(codes + first, counts + first, CopyDistanceCode(copyLength, first, dictionaryBits), lowBits, size_t{1} << lowBits);
    }
  }
};

struct Match {
  uint16_t length = 0;
  uint16_t distance = 0;
};

// The input window: the last kHistory bytes before the parse position, the block being
// parsed and its look-ahead, topped up from the source as the parse moves on.
class Window {
 public:
  // `bytes` holds kCapacity bytes; window byte 0 gets position number `base`.
  Window(uint8_t* bytes, ByteSource& source, uint32_t base) : bytes_(bytes), source_(source), base_(base) {}

  // Tops the window up; false on a read error.
  bool Fill() {
    while (filled_ < kCapacity && !ended_) {
      if (pieceLeft_ == 0) {
        if (!source_.Next(piece_, pieceLeft_)) {
          failed_ = true;
          return false;
        }
        if (pieceLeft_ == 0) {
          ended_ = true;
          break;
        }
      }
      const size_t take = std::min(pieceLeft_, kCapacity - filled_);
      std::memcpy(bytes_ + filled_, piece_, take);
      piece_ += take;
      pieceLeft_ -= take;
      filled_ += take;
      read_ += take;
    }
    return true;
  }

  // Keeps the last kHistory bytes before `position` and drops the rest; gives how many
  // bytes went, by which every window index moves down.
  size_t Slide(size_t position) {
    if (position <= kHistory) return 0;
    const size_t drop = position - kHistory;
    std::memmove(bytes_, bytes_ + drop, filled_ - drop);
    filled_ -= drop;
    base_ += static_cast<uint32_t>(drop);
    return drop;
  }

  const uint8_t* bytes() const { return bytes_; }
  size_t filled() const { return filled_; }
  bool ended() const { return ended_; }
  bool failed() const { return failed_; }
  uint64_t read() const { return read_; }
  uint32_t PositionOf(size_t index) const { return base_ + static_cast<uint32_t>(index); }

 private:
  uint8_t* bytes_;
  ByteSource& source_;
  uint32_t base_;            // position number of bytes_[0]
  size_t filled_ = 0;        // bytes in the window
  const uint8_t* piece_ = nullptr;  // what the source gave and the window has not taken
  size_t pieceLeft_ = 0;
  uint64_t read_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

// The match finder's tables, kept from run to run (see the top of the file).
struct MatchTables {
  std::vector<uint32_t> head4 = std::vector<uint32_t>(size_t{1} << kHashBits, 0);  // newest position per hash of four bytes
  std::vector<uint32_t> chain = std::vector<uint32_t>(kChainSlots, 0);  // next older position with the same hash of four, by position mod the ring
  std::vector<uint32_t> head8;   // the same for hashes of eight bytes: only the best level
  std::vector<uint32_t> chain8;  // keeps these, made on its first run (see Imploder::Impl)
  std::vector<uint32_t> head3 = std::vector<uint32_t>(size_t{1} << kHashBits, 0);  // newest position per hash of three bytes
  std::vector<uint16_t> head2 = std::vector<uint16_t>(size_t{1} << 16, 0);  // low 16 bits of the newest position per pair of bytes

  void MakeLongChains() {
    head8.resize(size_t{1} << kHashBits);
    chain8.resize(kChainSlots);
  }
};

// Limits of one search: steps along each chain, and the length that ends it early.
struct SearchLimits {
  unsigned candidates;      // along the chain of four bytes
  unsigned longCandidates;  // along the chain of eight bytes, where it is searched
  unsigned goodEnough;
};
constexpr SearchLimits kBestSearch{kBestCandidates, kBestLongCandidates, Imploder::kBestTakeWhole};
constexpr SearchLimits kFastSearch{kFastCandidates, 0, kFastGoodEnough};

// Earlier occurrences of the bytes at a window index: hash chains over four bytes for
// matches of four and more, the newest position of each hash of three bytes for the
// nearest match of three, and the newest position of each byte pair for copies of two.
// Chains over three bytes would be longer for the same matches: in text and code most
// three-byte strings recur often, most four-byte ones far less. On request, a second set
// of chains over eight bytes finds the long matches: in a tar of C headers or in game
// data the chain of four is crowded with short matches ("#define " before another name,
// a record field before other values) that a walk for the long ones would have to step
// over one by one.
class MatchFinder {
 public:
  MatchFinder(const Window& window, MatchTables& tables, unsigned dictionaryBits)
      : window_(window), tables_(tables), reach_(MaxDistance(3, dictionaryBits)), pairReach_(MaxDistance(2, dictionaryBits)) {}

  // Every position of a run must go in, for NearestPair's sake; kLong: into the chains of
  // eight too. A run uses them throughout or not at all.
  template <bool kLong>
  void Insert(size_t index) {
    const uint32_t position = window_.PositionOf(index);
    const size_t left = window_.filled() - index;
    const uint8_t* here = window_.bytes() + index;
    const uint32_t word = Word(here, left);
    if (left >= 2) tables_.head2[Pair(word)] = static_cast<uint16_t>(position);
    if (left >= 3) tables_.head3[Hash3(word)] = position;
    if (left >= 4) Link(tables_.head4.data(), tables_.chain.data(), Hash4(word), position);
    if (kLong && left >= 8) Link(tables_.head8.data(), tables_.chain8.data(), Hash8(Load64(here)), position);
  }

  // Inserts from..to-1 as Insert does, the positions with eight bytes behind them in one
  // tight loop (both levels put every position a copy covers in).
  template <bool kLong>
  void InsertRange(size_t from, size_t to) {
    const uint8_t* bytes = window_.bytes();
    const size_t whole = std::min(to, window_.filled() - std::min<size_t>(window_.filled(), 7));
    uint16_t* head2 = tables_.head2.data();
    uint32_t* head3 = tables_.head3.data();
    uint32_t* head4 = tables_.head4.data();
    uint32_t* chain = tables_.chain.data();
    uint32_t position = window_.PositionOf(from);
    size_t index = from;
    for (; index < whole; ++index, ++position) {
      const uint32_t word = Word(bytes + index, 4);
      head2[Pair(word)] = static_cast<uint16_t>(position);
      head3[Hash3(word)] = position;
      Link(head4, chain, Hash4(word), position);
      if (kLong) Link(tables_.head8.data(), tables_.chain8.data(), Hash8(Load64(bytes + index)), position);
    }
    for (; index < to; ++index) Insert<kLong>(index);
  }

  // Stores the matches at `index` (not yet inserted) of growing length (at least 3, at
  // most `limit`) with the nearest distance for each; returns the count. They come from
  // the nearest match of three, then the chain of four up to the nearest match of eight
  // and more (any match of four to seven bytes lies nearer), then the chain of eight on
  // from there. Every match of eight is also one of four, so without chains of eight, the
  // chain of four goes on over the whole window.
  template <bool kLong>
  size_t FindMatches(size_t index, unsigned limit, SearchLimits limits, Match* found) const {
    if (limit < 3) return 0;
    Search search{window_.bytes() + index, window_.PositionOf(index), limit, limits.goodEnough, 2, 0, found};
    // Reach: the window, and never before the first byte kept (the run's first at its start).
    const uint32_t reach = static_cast<uint32_t>(std::min(reach_, index));
    // The newest position with this hash of three is the nearest match of three, unless
    // another three bytes with the same hash came later; then the chain below still
    // gives the nearest match of three that its matches of four and more start with.
    const uint8_t* here = search.here;
    const uint32_t word = Word(here, limit);
    const uint32_t nearest = search.position - tables_.head3[Hash3(word)];
    if (nearest != 0 && nearest <= reach) {
      // One compare of three bytes, not three (which branch apart): `there` lies at
      // least one byte before `here`, so its fourth byte is in the window too.
      if (((Word(here - nearest, 4) ^ word) & 0xFFFFFFu) == 0) {
        found[search.count++] = Match{3, static_cast<uint16_t>(nearest)};
        search.best = 3;
      }
    }
    if (limit < 4) return search.count;
    if (!kLong || limit < 8) {
      Walk(tables_.chain.data(), tables_.head4[Hash4(word)], limits.candidates, reach + 1, search);
      return search.count;
    }
    const LongStart start = NearestLong(search, reach, limits.longCandidates);
    if (!Walk(tables_.chain.data(), tables_.head4[Hash4(word)], limits.candidates, start.distance, search) &&
        start.distance <= reach) {
      Walk(tables_.chain8.data(), start.candidate, start.steps, reach + 1, search);
    }
    return search.count;
  }

  // The nearest copy of length 2 at `index` (distance 0 when there is none). The table
  // keeps 16 bits of each position: more than the pairs' reach of 256, and since every
  // position of a run goes in, an entry that does not name an occurrence of its pair in
  // the last 256 bytes of this run names no pair there at all, and fails the check.
  unsigned NearestPair(size_t index) const {
    if (index + 1 >= window_.filled()) return 0;
    const uint8_t* here = window_.bytes() + index;
    const uint32_t distance = static_cast<uint16_t>(window_.PositionOf(index) - tables_.head2[Pair(Word(here, 2))]);
    const size_t reach = std::min(pairReach_, index);
    // Without a branch, which would go either way at random: a distance out of reach
    // (or 0) looks at `here` itself, and fails anyway.
    const bool inReach = size_t{distance} - 1 < reach;
    const uint8_t* there = here - (inReach ? distance : 0);
    return (inReach & (Pair(Word(there, 2) ^ Word(here, 2)) == 0)) ? distance : 0;
  }

  const uint8_t* bytes() const { return window_.bytes(); }

 private:
  // One search's input and what it has found so far.
  struct Search {
    const uint8_t* here;
    uint32_t position;
    unsigned limit;
    unsigned goodEnough;
    unsigned best;  // the longest length found
    size_t count;   // matches in `found`
    Match* found;
  };

  // The nearest position whose eight bytes agree with the search's (distance past the
  // reach when there is none), and the steps left after it.
  struct LongStart {
    uint32_t candidate = 0;
    uint32_t distance;
    unsigned steps;
  };
  LongStart NearestLong(const Search& search, uint32_t reach, unsigned steps) const {
    const uint64_t eight = Load64(search.here);
    uint32_t candidate = tables_.head8[Hash8(eight)];
    for (uint32_t last = 0; steps != 0; --steps) {
      const uint32_t distance = search.position - candidate;
      if (distance <= last || distance > reach) break;
      if (Load64(search.here - distance) == eight) return LongStart{candidate, distance, steps};
      last = distance;
      candidate = tables_.chain8[candidate % kChainSlots];
    }
    return LongStart{0, reach + 1, 0};
  }

  // Makes `position` the newest of its chain.
  static void Link(uint32_t* heads, uint32_t* chain, uint32_t hash, uint32_t position) {
    chain[position % kChainSlots] = heads[hash];
    heads[hash] = position;
  }

  // Follows `chain` from `candidate` for up to `steps` positions nearer than `before`,
  // adding every match longer than the longest so far; true when the search is over (a
  // match as long as it needs).
  static bool Walk(const uint32_t* chain, uint32_t candidate, unsigned steps, uint32_t before, Search& search) {
    const uint8_t* here = search.here;
    uint32_t lastDistance = 0;
    for (; steps != 0; --steps) {
      const uint32_t distance = search.position - candidate;
      // Distances grow along a chain; a smaller one means the ring slot was reused.
      if (distance <= lastDistance || distance >= before) return false;
      lastDistance = distance;
      const uint8_t* there = here - distance;
      const unsigned best = search.best;
      // A longer match agrees in the four bytes up to `best` too: one load rejects most.
      if (best >= 3 ? Word(there + best - 3, 4) == Word(here + best - 3, 4) : there[best] == here[best]) {
        const unsigned length = MatchLength(here, there, search.limit);
        if (length > best) {
          search.best = length;
          search.found[search.count++] = Match{static_cast<uint16_t>(length), static_cast<uint16_t>(distance)};
          if (length >= search.goodEnough || length == search.limit) return true;
        }
      }
      candidate = chain[candidate % kChainSlots];
    }
    return false;
  }

  const Window& window_;
  MatchTables& tables_;
  size_t reach_;      // farthest distance of a copy of three bytes or more
  size_t pairReach_;  // farthest distance of a copy of two
};

// Tokens to stream bytes: the run's codes, one bit writer, and the sink, which gets the
// stream in pieces of about kOutputChunk bytes and nothing past the caller's limit.
class Encoder {
 public:
  Encoder(const ImplodeOptions& options, ByteSink& sink, uint64_t limit) : codes_(options), sink_(sink), limit_(limit) {
    writer_.PutHeader(options.codedLiterals, options.dictionaryBits);
  }

  const CodeTable& codes() const { return codes_; }
  void Literal(uint8_t value) { Put(codes_.literalCode[value]); }
  // A copy's two parts go out as one code: together they take at most 30 bits.
  void Copy(unsigned length, unsigned distance) {
    const TokenCode lengthPart = codes_.lengthCode[length];
    const TokenCode distancePart = length == 2 ? codes_.shortDistanceCode[distance] : codes_.distanceCode[distance];
    Put(TokenCode{lengthPart.bits | (distancePart.bits << lengthPart.count), lengthPart.count + distancePart.count});
  }
  // The end code, the last byte's padding, and what is still buffered to the sink.
  void Finish() {
    writer_.Put(EndCode());
    writer_.PadToByte();
    Flush();
  }
  bool stopped() const { return writeFailed_ || overLimit_; }
  bool writeFailed() const { return writeFailed_; }
  bool overLimit() const { return overLimit_; }
  uint64_t written() const { return written_; }

 private:
  void Put(TokenCode code) {
    writer_.Put(code);
    if (writer_.size() >= Imploder::kOutputChunk) Flush();
  }

  void Flush() {
    const size_t size = writer_.size();
    if (size == 0 || stopped()) {
      writer_.Clear();
      return;
    }
    if (size > limit_ - std::min(limit_, written_)) {
      overLimit_ = true;
    } else if (!sink_.Write(writer_.data(), size)) {
      writeFailed_ = true;
    } else {
      written_ += size;
    }
    writer_.Clear();
  }

  CodeTable codes_;
  BitWriter writer_;
  ByteSink& sink_;
  uint64_t limit_;
  uint64_t written_ = 0;  // stream bytes the sink took
  bool writeFailed_ = false;
  bool overLimit_ = false;
};

constexpr size_t kCostAhead = 2 * kMaxCopyLength;  // path costs set at a time past the parse position

// The best level's working arrays (cost and step: one entry per window index), made on
// its first run and kept from run to run: every run sets what it reads.
struct PathTables {
  std::vector<uint32_t> cost;  // bits of the cheapest known path to each position
  std::vector<Match> step;     // the last token of that path: length 1 = literal
  std::vector<Match> tokens;   // a path in reverse while it is written

  void Make() {
    cost.resize(kCapacity + kCostAhead + 1);
    step.resize(kCapacity + 1);
  }
};

// Shortest path over positions begin..end: cost[j] is the fewest bits that write the
// bytes begin..begin+j-1, and each position's literal and matches are edges forward.
// Since every code is fixed, these bit counts are exact, so the path found is the
// smallest stream these candidates allow. Format notes:
//   - For each length the nearest distance that reaches it is the cheapest, because
//     distance code lengths never fall as the distance grows; FindMatches returns exactly
//     these (nearest first, each later one longer), so every length up to the longest
//     match is tried with its own nearest distance.
//   - A length-2 copy has its own distance code (two low bits, reach 256): the nearest
//     earlier pair is its cheapest.
//   - A match of kBestTakeWhole or more ends the segment: the path to its start is
//     written, the match follows whole, and a new segment starts behind it.
class BestParser {
 public:
  BestParser(MatchFinder& finder, Encoder& encoder, PathTables& path)
      : finder_(finder), encoder_(encoder), costs_(encoder.codes()), path_(path) {}

  void Parse(size_t begin, size_t end) {
    const uint8_t* bytes = finder_.bytes();
    size_t segment = begin;  // where the current segment's costs start
    StartSegment();
    size_t index = begin;
    while (index < end) {
      const size_t j = index - segment;
      const uint32_t here = path_.cost[j];
      const unsigned limit = static_cast<unsigned>(std::min<size_t>(kMaxCopyLength, end - index));
      const size_t count = finder_.FindMatches<true>(index, limit, kBestSearch, found_.data());
      const unsigned pairDistance = limit >= 2 ? finder_.NearestPair(index) : 0;
      finder_.Insert<true>(index);
      if (reach_ < j + kMaxCopyLength) {
        // Far more than one position needs at a time, so that this is seldom done.
        std::fill(path_.cost.data() + reach_ + 1, path_.cost.data() + j + kCostAhead + 1, kInfinite);
        reach_ = j + kCostAhead;
      }
      Relax(j + 1, here + costs_.literal[bytes[index]], Match{1, 0});
      if (count != 0 && found_[count - 1].length >= Imploder::kBestTakeWhole) {
        const Match whole = found_[count - 1];
        EmitPath(segment, index);
        encoder_.Copy(whole.length, whole.distance);
        finder_.InsertRange<true>(index + 1, index + whole.length);
        index += whole.length;
        segment = index;
        StartSegment();
        continue;
      }
      if (pairDistance != 0) {
        Relax(j + 2, here + costs_.length[2] + costs_.shortDistance[pairDistance], Match{2, static_cast<uint16_t>(pairDistance)});
      }
      unsigned length = 3;
      for (size_t m = 0; m < count; ++m) {
        const uint32_t distanceBits = here + costs_.distance[found_[m].distance];
        for (; length <= found_[m].length; ++length) {
          Relax(j + length, distanceBits + costs_.length[length], Match{static_cast<uint16_t>(length), found_[m].distance});
        }
      }
      ++index;
    }
    EmitPath(segment, end);
  }

 private:
  void StartSegment() {
    path_.cost[0] = 0;
    reach_ = 0;
  }

  // An edge to `target` (within reach_) that costs `bits` in all.
  void Relax(size_t target, uint32_t bits, Match step) {
    if (bits < path_.cost[target]) {
      path_.cost[target] = bits;
      path_.step[target] = step;
    }
  }

  // Writes the cheapest path from `begin` to `at` (both window indexes) found so far.
  void EmitPath(size_t begin, size_t at) {
    std::vector<Match>& tokens = path_.tokens;
    tokens.clear();
    for (size_t j = at - begin; j != 0;) {
      tokens.push_back(path_.step[j]);
      j -= path_.step[j].length;
    }
    size_t index = begin;
    for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) {
      if (token->length == 1) {
        encoder_.Literal(finder_.bytes()[index]);
      } else {
        encoder_.Copy(token->length, token->distance);
      }
      index += token->length;
    }
  }

  MatchFinder& finder_;
  Encoder& encoder_;
  const CodeTable& costs_;
  PathTables& path_;
  size_t reach_ = 0;            // path_.cost[0..reach_] are set for the current segment
  std::array<Match, kMaxCopyLength + 1> found_{};
};

// Lazy matching: a short match is held back one step; when the next position's match
// is worth more (see NextWins), the held byte goes out as a literal and the next match
// takes its place, held in turn when it is short.
class FastParser {
 public:
  // `sums` holds kCapacity + 1 entries when literals are coded (see SumLiteralBits).
  FastParser(MatchFinder& finder, Encoder& encoder, std::vector<uint32_t>& sums)
      : finder_(finder), encoder_(encoder), costs_(encoder.codes()), literalBits_(UniformLiteralBits(costs_)), sums_(sums) {}

  void Parse(size_t begin, size_t end) {
    const uint8_t* bytes = finder_.bytes();
    if (literalBits_ == 0) SumLiteralBits(begin, end);
    Match held{};        // a short match at index - 1, waiting for the one at index
    int heldSaving = 0;
    size_t index = begin;
    while (index < end) {
      int saving = 0;
      const Match match = BestAt(index, end, saving);
      if (held.length != 0) {
        if (match.length == 0 || !NextWins(held, heldSaving, match, saving)) {
          // The held match wins; index is in the tables already.
          Copy(index - 1, held, index + 1);
          index += held.length - 1;
          held.length = 0;
          continue;
        }
        encoder_.Literal(bytes[index - 1]);
        held.length = 0;
      }
      if (match.length == 0) {
        encoder_.Literal(bytes[index]);
        ++index;
      } else if (Hold(match) && index + 1 < end) {
        held = match;
        heldSaving = saving;
        ++index;
      } else {
        Copy(index, match, index + 1);
        index += match.length;
      }
    }
  }

 private:
  // Whether a match waits for the next position's: a short one, or one a byte longer
  // from far away, whose long distance code leaves it saving little.
  static bool Hold(Match match) {
    return match.length < kFastLazyBelow || (match.length == kFastLazyBelow && match.distance > kFastNearHold);
  }

  // Whether `next`, one byte past `held`, is worth that byte as a literal. Each saves
  // bits over its own bytes; where `next` reaches past the end of `held`, the parse
  // after `held` would cover those bytes too, at about a bit saved per byte, so `next`
  // must beat `held` by that much.
  static bool NextWins(Match held, int heldSaving, Match next, int nextSaving) {
    const int64_t reachesPast = int64_t{next.length} + 1 - held.length;
    return int64_t{nextSaving} > int64_t{heldSaving} + reachesPast;
  }

  // Writes `match` at `index` and puts the positions it covers from `covered` on into
  // the tables: later data repeat these bytes as often as any others, and skipping them
  // made streams several per cent longer.
  void Copy(size_t index, Match match, size_t covered) {
    encoder_.Copy(match.length, match.distance);
    finder_.InsertRange<false>(covered, index + match.length);
  }

  // The match worth most at `index`, which goes into the tables; length 0 when no copy
  // saves bits. `saving` gets what it saves.
  Match BestAt(size_t index, size_t end, int& saving) {
    const unsigned limit = static_cast<unsigned>(std::min<size_t>(kMaxCopyLength, end - index));
    Match best{};
    const size_t count = finder_.FindMatches<false>(index, limit, kFastSearch, found_.data());
    if (count != 0) {
      best = found_[count - 1];
    } else if (limit >= 2) {
      const unsigned pair = finder_.NearestPair(index);
      if (pair != 0) best = Match{2, static_cast<uint16_t>(pair)};
    }
    finder_.Insert<false>(index);
    // A copy this long always beats its literals; only shorter ones are weighed.
    saving = best.length >= kFastGoodEnough ? INT32_MAX : best.length != 0 ? Saving(index, best) : 0;
    if (saving <= 0) best.length = 0;
    return best;
  }

  // Bits a copy saves over writing its bytes as literals (negative when it costs more).
  int Saving(size_t index, Match match) const {
    const int literals = literalBits_ != 0 ? literalBits_ * match.length
                                           : static_cast<int>(sums_[index - begin_ + match.length] - sums_[index - begin_]);
    const int copy = costs_.length[match.length] +
                     (match.length == 2 ? costs_.shortDistance[match.distance] : costs_.distance[match.distance]);
    return literals - copy;
  }

  // Coded literals differ in length: sums_[i] gets the bits of the literals at the
  // window indexes begin..begin+i-1, so that any copy's literals cost one subtraction.
  void SumLiteralBits(size_t begin, size_t end) {
    const uint8_t* bytes = finder_.bytes();
    begin_ = begin;
    uint32_t sum = 0;
    for (size_t i = begin; i < end; ++i) {
      sums_[i - begin] = sum;
      sum += costs_.literal[bytes[i]];
    }
    sums_[end - begin] = sum;
  }

  // The bits of every literal when all cost the same (plain literals), else 0.
  static int UniformLiteralBits(const CodeTable& costs) {
    const bool uniform = std::all_of(costs.literal.begin(), costs.literal.end(), [&](uint16_t bits) { return bits == costs.literal[0]; });
    return uniform ? costs.literal[0] : 0;
  }

  MatchFinder& finder_;
  Encoder& encoder_;
  const CodeTable& costs_;
  const int literalBits_;  // see UniformLiteralBits
  std::vector<uint32_t>& sums_;
  size_t begin_ = 0;  // the window index of sums_[0]
  std::array<Match, kMaxCopyLength + 1> found_{};
};

}  // namespace

const char* ImplodeStatusMessage(ImplodeStatus status) {
  switch (status) {
    case ImplodeStatus::kOk:
      return "ok";
    case ImplodeStatus::kBadDictionarySize:
      return "dictionary size must be 4, 5 or 6 bits";
    case ImplodeStatus::kReadFailed:
      return "reading the data failed";
    case ImplodeStatus::kWriteFailed:
      return "writing the compressed stream failed";
    case ImplodeStatus::kOverLimit:
      return "compressed stream longer than allowed";
  }
  return "unknown compressor status";
}

// What outlives a run: storage whose contents each run sets before it reads them, and the
// position number the next run starts at.
class Imploder::Impl {
 public:
  ImplodeResult Run(ByteSource& source, ByteSink& sink, const ImplodeOptions& options, uint64_t limit) {
    ImplodeResult result;
    if (options.dictionaryBits < 4 || options.dictionaryBits > 6) {
      result.status = ImplodeStatus::kBadDictionarySize;
      return result;
    }
    // Each level's own tables are made on its first run: a process that compresses a
    // small file with one level would spend more time faulting in the other's fresh
    // pages than compressing.
    if (options.level == ImplodeLevel::kBest) {
      tables_.MakeLongChains();
      path_.Make();
    } else if (options.codedLiterals) {
      literalSums_.resize(kCapacity + 1);
    }
    Window window(window_.get(), source, nextBase_);
    MatchFinder finder(window, tables_, options.dictionaryBits);
    Encoder encoder(options, sink, limit);
    BestParser best(finder, encoder, path_);
    FastParser fast(finder, encoder, literalSums_);
    size_t position = 0;  // next byte to parse, a window index
    while (window.Fill()) {
      if (position == window.filled() && window.ended()) break;
      const size_t end = window.ended() ? window.filled() : window.filled() - kLookahead;
      if (options.level == ImplodeLevel::kBest) {
        best.Parse(position, end);
      } else {
        fast.Parse(position, end);
      }
      position = end;
      if (encoder.stopped()) break;
      position -= window.Slide(position);
    }
    if (!window.failed()) encoder.Finish();
    // The next run's position numbers start well past this one's: see the top of the file.
    nextBase_ = window.PositionOf(window.filled()) + kRunGap;
    result.read = window.read();
    result.written = encoder.written();
    if (window.failed()) {
      result.status = ImplodeStatus::kReadFailed;
    } else if (encoder.writeFailed()) {
      result.status = ImplodeStatus::kWriteFailed;
    } else if (encoder.overLimit()) {
      result.status = ImplodeStatus::kOverLimit;
    }
    return result;
  }

 private:
  std::unique_ptr<uint8_t[]> window_ = std::make_unique<uint8_t[]>(kCapacity);
  MatchTables tables_;
  PathTables path_;
  std::vector<uint32_t> literalSums_;  // the fast level's with coded literals, per block
  uint32_t nextBase_ = kRunGap;
};

Imploder::Imploder() : impl_(std::make_unique<Impl>()) {}
Imploder::~Imploder() = default;

ImplodeResult Imploder::Run(ByteSource& source, ByteSink& sink, const ImplodeOptions& options) {
  return impl_->Run(source, sink, options, UINT64_MAX);
}

ImplodeResult Imploder::Run(ByteSource& source, ByteSink& sink, const ImplodeOptions& options, uint64_t limit) {
  return impl_->Run(source, sink, options, limit);
}

ImplodeResult Implode(ByteSource& source, ByteSink& sink, const ImplodeOptions& options) {
  Imploder imploder;
  return imploder.Run(source, sink, options);
}

std::vector<uint8_t> Implode(const std::vector<uint8_t>& data, const ImplodeOptions& options) {
  MemorySource source(data.data(), data.size());
  std::vector<uint8_t> stream;
  VectorSink sink(stream);
  Implode(source, sink, options);  // memory in, memory out: nothing can fail
  return stream;
}

}  // namespace ql::dcl
