// Writes DCL Implode streams token by token.
//
// The decoder's tests and fuzz seeds need streams whose every token they choose: this
// writer puts the two header bytes, then literals, copies and the end code exactly as
// asked, with the fixed codes of dcl_codes.h. It does no match finding of its own (the
// compressor in dcl_implode.h does, and shares the token codes below). Example:
// TokenWriter w(false, 4); w.Literal('A'); w.Literal('I'); w.Copy(11, 2); w.End(); gives
// the 8 bytes 00 04 82 24 25 8F 80 7F, which expand to "AIAIAIAIAIAIA".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ql::dcl {

// One token as it appears in the stream: `count` bits, the first stream bit in bit 0.
// The longest token, a copy, takes 1 + 7 + 8 + 8 + 6 = 30 bits.
struct TokenCode {
  uint32_t bits = 0;
  unsigned count = 0;
};

// Flag bit and literal: 8 plain bits, or the literal's code in coded-literal mode.
TokenCode LiteralCode(bool codedLiterals, uint8_t value);
// A copy is its length part, then its distance part:
//   flag bit 1, length code and extra bits (length 2..518; 519 is the end code);
//   distance code (high six bits of distance - 1) and low bits (two for length 2, else
//   dictionaryBits), distance 1..MaxDistance(length, dictionaryBits).
TokenCode CopyLengthCode(unsigned length);
TokenCode CopyDistanceCode(unsigned length, unsigned distance, unsigned dictionaryBits);
TokenCode CopyCode(unsigned length, unsigned distance, unsigned dictionaryBits);
TokenCode EndCode();

// Gathers codes into stream bytes: the first code bit in bit 0 of the first byte. Bits
// wait in a 64-bit buffer and go out four bytes at a time; a code has at most 32 bits and
// fewer than 32 wait, so they always fit. Both the compressor and TokenWriter write
// through it.
class BitWriter {
 public:
  void Put(TokenCode code) {
    pending_ |= uint64_t{code.bits} << pendingCount_;
    pendingCount_ += code.count;
    // The low four bytes are stored after every code and kept once 32 bits wait: a branch
    // on that would go either way at random, and a mispredicted branch costs more than
    // four stores.
    if (bytes_.size() < used_ + 4) bytes_.resize(2 * bytes_.size() + 64);
    uint8_t* out = bytes_.data() + used_;
    for (int byte = 0; byte < 4; ++byte) out[byte] = static_cast<uint8_t>(pending_ >> (8 * byte));
    const unsigned whole = pendingCount_ / 32;  // 0 or 1
    used_ += 4 * whole;
    pending_ >>= 32 * whole;
    pendingCount_ -= 32 * whole;
  }
  // The stream's two header bytes: the literal mode (1: coded) and the dictionary's size in
  // bits of a distance's low part (4, 5 or 6; tests may write any byte).
  void PutHeader(bool codedLiterals, unsigned dictionaryBits) {
    Put(TokenCode{codedLiterals ? 1u : 0u, 8});
    Put(TokenCode{dictionaryBits & 0xFFu, 8});
  }
  // Moves the bits still waiting into whole bytes, the last one padded with zero bits.
  void PadToByte() {
    const size_t count = (pendingCount_ + 7) / 8;
    if (bytes_.size() < used_ + count) bytes_.resize(used_ + count);
    for (size_t byte = 0; byte < count; ++byte) bytes_[used_++] = static_cast<uint8_t>(pending_ >> (8 * byte));
    pending_ = 0;
    pendingCount_ = 0;
  }
  // The whole bytes so far; a caller may hand them on and clear them.
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return used_; }
  void Clear() { used_ = 0; }

 private:
  std::vector<uint8_t> bytes_;  // bytes_[0..used_) are the stream; the rest is room
  size_t used_ = 0;
  uint64_t pending_ = 0;  // bits not yet in bytes_
  unsigned pendingCount_ = 0;
};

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
  bool codedLiterals_;
  unsigned dictionaryBits_;
  BitWriter writer_;
};

// The plain low bits of a copy's distance - 1: two for length 2, else dictionaryBits; above
// them, the six high bits that the distance code covers.
inline unsigned DistanceLowBits(unsigned length, unsigned dictionaryBits) { return length == 2 ? 2u : dictionaryBits; }
// Largest copy distance for a length with a given dictionary (64 << bits, or 256 for 2).
inline unsigned MaxDistance(unsigned length, unsigned dictionaryBits) {
  return 64u << DistanceLowBits(length, dictionaryBits);
}

}  // namespace ql::dcl
