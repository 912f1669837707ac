// Hash-chain match finder feeding the token writer.
#include "bench/dcl/dcl_compressor.h"

#include <algorithm>

#include "dcl_implode/dcl_codes.h"
#include "dcl_implode/dcl_token_writer.h"

namespace ql::dcl {
namespace {

constexpr unsigned kHashBits = 15;
// Caps the work per position on long chains, at the price of sometimes missing a longer match
// further back.
constexpr size_t kMaxCandidates = 48;
constexpr uint32_t kNone = UINT32_MAX;

uint32_t Hash3(const uint8_t* p) {
  const uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
  // Keeping the top 15 bits gives an index of 0 to 32767, the size of head_. Different byte
  // triples can share a hash, so Longest compares the bytes themselves from the start.
  return (v * 2654435761u) >> (32 - kHashBits);
}

// head_ holds the newest position for each hash, and previous_ links each position to the one
// before it. Positions must be inserted in ascending order, and the data, held by reference, must
// outlive the finder.
class MatchFinder {
 public:
  MatchFinder(const std::vector<uint8_t>& data, size_t window)
      : data_(data), window_(window), head_(size_t{1} << kHashBits, kNone), previous_(window, kNone) {}

  // Records position `at` as a match start for later positions.
  void Insert(size_t at) {
    if (at + 3 > data_.size()) return;
    const uint32_t hash = Hash3(&data_[at]);
    // The old head has to be saved as the link before the next line overwrites it.
    previous_[at % window_] = head_[hash];
    head_[hash] = static_cast<uint32_t>(at);
  }

  // The longest match for `at` (length >= 3) within the window, or length 0.
  void Longest(size_t at, unsigned& bestLength, size_t& bestDistance) const {
    bestLength = 0;
    bestDistance = 0;
    if (at + 3 > data_.size()) return;
    // Stops at the end of the data and at 518, because length 519 is the end-of-stream mark.
    const size_t limit = std::min<size_t>(kMaxCopyLength, data_.size() - at);
    uint32_t candidate = head_[Hash3(&data_[at])];
    for (size_t tries = 0; tries < kMaxCandidates && candidate != kNone; ++tries) {
      const size_t distance = at - candidate;
      // Candidates only get older along the chain, so once one is out of the window the rest are
      // too.
      if (distance == 0 || distance > window_) break;
      size_t length = 0;
      while (length < limit && data_[candidate + length] == data_[at + length]) ++length;
      // Chains run from newest to oldest, so the strict comparison keeps the nearest of equally
      // long matches. A match may run past `at` itself: in a run of one byte, distance 1 can reach
      // the full limit.
      if (length > bestLength) {
        bestLength = static_cast<unsigned>(length);
        bestDistance = distance;
        if (length == limit) break;
      }
      // A newer position with the same remainder may have overwritten this slot. Requiring links
      // to fall strictly keeps the walk moving backwards.
      const uint32_t next = previous_[candidate % window_];
      if (next == kNone || next >= candidate) break;  // the ring slot was reused
      candidate = next;
    }
    // Hash collisions can leave a match of 1 or 2 bytes, which is dropped here. The distance is
    // not cleared, so callers must test the length.
    if (bestLength < 3) bestLength = 0;
  }

 private:
  const std::vector<uint8_t>& data_;
  size_t window_;
  std::vector<uint32_t> head_;
  std::vector<uint32_t> previous_;  // earlier position with the same hash, by position mod window
};

}  // namespace

std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, bool codedLiterals, unsigned dictionaryBits) {
  TokenWriter writer(codedLiterals, dictionaryBits);
  const size_t window = MaxDistance(3, dictionaryBits);
  MatchFinder finder(data, window);
  size_t at = 0;
  while (at < data.size()) {
    unsigned length = 0;
    size_t distance = 0;
    // The search comes before `at` is inserted, so a position does not find itself.
    finder.Longest(at, length, distance);
    if (length == 0) {
      writer.Literal(data[at]);
      finder.Insert(at);
      ++at;
      continue;
    }
    writer.Copy(length, static_cast<unsigned>(distance));
    // Every position inside the copy is inserted too, so that later matches can start in the
    // middle of it.
    for (size_t i = 0; i < length; ++i) finder.Insert(at + i);
    at += length;
  }
  writer.End();
  return writer.Bytes();
}

}  // namespace ql::dcl
