// The mask row code both ways: every control byte decodes as the code says, with a guard
// byte past the row, and the encoder's canonical code decodes back to its row.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "QL_data/layers/mask_rows.h"
#include "tests/layers/layer_fixtures.h"

namespace ql {
namespace {

using test::CaseName;
using Bytes = std::vector<uint8_t>;

// The first vector is taken by value, extended and handed back, so calls nest: the 64-literal case
// puts 0xBF in front of Counting(64, 1) and 0x00 behind it.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Counts up from `first`, wrapping past 255. Counting(64, 1) gives 1 to 64, all different and none
// zero, so a dropped, doubled or misplaced literal shows.
Bytes Counting(size_t count, uint8_t first) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

struct RowCase {
  const char* what;
  uint32_t width;
  Bytes coded;
  LayerStatus expected;
  // Compared only when `expected` is kOk, so the failing rows leave it empty.
  Bytes decoded;
};

// The first row traced: 0x82 copies its low six bits plus one, so three bytes; 0xC1 skips two,
// which become zero; 0x00 ends the row, and the last three of the eight bytes are zero as well.
std::vector<RowCase> RowCases() {
  return {
      {"literals skip end", 8, {0x82, 0x10, 0x20, 0x30, 0xC1, 0x00}, LayerStatus::kOk,
       {0x10, 0x20, 0x30, 0, 0, 0, 0, 0}},
      // The row is full after four bytes; the run that follows is never read (it would need
      // six literal bytes that are not there).
      {"full row stops reading", 4, {0x83, 1, 2, 3, 4, 0x85}, LayerStatus::kOk, {1, 2, 3, 4}},
      {"0x80 copies one", 3, {0x80, 0xAA, 0x00}, LayerStatus::kOk, {0xAA, 0, 0}},
      {"0xBF copies 64", 65, Concat(Concat({0xBF}, Counting(64, 1)), {0x00}), LayerStatus::kOk, Concat(Counting(64, 1), {0})},
      {"0xC0 skips one", 3, {0xC0, 0x80, 0xBB, 0x00}, LayerStatus::kOk, {0, 0xBB, 0}},
      {"0xFF skips 64", 66, {0xFF, 0x81, 7, 8}, LayerStatus::kOk, Concat(Bytes(64, 0), {7, 8})},
      {"0x7F ends the row", 4, {0x81, 0x11, 0x22, 0x7F, 0x81, 0x33, 0x44}, LayerStatus::kOk, {0x11, 0x22, 0, 0}},
      {"0x01 ends the row", 3, {0x01, 0x82, 1, 2, 3}, LayerStatus::kOk, {0, 0, 0}},
      {"literal run cut at row end", 3, {0x84, 1, 2, 3}, LayerStatus::kOk, {1, 2, 3}},
      {"skip run cut at row end", 3, {0x81, 1, 2, 0xFF}, LayerStatus::kOk, {1, 2, 0}},
      {"width 0 reads nothing", 0, {}, LayerStatus::kOk, {}},
      {"no code at all", 2, {}, LayerStatus::kRowDataPastEnd, {}},
      {"code ends before the row", 4, {0x81, 1, 2}, LayerStatus::kRowDataPastEnd, {}},
      {"literals missing", 4, {0x83, 1, 2}, LayerStatus::kRowDataPastEnd, {}},
  };
}

class DecodeMaskRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(DecodeMaskRowTest, DecodesAsTheCodeSays) {
  const RowCase& c = GetParam();
  Bytes row(c.width, 0xEE);  // stale bytes: the decoder must clear what it does not write
  row.push_back(0x5C);       // guard byte past the row
  EXPECT_EQ(DecodeMaskRow(c.coded.data(), c.coded.size(), row.data(), c.width), c.expected);
  // Checked for refused codes too. With one byte left in the row, 0xFF asks for a skip of 64 and
  // must still stop before the guard.
  EXPECT_EQ(row.back(), 0x5C);
  row.pop_back();
  if (c.expected == LayerStatus::kOk) {
    EXPECT_EQ(row, c.decoded);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeMaskRowTest, ::testing::ValuesIn(RowCases()),
                         [](const auto& p) { return CaseName(p.param.what); });

struct CodeCase {
  const char* what;
  Bytes row;
  Bytes code;
};

// The parentheses choose the count-and-value constructor; braces would mean a list of two bytes.
Bytes Repeated(size_t count, uint8_t value) { return Bytes(count, value); }

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class EncodeMaskRowTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(EncodeMaskRowTest, CodesCanonicallyAndDecodesBack) {
  const CodeCase& c = GetParam();
  Bytes code;
  EncodeMaskRow(c.row.data(), static_cast<uint32_t>(c.row.size()), code);
  EXPECT_EQ(code, c.code);
  // The extra byte gives the zero-wide case real storage to point at, and the 0xA5 filling means
  // the zeros of a row must come from the decoder.
  Bytes decoded(c.row.size() + 1, 0xA5);
  ASSERT_EQ(DecodeMaskRow(code.data(), code.size(), decoded.data(), static_cast<uint32_t>(c.row.size())),
            LayerStatus::kOk);
  decoded.pop_back();
  EXPECT_EQ(decoded, c.row);
}

// Runs hold at most 64 bytes, so 65 nines become 0xBF with 64 literals, then 0x80 with one. 130
// zeros become skips of 64, 64 and 2 (0xFF, 0xFF, 0xC1). Zeros that reach the row end take the
// single byte 0x00 instead of a skip.
INSTANTIATE_TEST_SUITE_P(
    Table, EncodeMaskRowTest,
    ::testing::Values(
        CodeCase{"worked example", {0x10, 0x20, 0, 0, 0x30, 0, 0, 0}, {0x81, 0x10, 0x20, 0xC1, 0x80, 0x30, 0x00}},
        CodeCase{"all zero", {0, 0, 0}, {0x00}},
        CodeCase{"full row has no end byte", {1, 0, 2}, {0x80, 1, 0xC0, 0x80, 2}},
        CodeCase{"zero wide", {}, {}},
        CodeCase{"literals split at 64", Repeated(65, 9),
                 Joined({{0xBF}, Repeated(64, 9), {0x80, 9}})},
        CodeCase{"skips split at 64", Joined({Repeated(130, 0), {1}}), {0xFF, 0xFF, 0xC1, 0x80, 1}}),
    [](const auto& param) { return CaseName(param.param.what); });

}  // namespace
}  // namespace ql
