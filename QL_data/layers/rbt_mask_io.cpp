// The file side of masks: writing a decoded mask as a TGA or PNG file. Rows are decoded
// and written one at a time (for TGA the bottom row of the picture, the mask's last row,
// first), so memory stays at one row however large the mask.
#include "QL_data/layers/rbt_mask.h"

#include <array>

#include "QL_data/layers/tga_image.h"

namespace ql {

LayerStatus RbtMask::WriteTga(const std::string& path, TgaStreamWriter& writer, platform::OsStatus& writeStatus) const {
  writeStatus = writer.Open(path, width_, height_);
  if (!writeStatus) return LayerStatus::kWriteFailed;
  std::vector<uint8_t> decoded(width_);
  std::vector<uint32_t> pixels(width_);
  for (uint32_t storageRow = 0; storageRow < height_; ++storageRow) {
    const LayerStatus status = PixelRow(height_ - 1 - storageRow, decoded.data(), pixels.data());
    if (status != LayerStatus::kOk) {
      writer.Abandon();  // the writer outlives this file: its partial file goes now
      return status;
    }
    writeStatus = writer.WriteRow(pixels.data());
    if (!writeStatus) return LayerStatus::kWriteFailed;
  }
  writeStatus = writer.Finish();
  return writeStatus ? LayerStatus::kOk : LayerStatus::kWriteFailed;
}

LayerStatus RbtMask::WritePng(const std::string& path, PngStreamWriter& writer, platform::OsStatus& writeStatus) const {
  writeStatus = platform::OsStatus::Ok();
  std::vector<uint8_t> decoded(width_);
  std::array<bool, 256> used{};
  for (uint32_t row = 0; row < height_; ++row) {
    const LayerStatus status = DecodeRowAt(row, decoded.data());
    if (status != LayerStatus::kOk) return status;
    for (const uint8_t value : decoded) used[value] = true;
  }
  writeStatus = writer.OpenIndexed(path, width_, height_, colours_, used);
  for (uint32_t row = 0; writeStatus && row < height_; ++row) {
    DecodeRowAt(row, decoded.data());  // decoded once already
    writeStatus = writer.WriteIndexedRow(decoded.data(), 1);
  }
  if (writeStatus) writeStatus = writer.Finish();
  return writeStatus ? LayerStatus::kOk : LayerStatus::kWriteFailed;
}

}  // namespace ql
