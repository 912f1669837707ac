// Colours back to byte values (see colour_match.h).
#include "QL_import/colour_match.h"

#include <algorithm>
#include <limits>

namespace ql {
namespace {

uint32_t Channel(uint32_t word, int shift) { return (word >> shift) & 0xFFu; }

uint32_t SquaredDistance(uint32_t a, uint32_t b) {
  uint32_t sum = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int d = static_cast<int>(Channel(a, shift)) - static_cast<int>(Channel(b, shift));
    sum += static_cast<uint32_t>(d * d);
  }
  return sum;
}

uint8_t NearestGrey(uint32_t pixel) {
  const uint32_t sum = Channel(pixel, 16) + Channel(pixel, 8) + Channel(pixel, 0);
  return static_cast<uint8_t>((sum + 1) / 3);  // the mean, rounded to the nearer level
}

}  // namespace

ColourMatcher ColourMatcher::ForPalette(const Palette& palette, bool pictureHasAlpha) {
  ColourMatcher matcher;
  matcher.compared_ = pictureHasAlpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
  matcher.shown_ = PaletteColourTable(palette);
  const uint32_t candidates = std::min<uint32_t>(palette.entryCount(), 256);
  for (uint32_t i = 0; i < candidates; ++i) matcher.entries_.push_back(matcher.shown_[i] & matcher.compared_);
  for (size_t i = 0; i < matcher.shown_.size(); ++i) matcher.shownCompared_[i] = matcher.shown_[i] & matcher.compared_;
  return matcher;
}

ColourMatcher ColourMatcher::ForGrey() {
  ColourMatcher matcher;
  matcher.grey_ = true;
  matcher.compared_ = 0x00FFFFFFu;
  matcher.shown_ = GreyColourTable(0xFF);
  matcher.shownCompared_ = GreyColourTable(0);
  return matcher;
}

bool ColourMatcher::MapPixels(const uint32_t* pixels, uint32_t count, uint8_t* values, size_t stride) {
  const uint32_t compared = compared_;
  const uint32_t* shown = shownCompared_.data();
  // Unedited pixels are by far the most common: a block of them is checked without a
  // branch per pixel, and only a block with a difference goes pixel by pixel.
  constexpr uint32_t kBlock = 8;
  bool changed = false;
  uint32_t x = 0;
  for (; x + kBlock <= count; x += kBlock, pixels += kBlock, values += kBlock * stride) {
    uint32_t differences = 0;
    for (uint32_t i = 0; i < kBlock; ++i) differences |= (pixels[i] & compared) ^ shown[values[i * stride]];
    if (differences != 0) changed |= MapEach(pixels, kBlock, values, stride);
  }
  changed |= MapEach(pixels, count - x, values, stride);
  return changed;
}

bool ColourMatcher::MapEach(const uint32_t* pixels, uint32_t count, uint8_t* values, size_t stride) {
  // Locals: the stores to `values` may alias any byte, members included, and would make
  // the compiler read the members again for every pixel.
  const uint32_t compared = compared_;
  const uint32_t* shown = shownCompared_.data();
  bool changed = false;
  for (uint32_t x = 0; x < count; ++x, values += stride) {
    const uint32_t pixel = pixels[x] & compared;
    if (pixel == shown[*values]) continue;
    // An off-palette pixel may come back to the value already there: counted, not changed.
    const uint8_t value = Lookup(pixel);
    changed = changed || value != *values;
    *values = value;
  }
  return changed;
}

uint8_t ColourMatcher::Nearest(uint32_t colour) const {
  if (grey_) return NearestGrey(colour);
  uint32_t best = std::numeric_limits<uint32_t>::max();
  uint8_t bestIndex = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const uint32_t distance = SquaredDistance(colour & compared_, entries_[i]);
    if (distance < best) {
      best = distance;
      bestIndex = static_cast<uint8_t>(i);
      if (distance == 0) break;  // the lowest exact entry
    }
  }
  return bestIndex;
}

uint8_t ColourMatcher::Lookup(uint32_t pixel) {
  auto it = found_.find(pixel);
  if (it == found_.end()) {
    const uint8_t value = Nearest(pixel);
    // A palette without entries offers nothing: the pixel becomes index 0, counted.
    const bool exact = (grey_ || !entries_.empty()) && Shows(value, pixel);
    it = found_.emplace(pixel, Found{value, exact}).first;
  }
  if (!it->second.exact) ++changedToFit_;
  return it->second.value;
}

}  // namespace ql
