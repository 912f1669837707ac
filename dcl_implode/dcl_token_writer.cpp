// Token writer: the encoding side of the fixed codes, used to build test and bench streams.
#include "dcl_implode/dcl_token_writer.h"

#include "dcl_implode/dcl_codes.h"

namespace ql::dcl {
namespace {

constexpr std::array<uint16_t, 256> kLiteralPatterns = StreamPatterns(kLiteralCodeLengths, kLiteralMaxBits);
constexpr std::array<uint16_t, 16> kLengthPatterns = StreamPatterns(kLengthCodeLengths, kLengthMaxBits);
constexpr std::array<uint16_t, 64> kDistancePatterns = StreamPatterns(kDistanceCodeLengths, kDistanceMaxBits);

// The length symbol whose range holds `length` (2..519).
unsigned LengthSymbol(unsigned length) {
  for (unsigned symbol = 0; symbol < 16; ++symbol) {
    const unsigned base = kLengthBase[symbol];
    if (length >= base && length - base < (1u << kLengthExtraBits[symbol])) return symbol;
  }
  return 15;
}

}  // namespace

TokenWriter::TokenWriter(bool codedLiterals, unsigned dictionaryBits)
    : codedLiterals_(codedLiterals), dictionaryBits_(dictionaryBits) {
  bytes_.push_back(codedLiterals ? 1 : 0);
  bytes_.push_back(static_cast<uint8_t>(dictionaryBits));
}

void TokenWriter::Bits(uint32_t value, unsigned count) {
  // Up to 32 new bits join fewer than 8 pending ones: they fit in 64 bits.
  pending_ |= (count == 32 ? uint64_t{value} : (uint64_t{value} & ((uint64_t{1} << count) - 1))) << pendingCount_;
  pendingCount_ += count;
  while (pendingCount_ >= 8) {
    bytes_.push_back(static_cast<uint8_t>(pending_));
    pending_ >>= 8;
    pendingCount_ -= 8;
  }
}

void TokenWriter::Literal(uint8_t value) {
  Bits(0, 1);
  if (codedLiterals_) {
    Code(kLiteralPatterns[value], kLiteralCodeLengths[value]);
  } else {
    Bits(value, 8);
  }
}

void TokenWriter::Copy(unsigned length, unsigned distance) {
  Bits(1, 1);
  const unsigned symbol = LengthSymbol(length);
  Code(kLengthPatterns[symbol], kLengthCodeLengths[symbol]);
  Bits(length - kLengthBase[symbol], kLengthExtraBits[symbol]);
  const unsigned lowBits = length == 2 ? 2 : dictionaryBits_;
  const unsigned value = distance - 1;
  const unsigned high = (value >> lowBits) & 63u;
  Code(kDistancePatterns[high], kDistanceCodeLengths[high]);
  Bits(value, lowBits);
}

void TokenWriter::End() {
  Bits(1, 1);
  Code(kLengthPatterns[15], kLengthCodeLengths[15]);
  Bits(kEndOfStreamLength - kLengthBase[15], kLengthExtraBits[15]);
}

std::vector<uint8_t> TokenWriter::Bytes() const {
  std::vector<uint8_t> bytes = bytes_;
  if (pendingCount_ != 0) bytes.push_back(static_cast<uint8_t>(pending_));
  return bytes;
}

}  // namespace ql::dcl
