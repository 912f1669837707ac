// The fixed code tables: complete, and each code leads back to its own symbol.
#include <gtest/gtest.h>

#include "dcl_implode/dcl_codes.h"

namespace ql::dcl {
namespace {

template <size_t TableSize, size_t N>
void ExpectEveryCodeDecodes(const std::array<CodeEntry, TableSize>& table, const std::array<uint8_t, N>& lengths,
                            unsigned maxBits) {
  // No slot is empty: every bit sequence starts with some code.
  for (size_t index = 0; index < TableSize; ++index) ASSERT_NE(table[index].bits, 0) << "slot " << index;
  // Each symbol's own bit pattern, whatever bits follow it, decodes to that symbol.
  const std::array<uint16_t, N> patterns = StreamPatterns(lengths, maxBits);
  for (size_t symbol = 0; symbol < N; ++symbol) {
    for (size_t follow = 0; follow < (size_t{1} << (maxBits - lengths[symbol])); ++follow) {
      const CodeEntry entry = table[patterns[symbol] | (follow << lengths[symbol])];
      ASSERT_EQ(entry.symbol, symbol);
      ASSERT_EQ(entry.bits, lengths[symbol]);
    }
  }
}

TEST(DclCodes, LiteralCodeIsCompleteAndDecodes) {
  EXPECT_TRUE(IsCompleteCode(kLiteralCodeLengths, kLiteralMaxBits));
  ExpectEveryCodeDecodes(kLiteralTable, kLiteralCodeLengths, kLiteralMaxBits);
}

TEST(DclCodes, LengthCodeIsCompleteAndDecodes) {
  EXPECT_TRUE(IsCompleteCode(kLengthCodeLengths, kLengthMaxBits));
  ExpectEveryCodeDecodes(kLengthTable, kLengthCodeLengths, kLengthMaxBits);
}

TEST(DclCodes, DistanceCodeIsCompleteAndDecodes) {
  EXPECT_TRUE(IsCompleteCode(kDistanceCodeLengths, kDistanceMaxBits));
  ExpectEveryCodeDecodes(kDistanceTable, kDistanceCodeLengths, kDistanceMaxBits);
}

TEST(DclCodes, CompletenessCheckRejectsGapsAndOverfullCodes) {
  EXPECT_FALSE(IsCompleteCode(std::array<uint8_t, 3>{1, 2, 3}, 3));     // one 3-bit code missing
  EXPECT_FALSE(IsCompleteCode(std::array<uint8_t, 3>{1, 1, 2}, 2));     // more codes than room
  EXPECT_TRUE(IsCompleteCode(std::array<uint8_t, 4>{1, 2, 3, 3}, 3));
}

TEST(DclCodes, ShortestCodesAreAllOnesInTheStream) {
  // The first canonical code is all zeros, sent inverted: the space (4 bits) is 1111,
  // length symbol 0 is 11, distance symbol 0 is 11.
  EXPECT_EQ(StreamPatterns(kLiteralCodeLengths, kLiteralMaxBits)[' '], 0xF);
  EXPECT_EQ(StreamPatterns(kLengthCodeLengths, kLengthMaxBits)[0], 0x3);
  EXPECT_EQ(StreamPatterns(kDistanceCodeLengths, kDistanceMaxBits)[0], 0x3);
  // Length symbol 1: canonical 010, inverted 101, first bit lowest: 101.
  EXPECT_EQ(StreamPatterns(kLengthCodeLengths, kLengthMaxBits)[1], 0x5);
}

}  // namespace
}  // namespace ql::dcl
