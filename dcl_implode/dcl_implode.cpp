// DCL Implode compressor: input window, match finding, the two parsers and bit output.
//
// Positions: every byte of input has a 32-bit position number; the match tables hold
// position numbers and a distance is a difference of two (wrapping arithmetic, so inputs
// past 4 GiB work the same). Each run starts its numbers 8192 past where the last one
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
constexpr unsigned kBestCandidates = 64;    // chain steps per position at the best level
constexpr unsigned kFastCandidates = 4;     // chain steps per position at the fast level
constexpr unsigned kFastGoodEnough = 24;    // a fast-level match this long ends the search
constexpr unsigned kFastLazyBelow = 8;     // a shorter fast-level match is weighed against the next one
constexpr size_t kFastInsertAll = 16;     // a fast-level copy up to this long has all its positions inserted
constexpr size_t kFastInsertTail = 4;     // else only its last few
constexpr uint32_t kInfinite = UINT32_MAX;

uint32_t Hash3(const uint8_t* p) {
  const uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

uint32_t Pair(const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8); }

// How many bytes from `a` and `b` agree, up to `limit`.
unsigned MatchLength(const uint8_t* a, const uint8_t* b, unsigned limit) {
  unsigned length = 0;
  while (length + 8 <= limit) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + length, 8);
    std::memcpy(&y, b + length, 8);
    if (x != y) break;
    length += 8;
  }
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

// Every token part for the options of one run, as stream bits (for writing) and as bit
// counts (for the parsers' arithmetic, kept apart in small arrays so the shortest-path
// loop reads little memory).
struct CodeTable {
  std::array<TokenCode, 256> literalCode{};
  std::array<TokenCode, kMaxCopyLength + 1> lengthCode{};  // flag, length code, extra bits
  std::array<TokenCode, kHistory + 1> distanceCode{};      // for lengths 3 and more
  std::array<TokenCode, 257> shortDistanceCode{};          // for length 2
  std::array<uint16_t, 256> literal{};
  std::array<uint16_t, kMaxCopyLength + 1> length{};
  std::array<uint8_t, kHistory + 1> distance{};
  std::array<uint8_t, 257> shortDistance{};

  CodeTable() = default;
  explicit CodeTable(const ImplodeOptions& options) {
    for (unsigned value = 0; value < 256; ++value) {
      literalCode[value] = LiteralCode(options.codedLiterals, static_cast<uint8_t>(value));
      literal[value] = static_cast<uint16_t>(literalCode[value].count);
    }
    for (unsigned copyLength = 2; copyLength <= kMaxCopyLength; ++copyLength) {
      lengthCode[copyLength] = CopyLengthCode(copyLength);
      length[copyLength] = static_cast<uint16_t>(lengthCode[copyLength].count);
    }
    for (unsigned d = 1; d <= MaxDistance(3, options.dictionaryBits); ++d) {
      distanceCode[d] = CopyDistanceCode(3, d, options.dictionaryBits);
      distance[d] = static_cast<uint8_t>(distanceCode[d].count);
    }
    for (unsigned d = 1; d <= MaxDistance(2, options.dictionaryBits); ++d) {
      shortDistanceCode[d] = CopyDistanceCode(2, d, options.dictionaryBits);
      shortDistance[d] = static_cast<uint8_t>(shortDistanceCode[d].count);
    }
  }
};

struct Match {
  uint16_t length = 0;
  uint16_t distance = 0;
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

class Imploder::Impl {
 public:
  Impl()
      : window_(new uint8_t[kCapacity]),
        head3_(size_t{1} << kHashBits, 0),
        head2_(size_t{1} << 16, 0),
        chain_(kChainSlots, 0),
        cost_(kCapacity + 1),
        stepLength_(kCapacity + 1),
        stepDistance_(kCapacity + 1),
        output_(new uint8_t[kOutputChunk + 8]) {}

  ImplodeResult Run(ByteSource& source, ByteSink& sink, const ImplodeOptions& options, uint64_t limit);

 private:
  // --- input window ---
  bool Fill();  // tops the window up; false on a read error
  void Slide();
  uint32_t PositionOf(size_t index) const { return base_ + static_cast<uint32_t>(index); }

  // --- match finding ---
  void Insert(size_t index);
  // Walks the chain at `index` (not yet inserted), storing matches of growing length
  // (at least 3, at most `limit`) with the nearest distance for each; returns the count.
  size_t FindMatches(size_t index, unsigned limit, unsigned candidates, unsigned goodEnough, Match* found) const;
  // The nearest copy of length 2 at `index` (distance 0 when there is none).
  unsigned NearestPair(size_t index) const;

  // --- parsers ---
  void ParseBest(size_t begin, size_t end);
  void EmitPath(size_t begin, size_t at);
  void ParseFast(size_t begin, size_t end);
  int Saving(size_t index, Match match) const;
  void InsertCovered(size_t from, size_t to);

  // --- bit output ---
  void Put(TokenCode code);
  void PutLastBits();
  void Flush();
  void EmitLiteral(uint8_t value) { Put(codes_.literalCode[value]); }
  void EmitCopy(unsigned length, unsigned distance) {
    Put(codes_.lengthCode[length]);
    Put(length == 2 ? codes_.shortDistanceCode[distance] : codes_.distanceCode[distance]);
  }

  std::unique_ptr<uint8_t[]> window_;
  size_t filled_ = 0;         // bytes in window_
  size_t position_ = 0;       // next byte to parse, an index into window_
  uint32_t base_ = kRunGap;   // position number of window_[0]
  bool inputEnded_ = false;
  bool readFailed_ = false;
  ByteSource* source_ = nullptr;
  const uint8_t* piece_ = nullptr;
  size_t pieceLeft_ = 0;
  uint64_t read_ = 0;

  std::vector<uint32_t> head3_;  // newest position per hash of three bytes
  std::vector<uint32_t> head2_;  // newest position per pair of bytes
  std::vector<uint32_t> chain_;  // next older position with the same hash, by position mod the ring
  size_t windowSize_ = 0;

  ImplodeOptions options_;
  CodeTable codes_;
  std::vector<uint32_t> cost_;          // bits of the cheapest known path to each position
  std::vector<uint16_t> stepLength_;    // the last token of that path: 1 = literal, else copy length
  std::vector<uint16_t> stepDistance_;  // its distance
  size_t costReach_ = 0;                // cost_[0..costReach_] are set for the current segment
  std::vector<Match> tokens_;           // a path in reverse while it is written
  std::array<Match, kMaxCopyLength + 1> found_{};

  std::unique_ptr<uint8_t[]> output_;
  size_t outputUsed_ = 0;
  uint64_t bits_ = 0;
  unsigned bitCount_ = 0;
  ByteSink* sink_ = nullptr;
  uint64_t written_ = 0;
  uint64_t limit_ = UINT64_MAX;
  bool writeFailed_ = false;
  bool overLimit_ = false;
};

bool Imploder::Impl::Fill() {
  while (filled_ < kCapacity && !inputEnded_) {
    if (pieceLeft_ == 0) {
      if (!source_->Next(piece_, pieceLeft_)) {
        readFailed_ = true;
        return false;
      }
      if (pieceLeft_ == 0) {
        inputEnded_ = true;
        break;
      }
    }
    const size_t take = std::min(pieceLeft_, kCapacity - filled_);
    std::memcpy(window_.get() + filled_, piece_, take);
    piece_ += take;
    pieceLeft_ -= take;
    filled_ += take;
    read_ += take;
  }
  return true;
}

// Keeps the last kHistory bytes before the parse position and drops the rest.
void Imploder::Impl::Slide() {
  if (position_ <= kHistory) return;
  const size_t drop = position_ - kHistory;
  std::memmove(window_.get(), window_.get() + drop, filled_ - drop);
  filled_ -= drop;
  position_ -= drop;
  base_ += static_cast<uint32_t>(drop);
}

inline void Imploder::Impl::Insert(size_t index) {
  const uint32_t position = PositionOf(index);
  if (index + 1 < filled_) head2_[Pair(window_.get() + index)] = position;
  if (index + 2 < filled_) {
    uint32_t& head = head3_[Hash3(window_.get() + index)];
    chain_[position % kChainSlots] = head;
    head = position;
  }
}

size_t Imploder::Impl::FindMatches(size_t index, unsigned limit, unsigned candidates, unsigned goodEnough,
                                   Match* found) const {
  if (limit < 3) return 0;
  const uint8_t* here = window_.get() + index;
  const uint32_t position = PositionOf(index);
  // Reach: the window, and never before the first byte kept (the run's first at its start).
  const size_t reach = std::min(windowSize_, index);
  uint32_t candidate = head3_[Hash3(here)];
  uint32_t lastDistance = 0;
  unsigned best = 2;
  size_t count = 0;
  for (unsigned step = 0; step < candidates; ++step) {
    const uint32_t distance = position - candidate;
    // Distances grow along a chain; a smaller one means the ring slot was reused.
    if (distance <= lastDistance || distance > reach) break;
    lastDistance = distance;
    const uint8_t* there = here - distance;
    if (there[best] == here[best]) {
      const unsigned length = MatchLength(here, there, limit);
      if (length > best) {
        best = length;
        found[count].length = static_cast<uint16_t>(length);
        found[count].distance = static_cast<uint16_t>(distance);
        ++count;
        if (length >= goodEnough || length == limit) break;
      }
    }
    candidate = chain_[candidate % kChainSlots];
  }
  return count;
}

unsigned Imploder::Impl::NearestPair(size_t index) const {
  if (index + 1 >= filled_) return 0;
  const uint8_t* here = window_.get() + index;
  const uint32_t distance = PositionOf(index) - head2_[Pair(here)];
  const size_t reach = std::min<size_t>(MaxDistance(2, options_.dictionaryBits), index);
  if (distance == 0 || distance > reach) return 0;
  const uint8_t* there = here - distance;
  return there[0] == here[0] && there[1] == here[1] ? distance : 0;
}

// Shortest path over positions begin..end: cost_[j] is the fewest bits that write the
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
void Imploder::Impl::ParseBest(size_t begin, size_t end) {
  const CodeTable& costs = codes_;
  const uint8_t* bytes = window_.get();
  size_t segment = begin;  // where the current segment's costs start
  cost_[0] = 0;
  costReach_ = 0;
  auto relax = [&](size_t target, uint32_t bits, unsigned length, unsigned distance) {
    while (costReach_ < target) cost_[++costReach_] = kInfinite;
    if (bits < cost_[target]) {
      cost_[target] = bits;
      stepLength_[target] = static_cast<uint16_t>(length);
      stepDistance_[target] = static_cast<uint16_t>(distance);
    }
  };
  size_t index = begin;
  while (index < end) {
    const size_t j = index - segment;
    const uint32_t here = cost_[j];
    relax(j + 1, here + costs.literal[bytes[index]], 1, 0);

    const unsigned limit = static_cast<unsigned>(std::min<size_t>(kMaxCopyLength, end - index));
    const size_t count = FindMatches(index, limit, kBestCandidates, kBestTakeWhole, found_.data());
    const unsigned pairDistance = limit >= 2 ? NearestPair(index) : 0;
    Insert(index);
    if (count != 0 && found_[count - 1].length >= kBestTakeWhole) {
      const Match whole = found_[count - 1];
      EmitPath(segment, index);
      EmitCopy(whole.length, whole.distance);
      for (size_t i = index + 1; i < index + whole.length; ++i) Insert(i);
      index += whole.length;
      segment = index;
      cost_[0] = 0;
      costReach_ = 0;
      continue;
    }
    if (pairDistance != 0) relax(j + 2, here + costs.length[2] + costs.shortDistance[pairDistance], 2, pairDistance);
    unsigned length = 3;
    for (size_t m = 0; m < count; ++m) {
      const uint32_t distanceBits = here + costs.distance[found_[m].distance];
      for (; length <= found_[m].length; ++length) {
        relax(j + length, distanceBits + costs.length[length], length, found_[m].distance);
      }
    }
    ++index;
  }
  EmitPath(segment, end);
}

// Writes the cheapest path from `begin` to `at` (both window indexes) found so far.
void Imploder::Impl::EmitPath(size_t begin, size_t at) {
  tokens_.clear();
  for (size_t j = at - begin; j != 0;) {
    tokens_.push_back(Match{stepLength_[j], stepDistance_[j]});
    j -= stepLength_[j];
  }
  size_t index = begin;
  for (auto token = tokens_.rbegin(); token != tokens_.rend(); ++token) {
    if (token->length == 1) {
      EmitLiteral(window_[index]);
    } else {
      EmitCopy(token->length, token->distance);
    }
    index += token->length;
  }
}

// Bits a copy saves over writing its bytes as literals (negative when it costs more).
int Imploder::Impl::Saving(size_t index, Match match) const {
  const CodeTable& costs = codes_;
  int literals = 0;
  for (size_t i = 0; i < match.length; ++i) literals += costs.literal[window_[index + i]];
  const int copy = costs.length[match.length] +
                   (match.length == 2 ? costs.shortDistance[match.distance] : costs.distance[match.distance]);
  return literals - copy;
}

// The positions a fast-level copy covers, as later match starts. Inside a long copy only
// the last few go in: the data there repeat what the window already has, so little is
// lost, and a run of megabytes costs almost nothing.
void Imploder::Impl::InsertCovered(size_t from, size_t to) {
  if (to > from + kFastInsertAll) from = to - kFastInsertTail;
  for (size_t i = from; i < to; ++i) Insert(i);
}

// Lazy matching: the best match at a position is held back one step; when the next
// position's match saves more bits, the held byte goes out as a literal instead.
void Imploder::Impl::ParseFast(size_t begin, size_t end) {
  auto bestAt = [&](size_t index, int& saving) {
    const unsigned limit = static_cast<unsigned>(std::min<size_t>(kMaxCopyLength, end - index));
    Match best{};
    const size_t count = FindMatches(index, limit, kFastCandidates, kFastGoodEnough, found_.data());
    if (count != 0) {
      best = found_[count - 1];
    } else if (limit >= 2) {
      const unsigned pair = NearestPair(index);
      if (pair != 0) best = Match{2, static_cast<uint16_t>(pair)};
    }
    Insert(index);
    // A copy this long always beats its literals; only shorter ones are weighed.
    saving = best.length >= kFastGoodEnough ? INT32_MAX : best.length != 0 ? Saving(index, best) : 0;
    if (saving <= 0) best.length = 0;
    return best;
  };
  size_t index = begin;
  while (index < end) {
    int saving = 0;
    const Match match = bestAt(index, saving);
    if (match.length == 0) {
      EmitLiteral(window_[index]);
      ++index;
      continue;
    }
    if (match.length < kFastLazyBelow && index + 1 < end) {
      int nextSaving = 0;
      const Match next = bestAt(index + 1, nextSaving);
      if (next.length != 0 && nextSaving > saving) {
        EmitLiteral(window_[index]);
        EmitCopy(next.length, next.distance);
        InsertCovered(index + 2, index + 1 + next.length);
        index += 1 + next.length;
        continue;
      }
      EmitCopy(match.length, match.distance);
      InsertCovered(index + 2, index + match.length);
      index += match.length;
      continue;
    }
    EmitCopy(match.length, match.distance);
    InsertCovered(index + 1, index + match.length);
    index += match.length;
  }
}

// Bits gather in a 64-bit buffer and go out four bytes at a time: a code has at most 30
// bits and fewer than 32 wait, so they always fit.
void Imploder::Impl::Put(TokenCode code) {
  bits_ |= uint64_t{code.bits} << bitCount_;
  bitCount_ += code.count;
  if (bitCount_ < 32) return;
  for (int shift = 0; shift < 32; shift += 8) output_[outputUsed_++] = static_cast<uint8_t>(bits_ >> shift);
  bits_ >>= 32;
  bitCount_ -= 32;
  if (outputUsed_ >= kOutputChunk) Flush();
}

// Writes out the whole bytes still buffered, the last one padded with zero bits.
void Imploder::Impl::PutLastBits() {
  while (bitCount_ > 0) {
    output_[outputUsed_++] = static_cast<uint8_t>(bits_);
    bits_ >>= 8;
    bitCount_ = bitCount_ > 8 ? bitCount_ - 8 : 0;
  }
}

void Imploder::Impl::Flush() {
  if (outputUsed_ == 0 || writeFailed_ || overLimit_) {
    outputUsed_ = 0;
    return;
  }
  if (outputUsed_ > limit_ - std::min(limit_, written_)) {
    overLimit_ = true;
  } else if (!sink_->Write(output_.get(), outputUsed_)) {
    writeFailed_ = true;
  } else {
    written_ += outputUsed_;
  }
  outputUsed_ = 0;
}

ImplodeResult Imploder::Impl::Run(ByteSource& source, ByteSink& sink, const ImplodeOptions& options, uint64_t limit) {
  ImplodeResult result;
  if (options.dictionaryBits < 4 || options.dictionaryBits > 6) {
    result.status = ImplodeStatus::kBadDictionarySize;
    return result;
  }
  options_ = options;
  codes_ = CodeTable(options);
  windowSize_ = MaxDistance(3, options.dictionaryBits);
  source_ = &source;
  sink_ = &sink;
  piece_ = nullptr;
  pieceLeft_ = 0;
  read_ = 0;
  inputEnded_ = readFailed_ = writeFailed_ = overLimit_ = false;
  written_ = 0;
  limit_ = limit;
  outputUsed_ = 0;
  bits_ = 0;
  bitCount_ = 0;
  // Start this run's position numbers well past the last run's: see the top of the file.
  base_ += static_cast<uint32_t>(filled_) + kRunGap;
  filled_ = 0;
  position_ = 0;

  Put(TokenCode{options.codedLiterals ? 1u : 0u, 8});
  Put(TokenCode{options.dictionaryBits, 8});
  while (Fill()) {
    if (position_ == filled_ && inputEnded_) break;
    const size_t end = inputEnded_ ? filled_ : filled_ - kLookahead;
    if (options.level == ImplodeLevel::kBest) {
      ParseBest(position_, end);
    } else {
      ParseFast(position_, end);
    }
    position_ = end;
    if (writeFailed_ || overLimit_) break;
    Slide();
  }
  if (!readFailed_) {
    Put(EndCode());
    PutLastBits();
    Flush();
  }
  result.read = read_;
  result.written = written_;
  if (readFailed_) {
    result.status = ImplodeStatus::kReadFailed;
  } else if (writeFailed_) {
    result.status = ImplodeStatus::kWriteFailed;
  } else if (overLimit_) {
    result.status = ImplodeStatus::kOverLimit;
  }
  return result;
}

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
