// The fixed prefix codes of the DCL Implode format, as compile-time lookup tables.
//
// DCL Implode (the format ZIP records as compression method 10) never transmits a code
// table: three fixed prefix codes are part of the format, one for coded literals (256
// symbols, 4 to 13 bits), one for copy lengths (16 symbols, 2 to 7 bits) and one for the
// high six bits of copy distances (64 symbols, 2 to 8 bits). Each code is given here by its
// bit length per symbol; the codes themselves follow from the lengths:
//
//   - Symbols are ranked by (length, symbol value). The first gets the all-zero code of
//     its length, each next one the previous code plus one, and moving to a longer length
//     appends a zero bit (the usual canonical construction).
//   - The stream carries every code with its bits inverted, most significant bit first.
//     Since the stream is read from the least significant bit of each byte upwards, the
//     first code bit lands in bit 0 of our bit buffer.
//
// Example: length symbol 0 (copy length 3) has the 2-bit canonical code 00; inverted it is
// 11, so the bit buffer's low two bits are 11 and kLengthTable[x] for every x with
// (x & 3) == 3 names symbol 0. Length symbol 1 (copy length 2) has code 010, stream bits
// 1, 0, 1, buffer pattern 101.
//
// A lookup table indexed by the next kMaxBits bits of the buffer gives a symbol and its
// code length in one step; every index is filled because each code is complete (the
// static_asserts below check Kraft's equality for all three).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ql::dcl {

// Bit length of the literal code for each byte value 0x00..0xFF (coded-literal mode).
inline constexpr std::array<uint8_t, 256> kLiteralCodeLengths = {
    11, 12, 12, 12, 12, 12, 12, 12, 12, 8,  7,  12, 12, 7,  12, 12,  // 0x00
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 12, 12, 12, 12,  // 0x10
    4,  10, 8,  12, 10, 12, 10, 8,  7,  7,  8,  9,  7,  6,  7,  8,   // 0x20
    7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8,  12, 11, 7,  9,  11,  // 0x30
    12, 6,  7,  6,  6,  5,  7,  8,  8,  6,  11, 9,  6,  7,  6,  6,   // 0x40
    7,  11, 6,  6,  6,  7,  9,  8,  9,  9,  11, 8,  11, 9,  12, 8,   // 0x50
    12, 5,  6,  6,  6,  5,  6,  6,  6,  5,  11, 7,  5,  6,  5,  5,   // 0x60
    6,  10, 5,  5,  5,  5,  8,  7,  8,  8,  10, 11, 11, 12, 12, 12,  // 0x70
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0x80
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0x90
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0xA0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0xB0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0xC0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0xD0
    13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13,  // 0xE0
    13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0xF0
};

// Copy-length symbols 0..15: code bit length, smallest length, and extra bits that follow
// the code (read as a plain little-endian number and added to the smallest length).
inline constexpr std::array<uint8_t, 16> kLengthCodeLengths = {2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7};
inline constexpr std::array<uint16_t, 16> kLengthBase = {3,  2,  4,  5,  6,  7,   8,   9,
                                                         10, 12, 16, 24, 40, 72, 136, 264};
inline constexpr std::array<uint8_t, 16> kLengthExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

// The largest length symbol with all its extra bits set means "end of stream", not a copy.
inline constexpr unsigned kEndOfStreamLength = 519;
inline constexpr unsigned kMaxCopyLength = kEndOfStreamLength - 1;

// High bits of a copy distance, symbols 0..63.
inline constexpr std::array<uint8_t, 64> kDistanceCodeLengths = {
    2, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};

inline constexpr unsigned kLiteralMaxBits = 13;
inline constexpr unsigned kLengthMaxBits = 7;
inline constexpr unsigned kDistanceMaxBits = 8;

// Kraft's equality: the code lengths use up the whole code space, so every bit sequence
// starts with exactly one code and a table lookup can never hit an empty slot.
template <size_t N>
constexpr bool IsCompleteCode(const std::array<uint8_t, N>& lengths, unsigned maxBits) {
  uint64_t used = 0;
  for (size_t symbol = 0; symbol < N; ++symbol) {
    if (lengths[symbol] == 0 || lengths[symbol] > maxBits) return false;
    used += uint64_t{1} << (maxBits - lengths[symbol]);
  }
  return used == (uint64_t{1} << maxBits);
}

static_assert(IsCompleteCode(kLiteralCodeLengths, kLiteralMaxBits), "literal code is not complete");
static_assert(IsCompleteCode(kLengthCodeLengths, kLengthMaxBits), "length code is not complete");
static_assert(IsCompleteCode(kDistanceCodeLengths, kDistanceMaxBits), "distance code is not complete");

// The bits of each symbol's code in the order the bit buffer holds them (first stream bit
// in bit 0), derived from the lengths as described at the top of this file.
template <size_t N>
constexpr std::array<uint16_t, N> StreamPatterns(const std::array<uint8_t, N>& lengths, unsigned maxBits) {
  std::array<uint16_t, N> patterns{};
  uint32_t code = 0;  // next canonical code of the current length
  for (unsigned length = 1; length <= maxBits; ++length) {
    for (size_t symbol = 0; symbol < N; ++symbol) {
      if (lengths[symbol] != length) continue;
      const uint32_t inverted = ~code & ((uint32_t{1} << length) - 1);
      uint32_t reversed = 0;
      for (unsigned bit = 0; bit < length; ++bit) reversed |= ((inverted >> (length - 1 - bit)) & 1u) << bit;
      patterns[symbol] = static_cast<uint16_t>(reversed);
      ++code;
    }
    code <<= 1;
  }
  return patterns;
}

// One slot of a lookup table: the symbol and how many bits its code takes.
struct CodeEntry {
  uint8_t symbol = 0;
  uint8_t bits = 0;  // 0 only in a slot no code reaches (never, for a complete code)
};

template <size_t TableSize, size_t N>
constexpr std::array<CodeEntry, TableSize> BuildLookup(const std::array<uint8_t, N>& lengths, unsigned maxBits) {
  std::array<CodeEntry, TableSize> table{};
  const std::array<uint16_t, N> patterns = StreamPatterns(lengths, maxBits);
  for (size_t symbol = 0; symbol < N; ++symbol) {
    // Every index whose low `length` bits are the code's pattern starts with this code.
    for (size_t index = patterns[symbol]; index < TableSize; index += size_t{1} << lengths[symbol]) {
      table[index].symbol = static_cast<uint8_t>(symbol);
      table[index].bits = lengths[symbol];
    }
  }
  return table;
}

inline constexpr std::array<CodeEntry, size_t{1} << kLiteralMaxBits> kLiteralTable =
    BuildLookup<size_t{1} << kLiteralMaxBits>(kLiteralCodeLengths, kLiteralMaxBits);
inline constexpr std::array<CodeEntry, size_t{1} << kLengthMaxBits> kLengthTable =
    BuildLookup<size_t{1} << kLengthMaxBits>(kLengthCodeLengths, kLengthMaxBits);
inline constexpr std::array<CodeEntry, size_t{1} << kDistanceMaxBits> kDistanceTable =
    BuildLookup<size_t{1} << kDistanceMaxBits>(kDistanceCodeLengths, kDistanceMaxBits);

}  // namespace ql::dcl
