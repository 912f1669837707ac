// The decoded picture (see picture.h).
#include "QL_data/layers/picture.h"

#include <new>

namespace ql {

bool Picture::Reset(uint32_t width, uint32_t height, bool hasAlpha) {
  width_ = 0;
  height_ = 0;
  hasAlpha_ = hasAlpha;
  const uint64_t count = uint64_t{width} * height;  // at most 2^64 - 2^33 + 1: no overflow
  if (count > pixels_.max_size() || count > SIZE_MAX / sizeof(uint32_t)) return false;
  // Grown only: a vector cut down and grown again sets every new word to zero, which a
  // decoder then writes over, picture after picture.
  try {
    if (pixels_.size() < count) pixels_.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    pixels_.clear();
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

}  // namespace ql
