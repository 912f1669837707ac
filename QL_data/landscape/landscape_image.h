// The landscape image: every cell of the grid becomes a block of 64 x 64 pixels, colour
// from the colour layer of its tile's voxel map and alpha from its height.
//
// A cell's block samples columns 0-63 and rows 128-191 of the map's stored raster (in a
// map 128 pixels wide, the copy reduced by 2). The height of a pixel is the cell's base
// height plus the map's height byte shifted right by the low five bits of the tile's l;
// alpha is (height - minHeight) times scale, where scale = 255 / (maxHeight - minHeight)
// rounded to single precision, truncated and capped at 255.
// Example: with minHeight 0 and maxHeight 258, scale is the float just below 255/258, so a
// height of 86 gives alpha 84 rather than 85.
//
// The image is produced one storage row at a time (row 0 is the bottom of the picture,
// i.e. the last pixel row of the last grid row), so a 4 GiB picture never sits in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "QL_data/landscape/landscape.h"

namespace ql {

constexpr uint32_t kSampleTop = 128;  // first map row of the sampled block

// Alpha of a height, as described above; `scale` is the single-precision scale.
uint8_t HeightAlpha(uint32_t height, uint32_t minHeight, float scale);
// 255 / span, rounded once to single precision.
float HeightScale(uint32_t span);

class LandscapeImageRows {
 public:
  explicit LandscapeImageRows(const Landscape& landscape);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // Fills `out` (width() words) with storage row `row` as 0xAARRGGBB pixel words.
  void FillRow(uint32_t row, uint32_t* out);

 private:
  // The 64 x 64 sample block of one tile, taken out of its map once.
  struct TileSamples {
    bool hasMap = false;           // the map holds the whole block
    bool hasHeight = false;        // the map has a height layer
    std::vector<uint32_t> colours; // top byte cleared
    std::vector<uint8_t> heights;  // height byte already shifted by l
  };
  static TileSamples SampleTile(const TileBase& tile);
  void PrepareGridRow(uint32_t gridRow);

  const Landscape& landscape_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  float scale_ = 0;
  std::vector<TileSamples> samples_;  // by tileIndex
  // For the grid row in hand: per cell, the alpha of base height + t for t = 0..255, or
  // one fixed alpha (already in bits 24-31) for cells without a height layer.
  uint32_t preparedRow_ = UINT32_MAX;
  std::vector<uint8_t> alphaByHeight_;
  std::vector<uint32_t> fixedAlpha_;
  std::vector<uint8_t> hasHeight_;   // per cell: the alpha comes from alphaByHeight_
  std::vector<uint8_t> rowHeights_;  // the height bytes of the row being filled
};

}  // namespace ql
