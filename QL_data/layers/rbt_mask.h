// Masks (.rbt): a raster of byte values stored row by row in a run-length code.
//
// Layout (little-endian, unaligned): the 56-byte header of layer maps, of which a mask reads
// totalSize (24), width (36), height (40) and dataSize (48); at 56 a row-offset table of
// height 32-bit entries, each counted from offset 56; the coded rows; and, when totalSize
// differs from 56 + dataSize, a palette block at 56 + dataSize (see btm_map.h).
// The coded rows are in mask_rows.h.
//
// The mask reads its header, table and rows in place: the file image given to Parse must
// outlive the mask. Decoded bytes are palette indices with a palette, grey levels without.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QL_data/layers/btm_map.h"
#include "QL_data/layers/png_writer.h"
#include "platform/platform.h"

namespace ql {

class RbtMask {
 public:
  // Attaches the mask to a whole .rbt file image and checks that its header, row table,
  // row starts and palette block lie inside it. Rows are checked as they are decoded.
  LayerStatus Parse(const uint8_t* data, size_t size);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  bool HasPalette() const { return hasPalette_; }
  const Palette& palette() const { return palette_; }

  // Decodes row `row` (0 = top), reached through the row table (see DecodeMaskRow).
  LayerStatus DecodeRowAt(uint32_t row, uint8_t* destination) const;
  // The whole raster, width x height bytes, row 0 first.
  LayerStatus Decode(std::vector<uint8_t>& raster) const;

  // The `width` pixel words of row `row` (0 = top): palette colours, or grey v, v, v with
  // alpha 0. `decoded` is a work buffer of `width` bytes that receives the row's bytes.
  LayerStatus PixelRow(uint32_t row, uint8_t* decoded, uint32_t* pixels) const;
  // Decodes the mask and writes it as a TGA image under `path` through `writer` (kept by
  // callers that write many images, for its buffer), row 0 on top. A row that fails to
  // decode abandons the file. kWriteFailed with `writeStatus` telling why.
  LayerStatus WriteTga(const std::string& path, TgaStreamWriter& writer, platform::OsStatus& writeStatus) const;
  // The same picture as a PNG image in its smallest exact form. The rows are decoded
  // twice, a row at a time: once to learn which values occur (they decide the form; a
  // damaged row is found before anything is written), once to write them.
  LayerStatus WritePng(const std::string& path, PngStreamWriter& writer, platform::OsStatus& writeStatus) const;

 private:
  const uint8_t* data_ = nullptr;  // the whole file image, header first
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t dataSize_ = 0;  // bytes of row table and rows, from offset 56
  bool hasPalette_ = false;
  Palette palette_;
  ColourTable colours_{};
};

}  // namespace ql
