// Token writer: the encoding side of the fixed codes.
#include "dcl_implode/dcl_token_writer.h"

#include "dcl_implode/dcl_codes.h"

namespace ql::dcl {
namespace {

// Turns literals, copies and the end code into fixed-code bit patterns, gathered from bit 0 upward
// in stream order. The free functions build each token by appending its flag, code and plain bits
// to a TokenCode, and TokenWriter passes the result to its BitWriter. The header goes out at
// construction, so tokens always follow it.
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

// Appends `count` bits of `value` behind what `code` holds.
void Append(TokenCode& code, uint32_t value, unsigned count) {
  // The mask lets callers pass a value wider than the field; a count of 0 adds nothing. Both
  // shifts need amounts below 32.
  code.bits |= (value & ((uint32_t{1} << count) - 1)) << code.count;
  code.count += count;
}

}  // namespace

TokenCode CopyLengthCode(unsigned length) {
  TokenCode code{1, 1};
  const unsigned symbol = LengthSymbol(length);
  Append(code, kLengthPatterns[symbol], kLengthCodeLengths[symbol]);
  Append(code, length - kLengthBase[symbol], kLengthExtraBits[symbol]);
  return code;
}

TokenCode CopyDistanceCode(unsigned length, unsigned distance, unsigned dictionaryBits) {
  TokenCode code;
  const unsigned lowBits = DistanceLowBits(length, dictionaryBits);
  const unsigned value = distance - 1;
  // With 4 low bits, distance 100 gives value 99: high part 6 is coded, low part 3 follows
  // plainly.
  const unsigned high = (value >> lowBits) & 63u;
  Append(code, kDistancePatterns[high], kDistanceCodeLengths[high]);
  Append(code, value, lowBits);
  return code;
}

TokenCode LiteralCode(bool codedLiterals, uint8_t value) {
  TokenCode code{0, 1};
  if (codedLiterals) {
    Append(code, kLiteralPatterns[value], kLiteralCodeLengths[value]);
  } else {
    // 'A' (0x41) behind its 0 flag becomes the nine bits 0x082.
    Append(code, value, 8);
  }
  return code;
}

TokenCode CopyCode(unsigned length, unsigned distance, unsigned dictionaryBits) {
  TokenCode code = CopyLengthCode(length);
  const TokenCode distancePart = CopyDistanceCode(length, distance, dictionaryBits);
  Append(code, distancePart.bits, distancePart.count);
  return code;
}

// The end code is a length part alone, with no distance after it.
TokenCode EndCode() { return CopyLengthCode(kEndOfStreamLength); }

TokenWriter::TokenWriter(bool codedLiterals, unsigned dictionaryBits)
    : codedLiterals_(codedLiterals), dictionaryBits_(dictionaryBits) {
  writer_.PutHeader(codedLiterals, dictionaryBits);
}

void TokenWriter::Bits(uint32_t value, unsigned count) {
  // Shifting by 32 would be undefined, hence the special case. Put does not mask, so stray high
  // bits would corrupt the next code.
  writer_.Put(TokenCode{count == 32 ? value : value & ((uint32_t{1} << count) - 1), count});
}

void TokenWriter::Literal(uint8_t value) { writer_.Put(LiteralCode(codedLiterals_, value)); }

void TokenWriter::Copy(unsigned length, unsigned distance) { writer_.Put(CopyCode(length, distance, dictionaryBits_)); }

void TokenWriter::End() { writer_.Put(EndCode()); }

std::vector<uint8_t> TokenWriter::Bytes() const {
  // Padding a copy leaves the writer's waiting bits untouched, so more tokens can follow this
  // call.
  BitWriter finished = writer_;
  finished.PadToByte();
  return std::vector<uint8_t>(finished.data(), finished.data() + finished.size());
}

}  // namespace ql::dcl
