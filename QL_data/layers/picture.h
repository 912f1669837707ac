// A decoded picture: what every image reader (TGA, PNG) gives the importer, whatever the
// file's form (compressed or not, true colour, grey or colour-mapped, either row order).
//
// width x height pixel words 0xAARRGGBB (alpha in bits 24..31, then red, green, blue),
// row 0 the top row of the picture, each row from its left column. Whether the picture
// carries alpha is kept beside the pixels: a picture saved without it (24-bit, grey, a
// colour map without alpha) holds alpha 0xFF in every pixel, and that byte says nothing
// about what the artist meant, so a matcher compares red, green and blue only.
// Example: a 2 x 1 grey picture of levels 0x10 and 0x80 holds 0xFF101010 0xFF808080 with
// hasAlpha() false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ql {

class Picture {
 public:
  // Makes the picture width x height and says whether it carries alpha. The buffer keeps
  // its room from picture to picture; its pixels are left as they were, so a decoder must
  // write every one before it reports success. False when the memory cannot be had (the
  // picture is then empty); callers check the declared size against what they expect
  // before they ask.
  bool Reset(uint32_t width, uint32_t height, bool hasAlpha);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  bool hasAlpha() const { return hasAlpha_; }

  // The width pixel words of row y (0 = top), y below height.
  const uint32_t* Row(uint32_t y) const { return pixels_.data() + size_t{y} * width_; }
  uint32_t* Row(uint32_t y) { return pixels_.data() + size_t{y} * width_; }
  uint32_t At(uint32_t x, uint32_t y) const { return Row(y)[x]; }

 private:
  std::vector<uint32_t> pixels_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  bool hasAlpha_ = false;
};

// The alpha a picture without alpha holds in every pixel.
constexpr uint32_t kOpaqueAlpha = 0xFF000000u;

}  // namespace ql
