// Fuzz target for the landscape reader: any bytes as a .lnd file. A sound landscape is
// also turned into its tile table lines and image rows, with every tile given the same
// small voxel map (or none, by the parity of its name's length), so the image code sees
// maps, missing maps, shifts and heights from hostile files too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "QL_data/landscape/landscape.h"
#include "QL_data/landscape/landscape_image.h"
#include "QL_data/landscape/tile_table.h"
#include "common/byte_writer.h"

namespace {

std::vector<uint8_t> SmallVoxelMap() {
  const uint32_t width = 64, height = 192, layers = 2;
  const uint32_t dataSize = width * height * layers;
  std::vector<uint8_t> file(56, 0);
  ql::StoreU32(&file[36], width);
  ql::StoreU32(&file[40], height);
  ql::StoreU32(&file[44], layers);
  ql::StoreU32(&file[48], dataSize);
  for (uint32_t i = 0; i < dataSize; ++i) file.push_back(static_cast<uint8_t>(i * 37 + (i >> 7)));
  ql::StoreU32(&file[24], static_cast<uint32_t>(file.size()));
  return file;
}

class FuzzMaps : public ql::TileMapSource {
 public:
  explicit FuzzMaps(const std::vector<uint8_t>& map) : map_(map) {}
  bool LoadMap(const std::string& fileName, ql::BtmMap& map) override {
    if (fileName.size() % 2 != 0) return false;
    return map.Parse(map_.data(), map_.size()) == ql::LayerStatus::kOk;
  }

 private:
  const std::vector<uint8_t>& map_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so a read past the end is caught.
  const std::vector<uint8_t> bytes(data, data + size);
  const std::vector<uint8_t> voxelMap = SmallVoxelMap();
  FuzzMaps maps(voxelMap);
  ql::Landscape landscape;
  // Blocks of a few bytes (by the parity of the size) put reads across block boundaries.
  const size_t blockBytes = size % 2 != 0 ? 13 : ql::LandscapeBytes::kDefaultBlockBytes;
  if (landscape.Parse(bytes.data(), bytes.size(), maps, blockBytes) != ql::LandscapeStatus::kOk) return 0;

  (void)landscape.VisitCells([&](size_t, const ql::TileCell& cell, const ql::CellTableValues& values) {
    (void)ql::FormatTileTableLine(landscape.tile(cell.tileIndex), values);
  });
  if (landscape.gridWidth() > ql::kMaxImageGridSide || landscape.gridHeight() > ql::kMaxImageGridSide) return 0;
  ql::LandscapeImageRows rows(landscape);
  std::vector<uint32_t> row(rows.width());
  // Every grid row once (its first and last pixel rows), so the work stays small.
  for (uint32_t r = 0; r < rows.height(); r += 63) (void)rows.FillRow(r, row.data());
  return 0;
}
