// Reading 32-bit uncompressed true-colour TGA images: the form the ripper writes, so that
// edited images can come back into layer maps and masks.
//
// Accepted: image type 2 (uncompressed true colour), no colour map, 32 bits per pixel,
// columns left to right, rows bottom-up (descriptor bit 5 clear, as the ripper writes) or
// top-down (bit 5 set, as some editors save), 0 or 8 attribute bits. An image ID field is
// skipped and bytes after the pixels (an editor's TGA 2.0 extension area and footer) are
// ignored. Everything else is refused with a status that names the difference.
// Example: 00 00 02 00 00 00 00 00 00 00 00 00 01 00 01 00 20 28 33 22 11 44 is a 1 x 1
// top-down image whose one pixel is the word 0x44112233 (alpha 0x44, red 0x11, green 0x22,
// blue 0x33).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ql {

enum class TgaReadStatus {
  kOk,
  kShorterThanHeader,   // fewer than 18 bytes, or the ID field runs past the end
  kColourMapped,        // a colour map is present (colour-map type not 0)
  kCompressed,          // run-length compressed (image type 9, 10 or 11)
  kNotTrueColour,       // any other image type
  kNot32Bits,           // pixel depth other than 32
  kUnsupportedOrder,    // columns right to left, or interleaved rows
  kUnsupportedAlpha,    // attribute bits other than 0 or 8
  kPixelDataShort,      // fewer than width x height x 4 bytes of pixels
};

const char* TgaReadStatusMessage(TgaReadStatus status);

// An image read in place: it points into the file bytes given to Parse, which must outlive it.
class TgaView {
 public:
  TgaReadStatus Parse(const uint8_t* data, size_t size);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // The 4 x width file bytes (blue, green, red, alpha per pixel) of the picture's row
  // `row`, counted from the top whichever order the file stores; row below height.
  const uint8_t* Row(uint32_t row) const {
    const uint32_t stored = topDown_ ? row : height_ - 1 - row;
    return pixels_ + size_t{stored} * width_ * 4;
  }
  // The pixel word 0xAARRGGBB at column x of a row given by Row().
  static uint32_t PixelAt(const uint8_t* row, uint32_t x) {
    const uint8_t* p = row + size_t{x} * 4;
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  }

 private:
  const uint8_t* pixels_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  bool topDown_ = false;
};

}  // namespace ql
