// A decoder's input taken from a stretch of a file or memory behind a RandomAccess: an
// archive entry's stored bytes, a ZIP member's compressed bytes. It reads in pieces and
// never beyond the stretch, so memory stays at one piece whatever the stretch's size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/random_access.h"
#include "dcl_implode/dcl_explode.h"

namespace ql::dcl {

class RangeSource : public ByteSource {
 public:
  static constexpr size_t kPiece = 64 * 1024;

  // The `size` bytes at `offset`, which the caller has checked lie within the input.
  RangeSource(RandomAccess& input, uint64_t offset, uint64_t size)
      : input_(input), offset_(offset), left_(size), buffer_(static_cast<size_t>(std::min<uint64_t>(size, kPiece))) {}

  bool Next(const uint8_t*& data, size_t& size) override {
    size = static_cast<size_t>(std::min<uint64_t>(left_, buffer_.size()));
    data = buffer_.data();
    if (size == 0) return true;
    if (!input_.ReadAt(offset_, buffer_.data(), size)) {
      failed = true;
      return false;
    }
    offset_ += size;
    left_ -= size;
    return true;
  }

  bool failed = false;  // a read failed: the stretch could not be read as a whole

 private:
  RandomAccess& input_;
  uint64_t offset_;
  uint64_t left_;
  std::vector<uint8_t> buffer_;
};

}  // namespace ql::dcl
