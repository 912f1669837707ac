// The cell row encoders: the plain form against bytes worked out by hand, and the vector
// form (where this processor has it) against the plain one, byte for byte.
#include <gtest/gtest.h>

#include <vector>

#include "QL_data/landscape/cell_pixels.h"
#include "tests/support/test_support.h"

namespace ql {
namespace {

constexpr size_t kRowBytes = kCellBlockSide * 4;

TEST(CellPixelsTest, PlainFormWritesColourThenAlphaOfTheHeightByte) {
  std::vector<uint32_t> samples(2 * kCellBlockSide, 0);
  samples[0] = 0x05112233u;
  samples[kCellBlockSide - 1] = 0xFF445566u;
  samples[kCellBlockSide] = 0x00778899u;
  std::vector<uint8_t> alpha(256, 0);
  alpha[5] = 0x80;
  alpha[0xFF] = 0x7F;
  alpha[0] = 0x01;
  const size_t stride = kRowBytes + 3;  // rows apart by more than their own bytes
  std::vector<uint8_t> out(2 * stride, 0xEE);
  EncodeCellRowsPlain(samples.data(), 2, alpha.data(), 0xFF, out.data(), stride);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0x80}));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + kRowBytes - 4, out.begin() + kRowBytes),
            (std::vector<uint8_t>{0x66, 0x55, 0x44, 0x7F}));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + kRowBytes, out.begin() + stride), (std::vector<uint8_t>{0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + stride, out.begin() + stride + 4),
            (std::vector<uint8_t>{0x99, 0x88, 0x77, 0x01}));
}

// Height bytes over the whole table, both halves of it and both ends, and over its first
// half alone (the form that looks up only that half), under tables of several shapes: the
// two forms must agree on every byte, the gaps between rows untouched.
TEST(CellPixelsTest, VectorFormWritesTheBytesOfThePlainForm) {
  const CellRowsEncoder vector = VectorCellRowsEncoder();
  if (vector == nullptr) GTEST_SKIP() << "this processor has no vector form";
  constexpr uint32_t kRows = 64;
  const size_t stride = kRowBytes + 64;
  uint32_t state = 29;
  for (uint32_t highest : {255u, 127u}) {
    std::vector<uint32_t> samples(kRows * kCellBlockSide);
    for (size_t i = 0; i < samples.size(); ++i) {
      const uint32_t height = (i <= highest ? static_cast<uint32_t>(i) : test::NoiseByte(state)) & highest;
      samples[i] = height << 24 | static_cast<uint32_t>(test::NoiseByte(state)) << 16 |
                   static_cast<uint32_t>(test::NoiseByte(state)) << 8 | test::NoiseByte(state);
    }
    for (uint32_t shape = 0; shape < 3; ++shape) {
      std::vector<uint8_t> alpha(256);
      for (uint32_t t = 0; t < 256; ++t) {
        alpha[t] = static_cast<uint8_t>(shape == 0 ? t : shape == 1 ? 255 - t : test::NoiseByte(state));
      }
      for (uint32_t rows : {1u, 16u, kRows}) {
        std::vector<uint8_t> plain(rows * stride, 0xA5), vectored(rows * stride, 0xA5);
        EncodeCellRowsPlain(samples.data(), rows, alpha.data(), highest, plain.data(), stride);
        vector(samples.data(), rows, alpha.data(), highest, vectored.data(), stride);
        EXPECT_EQ(vectored, plain) << "heights up to " << highest << ", table shape " << shape << ", " << rows
                                   << " rows";
      }
    }
  }
}

}  // namespace
}  // namespace ql
