// The file side of layer maps: writing a layer as a TGA or PNG file, a row at a time, so
// that no whole image is held beside the map.
// Kept apart from the parser so that the format code itself only ever sees bytes.
#include "QL_data/layers/btm_map.h"

namespace ql {

LayerStatus BtmMap::WriteLayerTga(const std::string& path, uint8_t layer, TgaStreamWriter& writer,
                                  platform::OsStatus& writeStatus) const {
  writeStatus = platform::OsStatus::Ok();
  if (width_ > kTgaMaxSide || height_ > kTgaMaxSide) return LayerStatus::kTooLargeForImage;
  writeStatus = writer.Open(path, width_, height_);
  if (!writeStatus) return LayerStatus::kWriteFailed;
  const ColourTable colours = LayerColours(layer);
  std::vector<uint32_t> row(width_);
  // The file holds the bottom of the picture first: the map's last row.
  for (uint32_t storageRow = 0; storageRow < height_; ++storageRow) {
    LayerRow(layer, height_ - 1 - storageRow, colours, row.data());
    writeStatus = writer.WriteRow(row.data());
    if (!writeStatus) return LayerStatus::kWriteFailed;
  }
  writeStatus = writer.Finish();
  return writeStatus ? LayerStatus::kOk : LayerStatus::kWriteFailed;
}

LayerStatus BtmMap::WriteLayerPng(const std::string& path, uint8_t layer, PngStreamWriter& writer,
                                  platform::OsStatus& writeStatus) const {
  if (layer >= layerCount_) return LayerStatus::kNoLayers;
  const size_t rowStride = size_t{width_} * layerCount_;
  writeStatus = writer.WriteIndexed(path, pixels_.data() + layer, width_, height_, layerCount_, rowStride,
                                    LayerColours(layer));
  return writeStatus ? LayerStatus::kOk : LayerStatus::kWriteFailed;
}

}  // namespace ql
