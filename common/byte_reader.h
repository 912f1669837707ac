// Bounded little-endian reading of untrusted bytes.
//
// Every file format of the toolset is parsed from memory through this cursor. It never
// reads outside the span it was given: a read that does not fit sets a sticky failure
// state, returns 0, and every later read fails too, so a parser can read a whole record
// and check Ok() once. Values are built from shifts, never by overlaying host structs, so
// the result does not depend on the host's byte order or alignment.
//
// Example: over the bytes 71 6E 00 00 05, U32() gives 0x00006E71, then U32() fails
// (only one byte is left) and Ok() turns false.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ql {

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Ok() const { return ok_; }
  size_t Position() const { return pos_; }
  size_t Size() const { return size_; }
  size_t Remaining() const { return ok_ ? size_ - pos_ : 0; }
  const uint8_t* Data() const { return data_; }

  // Moves to an absolute position; a position past the end fails.
  bool Seek(size_t position) {
    if (!ok_ || position > size_) return Fail();
    pos_ = position;
    return true;
  }

  bool Skip(size_t count) {
    if (!ok_ || count > size_ - pos_) return Fail();
    pos_ += count;
    return true;
  }

  // Address of the next `count` bytes, which are consumed; nullptr when they are not all there.
  const uint8_t* Take(size_t count) {
    if (!ok_ || count > size_ - pos_) {
      Fail();
      return nullptr;
    }
    const uint8_t* at = data_ + pos_;
    pos_ += count;
    return at;
  }

  uint8_t U8() {
    const uint8_t* p = Take(1);
    if (!p) return 0;
    return p[0];
  }

  uint16_t U16() {
    const uint8_t* p = Take(2);
    if (!p) return 0;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  }

  uint32_t U32() {
    const uint8_t* p = Take(4);
    if (!p) return 0;
    return LoadU32(p);
  }

  int32_t I32() { return static_cast<int32_t>(U32()); }

  static uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }

 private:
  bool Fail() {
    ok_ = false;
    return false;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace ql
