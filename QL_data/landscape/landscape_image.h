// The landscape image: every cell of the grid becomes a block of 64 x 64 pixels, colour
// from the colour layer of its tile's voxel map and alpha from its height.
//
// A cell's block is its tile's sample block (tiles.h). The height of a pixel is the
// cell's base height plus the block's height byte, shifted right by the low five bits of
// the tile's l; alpha is (height - minHeight) times scale, where scale = 255 / (maxHeight
// - minHeight) rounded to single precision, truncated and capped at 255.
// Example: with minHeight 0 and maxHeight 258, scale is the float just below 255/258, so a
// height of 86 gives alpha 84 rather than 85.
//
// The image is produced a few storage rows at a time, as many as one write takes (row 0 is
// the bottom of the picture, i.e. the last pixel row of the last grid row), so a 4 GiB
// picture never sits in memory; the cells of a grid row are read from the landscape file
// when its first pixel row is made, so that memory does not grow with the cells either.
#pragma once

#include <cstdint>
#include <vector>

#include "QL_data/landscape/cell_pixels.h"
#include "QL_data/landscape/landscape.h"

namespace ql {

// Alpha of a height, as described above; `scale` is the single-precision scale.
uint8_t HeightAlpha(uint32_t height, uint32_t minHeight, float scale);
// 255 / span, rounded once to single precision.
float HeightScale(uint32_t span);

class LandscapeImageRows {
 public:
  explicit LandscapeImageRows(const Landscape& landscape);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // Writes storage rows firstRow to firstRow + count - 1 as TGA file bytes (4 x width()
  // of them a row, one row after the other) at `out`. The rows lie in one grid row: rows
  // from the next multiple of 64 on are not written. The cells of the grid row are read
  // again from the landscape's file; fails when the file changed.
  LandscapeStatus EncodeRows(uint32_t firstRow, uint32_t count, uint8_t* out);
  // Storage row `row` as 0xAARRGGBB pixel words (width() of them).
  LandscapeStatus FillRow(uint32_t row, uint32_t* out);

 private:
  // How one cell of the grid row in hand is drawn: its tile's sample block, and the alpha
  // of base height + t for t = 0 up to the block's highest sample (a tile without heights
  // samples 0 only), at alphaByHeight_[table]. The sample has only 256 values, so the
  // table gives exactly the alpha computed pixel by pixel.
  struct CellDrawing {
    const uint32_t* block = nullptr;
    uint32_t highestSample = 0;
    size_t table = 0;
  };

  LandscapeStatus PrepareGridRow(uint32_t gridRow);

  const Landscape& landscape_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  float scale_ = 0;
  std::vector<uint32_t> zeroBlock_;  // the block of a tile without one: colour 0, height 0
  uint32_t preparedRow_ = UINT32_MAX;  // the grid row in hand
  std::vector<TileCell> rowCells_;     // its cells
  std::vector<CellDrawing> drawings_;  // and how each is drawn, by column
  std::vector<uint8_t> alphaByHeight_;
  std::vector<uint64_t> cellsByBase_;  // base height << 32 | column, in order
  std::vector<uint8_t> rowBytes_;      // FillRow's row in file bytes
  const CellRowsEncoder encodeCellRows_ = FastestCellRowsEncoder();
};

}  // namespace ql
