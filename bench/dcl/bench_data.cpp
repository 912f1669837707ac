// Deterministic generators for the benchmark data (see bench_data.h).
#include "bench/dcl/bench_data.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ql::dcl {
namespace {

// A linear congruential generator over 64-bit state. The sequence depends only on the seed, so
// each generator below starts from its own fixed seed and gets the same draws on every run.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint32_t Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of such a generator repeat with short periods, so only the top 31 bits are
    // handed out, giving values from 0 to 2^31 - 1.
    return static_cast<uint32_t>(state_ >> 33);
  }
  // The bound must not be zero, since it is the divisor.
  uint32_t Below(uint32_t bound) { return Next() % bound; }

 private:
  uint64_t state_;
};

std::vector<uint8_t> MakeText(size_t size) {
  Random random(1);
  const uint32_t kWords = 2000;
  std::vector<std::string> words;
  for (uint32_t i = 0; i < kWords; ++i) {
    std::string word;
    // Lengths run from 1 + 0 + 0 = 1 to 1 + 3 + 5 = 9. A word is never empty, which the
    // capitalising of word[0] below depends on.
    const uint32_t length = 1 + random.Below(4) + random.Below(6);
    for (uint32_t j = 0; j < length; ++j) word += static_cast<char>('a' + random.Below(26));
    words.push_back(word);
  }
  std::vector<uint8_t> text;
  size_t column = 0;
  while (text.size() < size) {
    // Word ranks drawn log-uniformly, close to the way word frequencies fall off in prose.
    const double u = random.Below(1u << 20) / double(1u << 20);
    // With u in [0, 1), 2000^u lies in [1, 2000), so the rank starts at 0. For u = 0.5 the power
    // is about 44.7 and the rank 43, so about half of all draws fall on the first 44 words.
    const uint32_t rank = static_cast<uint32_t>(std::pow(double(kWords), u)) - 1;
    // A copy, so that capitalising it leaves the vocabulary entry in lower case.
    std::string word = words[std::min(rank, kWords - 1)];
    if (random.Below(12) == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    text.insert(text.end(), word.begin(), word.end());
    column += word.size();
    const uint32_t mark = random.Below(16);
    if (mark == 0) text.push_back('.');
    if (mark == 1) text.push_back(',');
    if (column > 70) {
      text.push_back('\r');
      text.push_back('\n');
      column = 0;
    } else {
      text.push_back(' ');
      ++column;
    }
  }
  // The loop stops only after reaching the size and may overshoot it, so the tail is cut to the
  // exact length, possibly inside a word or between CR and LF.
  text.resize(size);
  return text;
}

std::vector<uint8_t> MakeBinary(size_t size) {
  Random random(2);
  std::vector<uint8_t> data;
  uint32_t counter = 0;
  while (data.size() < size) {
    // A 16-byte record: a counter, a small signed delta, flags, two noisy bytes, a float-ish word.
    ++counter;
    // The delta runs from -32 to 31 and is stored in two's complement, so -1 becomes FF FF FF FF.
    const uint32_t words[4] = {counter, static_cast<uint32_t>(static_cast<int32_t>(random.Below(64)) - 32),
                               (random.Below(4) << 8) | random.Below(256), 0x3F800000u + (random.Next() & 0xFFFF)};
    for (uint32_t word : words) {
      // Shifts put the low byte first whatever the host's byte order: counter 258 is stored as 02
      // 01 00 00.
      for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
    if (random.Below(8) == 0) {  // now and then a stretch of pure noise
      for (int i = 0; i < 64; ++i) data.push_back(static_cast<uint8_t>(random.Next()));
    }
  }
  data.resize(size);
  return data;
}

std::vector<uint8_t> MakeRepetitive(size_t size) {
  Random random(3);
  std::vector<std::vector<uint8_t>> blocks(4);
  for (auto& block : blocks) {
    // Blocks are 100 to 899 bytes long, with byte values from 32 to 95.
    block.resize(100 + random.Below(800));
    for (auto& byte : block) byte = static_cast<uint8_t>(random.Below(64) + 32);
  }
  std::vector<uint8_t> data;
  while (data.size() < size) {
    if (random.Below(6) == 0) {
      // A run of 2000 to 7999 equal bytes, valued 0 to 3. These values never occur inside the
      // blocks.
      data.insert(data.end(), 2000 + random.Below(6000), static_cast<uint8_t>(random.Below(4)));
      continue;
    }
    const auto& block = blocks[random.Below(4)];
    for (uint32_t repeat = 1 + random.Below(8); repeat > 0; --repeat) data.insert(data.end(), block.begin(), block.end());
    data.push_back(static_cast<uint8_t>(random.Next()));  // a rare change
  }
  data.resize(size);
  return data;
}

}  // namespace

std::vector<uint8_t> MakeBenchData(BenchData kind, size_t size) {
  switch (kind) {
    case BenchData::kText: return MakeText(size);
    case BenchData::kBinary: return MakeBinary(size);
    case BenchData::kRepetitive: return MakeRepetitive(size);
  }
  // Reached only for a value outside the enumerators, which yields an empty vector.
  return {};
}

}  // namespace ql::dcl
