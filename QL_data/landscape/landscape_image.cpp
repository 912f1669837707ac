#include "QL_data/landscape/landscape_image.h"

#include <cmath>
#include <cstring>

#include "QL_data/layers/tga_image.h"

namespace ql {
namespace {

constexpr uint32_t kBlockPixels = kCellBlockSide * kCellBlockSide;
constexpr uint32_t kHeightValues = 256;

// Does the map hold the whole sample block (and its height layer, when it has one)?
// A map narrower than 64 pixels would wrap into the next row, so it does not count.
bool MapHoldsBlock(const BtmMap& map) {
  if (map.IsEmpty() || map.width() < kCellBlockSide || map.layerCount() == 0) return false;
  const uint32_t lastLayer = map.layerCount() >= 2 ? 1 : 0;
  return map.Holds(kCellBlockSide - 1, kSampleTop + kCellBlockSide - 1, lastLayer);
}

}  // namespace

float HeightScale(uint32_t span) { return static_cast<float>(255.0 / static_cast<double>(span)); }

uint8_t HeightAlpha(uint32_t height, uint32_t minHeight, float scale) {
  const uint32_t above = height - minHeight;  // unsigned, as the heights are
  const double product = static_cast<double>(above) * static_cast<double>(scale);
  // A span of 0 makes scale infinite: 0 x infinity is NaN, which we take as 0.
  if (std::isnan(product)) return 0;
  if (product >= 255.0) return 255;
  return static_cast<uint8_t>(product);
}

LandscapeImageRows::LandscapeImageRows(const Landscape& landscape)
    : landscape_(landscape),
      width_(landscape.gridWidth() * kCellBlockSide),
      height_(landscape.gridHeight() * kCellBlockSide),
      scale_(HeightScale(landscape.maxHeight() - landscape.minHeight())) {
  samples_.reserve(landscape.tiles().size());
  for (const auto& tile : landscape.tiles()) samples_.push_back(SampleTile(*tile));
}

LandscapeImageRows::TileSamples LandscapeImageRows::SampleTile(const TileBase& tile) {
  TileSamples samples;
  const BtmMap& map = tile.map;
  if (!MapHoldsBlock(map)) return samples;
  samples.hasMap = true;
  samples.hasHeight = map.layerCount() >= 2;
  samples.colours.resize(kBlockPixels);
  if (samples.hasHeight) samples.heights.resize(kBlockPixels);
  const uint32_t shift = static_cast<uint32_t>(tile.l) & 31;
  for (uint32_t k = 0; k < kCellBlockSide; ++k) {
    for (uint32_t x = 0; x < kCellBlockSide; ++x) {
      const int32_t column = static_cast<int32_t>(x);
      const int32_t row = static_cast<int32_t>(kSampleTop + k);
      const uint32_t at = k * kCellBlockSide + x;
      samples.colours[at] = map.PixelColour(column, row, 0) & 0x00FFFFFFu;
      if (samples.hasHeight) samples.heights[at] = static_cast<uint8_t>(map.Sample(column, row, 1) >> shift);
    }
  }
  return samples;
}

void LandscapeImageRows::PrepareGridRow(uint32_t gridRow) {
  const uint32_t columns = landscape_.gridWidth();
  alphaByHeight_.assign(static_cast<size_t>(columns) * kHeightValues, 0);
  fixedAlpha_.assign(columns, 0);
  hasHeight_.assign(columns, 0);
  rowHeights_.resize(static_cast<size_t>(columns) * kCellBlockSide);
  for (uint32_t j = 0; j < columns; ++j) {
    const TileCell& cell = landscape_.cells()[static_cast<size_t>(gridRow) * columns + j];
    const TileSamples& samples = samples_[static_cast<size_t>(cell.tileIndex)];
    hasHeight_[j] = samples.hasHeight ? 1 : 0;
    if (samples.hasHeight) {
      uint8_t* table = &alphaByHeight_[static_cast<size_t>(j) * kHeightValues];
      for (uint32_t t = 0; t < kHeightValues; ++t) {
        table[t] = HeightAlpha(cell.baseHeight + t, landscape_.minHeight(), scale_);
      }
    } else {
      fixedAlpha_[j] = static_cast<uint32_t>(HeightAlpha(cell.baseHeight, landscape_.minHeight(), scale_)) << 24;
    }
  }
  preparedRow_ = gridRow;
}

void LandscapeImageRows::FillRow(uint32_t row, uint32_t* out) {
  const uint32_t pictureRow = height_ - 1 - row;  // grid row 0 is the top of the picture
  const uint32_t gridRow = pictureRow / kCellBlockSide;
  const uint32_t k = pictureRow % kCellBlockSide;
  if (gridRow != preparedRow_) PrepareGridRow(gridRow);
  const uint32_t columns = landscape_.gridWidth();
  const size_t blockRow = static_cast<size_t>(k) * kCellBlockSide;

  // Two passes: first the cells' sample rows are copied into the output and a row of
  // heights (plain copies, whose cache misses overlap well), then alpha is put in over
  // contiguous memory. Done cell by cell in one pass, each cell's scattered sample row
  // stalled the table lookups behind it.
  for (uint32_t j = 0; j < columns; ++j) {
    const TileCell& cell = landscape_.cells()[static_cast<size_t>(gridRow) * columns + j];
    const TileSamples& samples = samples_[static_cast<size_t>(cell.tileIndex)];
    uint32_t* pixel = out + static_cast<size_t>(j) * kCellBlockSide;
    if (samples.hasMap) {
      std::memcpy(pixel, &samples.colours[blockRow], kCellBlockSide * sizeof(uint32_t));
    } else {
      std::memset(pixel, 0, kCellBlockSide * sizeof(uint32_t));  // no usable map: colour 0
    }
    if (samples.hasHeight) {
      std::memcpy(&rowHeights_[static_cast<size_t>(j) * kCellBlockSide], &samples.heights[blockRow], kCellBlockSide);
    }
  }
  for (uint32_t j = 0; j < columns; ++j) {
    uint32_t* pixel = out + static_cast<size_t>(j) * kCellBlockSide;
    if (!hasHeight_[j]) {
      // Alpha from the base height alone.
      for (uint32_t x = 0; x < kCellBlockSide; ++x) pixel[x] |= fixedAlpha_[j];
      continue;
    }
    const uint8_t* heights = &rowHeights_[static_cast<size_t>(j) * kCellBlockSide];
    const uint8_t* alpha = &alphaByHeight_[static_cast<size_t>(j) * kHeightValues];
    for (uint32_t x = 0; x < kCellBlockSide; ++x) pixel[x] |= static_cast<uint32_t>(alpha[heights[x]]) << 24;
  }
}

LandscapeStatus Landscape::WriteImage(const std::string& path, platform::OsStatus& osStatus) const {
  osStatus = platform::OsStatus::Ok();
  if (cellsRead_ != cells_.size() || data_ == nullptr) return LandscapeStatus::kNotRead;
  if (gridWidth_ > kMaxImageGridSide || gridHeight_ > kMaxImageGridSide) return LandscapeStatus::kGridTooLargeForImage;
  LandscapeImageRows rows(*this);
  TgaStreamWriter writer;
  osStatus = writer.Open(path, rows.width(), rows.height());
  if (!osStatus) return LandscapeStatus::kImageWriteFailed;
  std::vector<uint32_t> row(rows.width());
  for (uint32_t r = 0; r < rows.height(); ++r) {
    rows.FillRow(r, row.data());
    osStatus = writer.WriteRow(row.data());
    if (!osStatus) return LandscapeStatus::kImageWriteFailed;
  }
  osStatus = writer.Finish();
  return osStatus ? LandscapeStatus::kOk : LandscapeStatus::kImageWriteFailed;
}

}  // namespace ql
