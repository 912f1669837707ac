// Fuzz target for the layer-map parser: any bytes as a .btm file image. A map that parses
// is read everywhere a caller may read it (inside and just outside the raster, every layer
// image), so an out-of-bounds read anywhere shows up under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "QL_data/layers/btm_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ql::BtmMap map;
  uint32_t consumed = 0;
  if (map.Parse(data, size, &consumed) != ql::LayerStatus::kOk) {
    if (!map.IsEmpty() || consumed != 0) std::abort();
    return 0;
  }
  if (consumed > size) std::abort();
  const auto width = static_cast<int32_t>(map.width() > 70000 ? 70000 : map.width());
  const auto height = static_cast<int32_t>(map.height() > 70000 ? 70000 : map.height());
  for (uint8_t layer = 0; layer < 3; ++layer) {
    const int32_t xs[] = {-1, 0, width - 1, width, width + 1};
    const int32_t ys[] = {-1, 0, height - 1, height, 128, 191};
    for (int32_t x : xs) {
      for (int32_t y : ys) map.PixelColour(x, y, layer);
    }
    ql::TgaImage image;
    if (map.LayerImage(layer, image) == ql::LayerStatus::kOk &&
        image.pixels().size() != static_cast<size_t>(map.width()) * map.height()) {
      std::abort();
    }
  }
  return 0;
}
