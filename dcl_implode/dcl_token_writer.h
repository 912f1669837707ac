// Writes DCL Implode streams token by token.
//
// The decoder's tests, fuzz seeds and benchmark compressor need streams whose every token
// they choose: this writer puts the two header bytes, then literals, copies and the end
// code exactly as asked, with the fixed codes of dcl_codes.h. It does no match finding of
// its own. Example: TokenWriter w(false, 4); w.Literal('A'); w.Literal('I'); w.Copy(11, 2);
// w.End(); gives the 8 bytes 00 04 82 24 25 8F 80 7F, which expand to "AIAIAIAIAIAIA".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ql::dcl {

class TokenWriter {
 public:
  // codedLiterals selects header byte 0 (1 = coded, 0 = plain); dictionaryBits is header
  // byte 1 (4, 5 or 6; other values are written as given, for malformed streams).
  TokenWriter(bool codedLiterals, unsigned dictionaryBits);

  void Literal(uint8_t value);
  // A copy of `length` (2..518) bytes from `distance` bytes back: distance 1..256 for
  // length 2, 1..(64 << dictionaryBits) otherwise. Out-of-range values are a caller bug.
  void Copy(unsigned length, unsigned distance);
  void End();
  // `count` raw bits of `value`, least significant first, for hand-made malformed input.
  void Bits(uint32_t value, unsigned count);
  // The bytes so far, the last partial byte padded with zero bits.
  std::vector<uint8_t> Bytes() const;

 private:
  void Code(uint16_t pattern, unsigned length) { Bits(pattern, length); }

  bool codedLiterals_;
  unsigned dictionaryBits_;
  std::vector<uint8_t> bytes_;
  uint64_t pending_ = 0;  // bits not yet in a whole byte
  unsigned pendingCount_ = 0;
};

// Largest copy distance for a length with a given dictionary (64 << bits, or 256 for 2).
inline unsigned MaxDistance(unsigned length, unsigned dictionaryBits) {
  return length == 2 ? 256u : (64u << dictionaryBits);
}

}  // namespace ql::dcl
