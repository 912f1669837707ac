// Parsing and decoding masks (.rbt).
//
// Worked example: a mask 4 wide and 2 high without palette:
//   header: totalSize 0x4C at 24, width 4 at 36, height 2 at 40, dataSize 20 at 48;
//   row table at 56: 08 00 00 00  08 00 00 00  (both rows start at offset 8 of the table);
//   rows at 64: 80 7F C0 81 01 02 00 00 00 00 00 00 ... (12 bytes of row data in all).
// Both rows decode to 7F 00 01 02 (a literal, a skip, two literals; the row is full before
// the end byte), and each byte v is drawn as the pixel word 0x00vvvvvv.
//
// Format notes:
// - The table, the row starts and every byte a row's code reads must lie within the dataSize
//   bytes that follow the header; those bytes must lie within the file.
// - totalSize only says whether a palette block follows (it does when totalSize differs from
//   56 + dataSize); totalSize below 56 + dataSize contradicts itself and is rejected.
// - Rows may share coded data; nothing requires the table to be in row order.
#include "QL_data/layers/rbt_mask.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "QL_data/layers/mask_rows.h"
#include "QL_data/layers/tga_image.h"
#include "common/byte_reader.h"

namespace ql {
namespace {


}  // namespace

LayerStatus RbtMask::Parse(const uint8_t* data, size_t size) {
  *this = RbtMask();
  LayerHeader header;
  const LayerStatus headerStatus = ReadLayerHeader(data, size, header);
  if (headerStatus != LayerStatus::kOk) return headerStatus;
  // A mask's header also has a layerCount field; it is not read.
  const uint32_t width = header.width;
  const uint32_t height = header.height;
  const uint32_t dataSize = header.dataSize;
  if (dataSize > size - kLayerHeaderSize) return LayerStatus::kPixelDataPastEnd;
  const uint64_t dataEnd = kLayerHeaderSize + uint64_t{dataSize};
  if (header.totalSize < dataEnd) return LayerStatus::kTotalSizeBelowData;
  if (width > kTgaMaxSide || height > kTgaMaxSide) return LayerStatus::kTooLargeForImage;
  if (uint64_t{height} * 4 > dataSize) return LayerStatus::kRowTablePastEnd;

  ByteReader table(data + kLayerHeaderSize, dataSize);
  for (uint32_t row = 0; row < height; ++row) {
    if (table.U32() > dataSize) return LayerStatus::kRowOffsetPastEnd;
  }

  Palette palette;
  const bool hasPalette = header.totalSize != dataEnd;
  if (hasPalette) {
    uint32_t consumed = 0;
    const LayerStatus status = palette.Parse(data + dataEnd, size - static_cast<size_t>(dataEnd), consumed);
    if (status != LayerStatus::kOk) return status;
  }

  data_ = data;
  width_ = width;
  height_ = height;
  dataSize_ = dataSize;
  hasPalette_ = hasPalette;
  palette_ = std::move(palette);
  colours_ = hasPalette ? PaletteColourTable(palette_) : GreyColourTable(0);
  return LayerStatus::kOk;
}

LayerStatus RbtMask::DecodeRowAt(uint32_t row, uint8_t* destination) const {
  if (row >= height_) return LayerStatus::kRowOffsetPastEnd;
  const uint8_t* table = data_ + kLayerHeaderSize;
  const uint32_t offset = ByteReader::LoadU32(table + size_t{row} * 4);  // checked by Parse
  return DecodeMaskRow(table + offset, dataSize_ - offset, destination, width_);
}

LayerStatus RbtMask::Decode(std::vector<uint8_t>& raster) const {
  raster.clear();
  try {
    raster.resize(size_t{width_} * height_);
  } catch (const std::bad_alloc&) {
    return LayerStatus::kSizeOverflow;
  }
  for (uint32_t row = 0; row < height_; ++row) {
    const LayerStatus status = DecodeRowAt(row, raster.data() + size_t{row} * width_);
    if (status != LayerStatus::kOk) {
      raster.clear();
      return status;
    }
  }
  return LayerStatus::kOk;
}

LayerStatus RbtMask::PixelRow(uint32_t row, uint8_t* decoded, uint32_t* pixels) const {
  const LayerStatus status = DecodeRowAt(row, decoded);
  if (status != LayerStatus::kOk) return status;
  for (uint32_t x = 0; x < width_; ++x) pixels[x] = colours_[decoded[x]];
  return LayerStatus::kOk;
}

}  // namespace ql
