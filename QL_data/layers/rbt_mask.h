// Masks (.rbt): a raster of byte values stored row by row in a run-length code.
//
// Layout (little-endian, unaligned): the 56-byte header of layer maps, of which a mask reads
// totalSize (24), width (36), height (40) and dataSize (48); at 56 a row-offset table of
// height 32-bit entries, each counted from offset 56; the coded rows; and, when totalSize
// differs from 56 + dataSize, a palette block at 56 + dataSize (see btm_map.h).
// A coded row is control bytes: 0x80..0xBF copy the next (c & 0x3F) + 1 literal bytes,
// 0xC0..0xFF skip (c & 0x3F) + 1 bytes (they read 0), 0x00 ends the row.
// Example: in a mask 8 wide, 82 10 20 30 C1 00 decodes to 10 20 30 00 00 00 00 00.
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

  // Decodes one coded row (the bytes from the row's start to the end of the row data) into
  // the `width` bytes at `destination`, which it first sets to 0.
  // Format notes: the row ends at 0x00, at any control byte 0x01..0x7F (no meaning in the
  // code; ending there keeps decoding finite and in bounds), or once it holds `width` bytes;
  // a run reaching past the row end is cut there (only the literal bytes used must be
  // present). Coded data that ends before the row does gives kRowDataPastEnd.
  static LayerStatus DecodeRow(const uint8_t* coded, size_t codedSize, uint8_t* destination, uint32_t width);
  // Decodes row `row` (0 = top), reached through the row table.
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
