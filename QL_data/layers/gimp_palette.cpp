// GIMP palette text (see gimp_palette.h).
#include "QL_data/layers/gimp_palette.h"

#include <algorithm>
#include <cstdio>

namespace ql {

// Builds the text in memory, a fixed header and then one line per entry in index order, so an
// empty palette gives the header alone.
std::string GimpPaletteText(const Palette& palette, const std::string& name) {
  std::string text = "GIMP Palette\nName: " + name + "\nColumns: 16\n#\n";
  const uint32_t count = std::min<uint32_t>(palette.entryCount(), 256);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t c = palette.Colour(i);
    // The longest line, with three-digit index and alpha, takes 32 characters plus the terminator,
    // so it fits.
    char line[64];
    const unsigned alpha = c >> 24;
    if (alpha == 0xFF) {
      std::snprintf(line, sizeof line, "%3u %3u %3u\tIndex %u\n", (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, i);
    } else {
      std::snprintf(line, sizeof line, "%3u %3u %3u\tIndex %u alpha %u\n", (c >> 16) & 0xFF, (c >> 8) & 0xFF,
                    c & 0xFF, i, alpha);
    }
    text += line;
  }
  return text;
}

}  // namespace ql
