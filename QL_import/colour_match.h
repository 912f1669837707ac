// Turning the colours of an edited picture back into the byte values a layer map or a mask
// stores: palette indices, or grey levels.
//
// Palette layers: a pixel becomes the index whose colour word (alpha included) it is.
// Where several entries share that colour, the value the template holds at that pixel is
// kept when it is one of them, else the lowest index is taken. A colour no entry has gets
// the nearest entry: the smallest sum of squared differences over the four channels
// alpha, red, green and blue, all weighted alike; ties go to the lowest index. A picture
// saved without alpha (24-bit, grey) says nothing of alpha: its pixels are matched, and
// measured, on red, green and blue only, the same rules otherwise.
// Example: with entries 0 = 0xFF000000 and 1 = 0xFFFFFFFF, the pixel 0xFF101010 becomes
// index 0 and is counted as changed to fit.
//
// Grey layers: a pixel with red = green = blue becomes that level; any other becomes the
// nearest grey by the same measure, the rounded mean of red, green and blue, and is
// counted. Alpha is not looked at: a grey layer's images have one fixed alpha (255 for a
// map, 0 for a mask) that carries nothing, and editors often change it.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "QL_data/layers/btm_map.h"

namespace ql {

class ColourMatcher {
 public:
  // Indices 0 .. min(entryCount, 256) - 1 of the palette are the candidates for new
  // values. A template value beyond the entries (a damaged file) is kept where the image
  // shows the colour ql_data drew for it, so such files still come back unchanged.
  // `pictureHasAlpha` false matches on red, green and blue only.
  static ColourMatcher ForPalette(const Palette& palette, bool pictureHasAlpha);
  static ColourMatcher ForGrey();

  // Maps `count` pixel words onto `values`, `stride` bytes apart, which hold the template's
  // values on entry: a value stays where it shows its pixel, otherwise the pixel's value is
  // looked up (and counted when inexact). True when some value changed.
  bool MapPixels(const uint32_t* pixels, uint32_t count, uint8_t* values, size_t stride);
  // The value for a colour that no template value stands behind (the averages of reduced
  // copies); nothing is counted.
  uint8_t Nearest(uint32_t colour) const;
  // The colour that a stored value shows (palette colour, or grey v, v, v with alpha 255).
  uint32_t ColourOf(uint8_t value) const { return shown_[value]; }
  // True when `value` shows `pixel` exactly, as far as the picture tells colours apart: a
  // pixel mapped to a value that does not show it was changed to fit.
  bool Shows(uint8_t value, uint32_t pixel) const { return (pixel & compared_) == shownCompared_[value]; }

  // Pixels that no value shows exactly and that were changed to the nearest one.
  uint64_t changedToFit() const { return changedToFit_; }

 private:
  bool MapEach(const uint32_t* pixels, uint32_t count, uint8_t* values, size_t stride);
  uint8_t Lookup(uint32_t pixel);

  bool grey_ = false;
  uint32_t compared_ = 0xFFFFFFFFu;  // the bits of a pixel that tell colours apart
  ColourTable shown_{};
  ColourTable shownCompared_{};  // shown_ & compared_
  std::vector<uint32_t> entries_;  // candidate colours, by index
  // Colours met before that no template value showed: the value found and whether it
  // matched exactly. Edited images repeat few colours, so each is searched once.
  struct Found {
    uint8_t value;
    bool exact;
  };
  std::unordered_map<uint32_t, Found> found_;
  uint64_t changedToFit_ = 0;
};

}  // namespace ql
