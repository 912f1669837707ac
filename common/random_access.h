// Random access to the bytes of an archive, for readers that must not load a whole file.
//
// The .pak directory reader and the ZIP reader take their bytes from a RandomAccess: an
// open file in the tools (platform::FileRandomAccess), memory in the tests and the fuzzers
// (MemoryRandomAccess). A reader asks only for bytes it has checked lie within Size().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ql {

class RandomAccess {
 public:
  virtual ~RandomAccess() = default;
  virtual uint64_t Size() const = 0;
  // Fills `buffer` with exactly the `size` bytes at `position`; false when they could not
  // all be read (past the end, or a read error).
  virtual bool ReadAt(uint64_t position, uint8_t* buffer, size_t size) = 0;
};

class MemoryRandomAccess : public RandomAccess {
 public:
  MemoryRandomAccess(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t position, uint8_t* buffer, size_t size) override {
    if (position > size_ || size > size_ - position) return false;
    if (size != 0) std::memcpy(buffer, data_ + position, size);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace ql
