// Parsing and reading layer maps (.btm) and palette blocks.
//
// Worked example: a map 2 wide, 1 high, 2 layers, with a one-entry palette:
//   header (56 bytes): totalSize 0x7C at 24, width 2 at 36, height 1 at 40, layerCount 2 at
//   44, dataSize 4 at 48;  pixel data: 00 10  00 20  (colour index 0, heights 0x10, 0x20);
//   palette block (68 bytes): entryCount 1 at 52, one entry whose bytes 8..11 are 11 22 33 44.
// 56 + 4 < 0x7C, so the palette is there; layer 0 reads 0x44112233 at both pixels and layer
// 1 the opaque greys 0xFF101010 and 0xFF202020.
//
// Format notes:
// - The header fields are unsigned 32-bit; the bytes the map does not name are not read.
// - height does not enter the addressing of the pixel data, but the map's images are
//   width x height, so the pixel data must hold width x height x layerCount bytes; a map
//   whose data is shorter is rejected rather than drawn from bytes that are not there.
// - A palette block follows the pixel data exactly when 56 + dataSize < totalSize; bytes
//   after it are ignored.
#include "QL_data/layers/btm_map.h"

#include <algorithm>
#include <limits>

#include "common/byte_reader.h"

namespace ql {
namespace {

constexpr size_t kTotalSizeOffset = 24;
constexpr size_t kWidthOffset = 36;  // width, height, layerCount and dataSize follow
constexpr size_t kPaletteCountOffset = 52;
constexpr size_t kPaletteEntrySize = 12;
constexpr size_t kPaletteColourOffset = 8;

// a x b x c, or false when it does not fit a size_t.
bool CheckedProduct(size_t a, size_t b, size_t c, size_t& product) {
  const size_t max = std::numeric_limits<size_t>::max();
  if (a != 0 && b > max / a) return false;
  const size_t ab = a * b;
  if (ab != 0 && c > max / ab) return false;
  product = ab * c;
  return true;
}

// The stored colour bytes are red, green, blue, fourth; read little-endian that is
// 0xFFBBGGRR-shaped, so red and blue trade places to give 0xAARRGGBB.
uint32_t StoredColourToPixelWord(uint32_t stored) {
  return (stored & 0xFF00FF00u) | ((stored & 0x000000FFu) << 16) | ((stored >> 16) & 0x000000FFu);
}

}  // namespace

const char* LayerStatusMessage(LayerStatus status) {
  switch (status) {
    case LayerStatus::kOk: return "ok";
    case LayerStatus::kShorterThanHeader: return "file is shorter than its 56-byte header";
    case LayerStatus::kPixelDataPastEnd: return "data size reaches past the end of the file";
    case LayerStatus::kNoLayers: return "layer count is 0";
    case LayerStatus::kSizeOverflow: return "width x height x layer count is too large";
    case LayerStatus::kPixelDataShort: return "pixel data is shorter than width x height x layer count";
    case LayerStatus::kPaletteMissing: return "total size promises a palette block that the file does not hold";
    case LayerStatus::kPaletteEntriesPastEnd: return "palette entries run past the end of the file";
    case LayerStatus::kTotalSizeBelowData: return "total size is smaller than header and data";
    case LayerStatus::kRowTablePastEnd: return "row table runs past the end of the row data";
    case LayerStatus::kRowOffsetPastEnd: return "a row starts past the end of the row data";
    case LayerStatus::kRowDataPastEnd: return "a coded row runs past the end of the row data";
    case LayerStatus::kTooLargeForImage: return "image wider or taller than 65535 pixels";
    case LayerStatus::kWriteFailed: return "image could not be written";
  }
  return "unknown problem";
}

LayerStatus ReadLayerHeader(const uint8_t* data, size_t size, LayerHeader& header) {
  header = LayerHeader();
  if (size < kLayerHeaderSize) return LayerStatus::kShorterThanHeader;
  ByteReader reader(data, kLayerHeaderSize);
  reader.Seek(kTotalSizeOffset);
  header.totalSize = reader.U32();
  reader.Seek(kWidthOffset);
  header.width = reader.U32();
  header.height = reader.U32();
  header.layerCount = reader.U32();
  header.dataSize = reader.U32();
  return LayerStatus::kOk;
}

LayerStatus Palette::Parse(const uint8_t* data, size_t size, uint32_t& consumed) {
  colours_.clear();
  consumed = 0;
  ByteReader reader(data, size);
  reader.Skip(kPaletteCountOffset);
  const uint32_t entryCount = reader.U32();
  if (!reader.Ok()) return LayerStatus::kPaletteMissing;
  // Each entry is 12 bytes, so a count beyond Remaining() / 12 cannot be there; checking
  // the division first keeps the product from overflowing.
  if (entryCount > reader.Remaining() / kPaletteEntrySize) return LayerStatus::kPaletteEntriesPastEnd;
  const uint64_t blockSize = kLayerHeaderSize + uint64_t{entryCount} * kPaletteEntrySize;
  if (blockSize > std::numeric_limits<uint32_t>::max()) return LayerStatus::kSizeOverflow;

  colours_.resize(entryCount);
  for (uint32_t& colour : colours_) {
    const uint8_t* entry = reader.Take(kPaletteEntrySize);
    colour = StoredColourToPixelWord(ByteReader::LoadU32(entry + kPaletteColourOffset));
  }
  consumed = static_cast<uint32_t>(blockSize);
  return LayerStatus::kOk;
}

uint32_t Palette::Colour(uint32_t index) const {
  return index < colours_.size() ? colours_[index] : kMissingColour;
}

ColourTable PaletteColourTable(const Palette& palette) {
  ColourTable table{};
  for (uint32_t v = 0; v < table.size(); ++v) table[v] = palette.Colour(v);
  return table;
}

ColourTable GreyColourTable(uint8_t alpha) {
  ColourTable table{};
  for (uint32_t v = 0; v < table.size(); ++v) table[v] = (uint32_t{alpha} << 24) | (v * 0x010101u);
  return table;
}

LayerStatus BtmMap::Parse(const uint8_t* data, size_t size, uint32_t* consumed) {
  // A map parsed again keeps its raster's storage: converting many maps of one size then
  // asks for memory once.
  std::vector<uint8_t> raster = std::move(pixels_);
  *this = BtmMap();
  if (consumed) *consumed = 0;
  LayerHeader header;
  const LayerStatus headerStatus = ReadLayerHeader(data, size, header);
  if (headerStatus != LayerStatus::kOk) return headerStatus;
  ByteReader reader(data, size);
  reader.Seek(kLayerHeaderSize);
  const uint32_t dataSize = header.dataSize;
  if (dataSize > reader.Remaining()) return LayerStatus::kPixelDataPastEnd;
  if (header.layerCount == 0) return LayerStatus::kNoLayers;
  size_t rasterBytes = 0;
  if (!CheckedProduct(header.width, header.height, header.layerCount, rasterBytes)) return LayerStatus::kSizeOverflow;
  if (rasterBytes > dataSize) return LayerStatus::kPixelDataShort;

  const uint8_t* pixelData = reader.Take(dataSize);
  uint64_t used = kLayerHeaderSize + uint64_t{dataSize};
  Palette palette;
  const bool hasPalette = used < header.totalSize;
  if (hasPalette) {
    uint32_t paletteBytes = 0;
    const LayerStatus status = palette.Parse(pixelData + dataSize, reader.Remaining(), paletteBytes);
    if (status != LayerStatus::kOk) return status;
    used += paletteBytes;
  }
  if (used > std::numeric_limits<uint32_t>::max()) return LayerStatus::kSizeOverflow;

  width_ = header.width;
  height_ = header.height;
  layerCount_ = header.layerCount;
  // Only the raster is kept: bytes past width x height x layerCount are never addressed.
  raster.assign(pixelData, pixelData + rasterBytes);
  pixels_ = std::move(raster);
  hasPalette_ = hasPalette;
  palette_ = std::move(palette);
  if (consumed) *consumed = static_cast<uint32_t>(used);
  return LayerStatus::kOk;
}

bool BtmMap::Holds(uint32_t x, uint32_t y, uint32_t layer) const {
  return x < width_ && y < height_ && layer < layerCount_;
}

uint8_t BtmMap::Sample(int32_t x, int32_t y, uint8_t layer) const {
  if (x < 0 || y < 0) return 0;
  const auto ux = static_cast<uint32_t>(x);
  const auto uy = static_cast<uint32_t>(y);
  if (!Holds(ux, uy, layer)) return 0;
  return pixels_[(static_cast<size_t>(uy) * width_ + ux) * layerCount_ + layer];
}

uint32_t BtmMap::PixelColour(int32_t x, int32_t y, uint8_t layer) const {
  const uint8_t v = Sample(x, y, layer);
  if (hasPalette_ && layer == 0) return palette_.Colour(v);
  return 0xFF000000u | (v * 0x010101u);
}

ColourTable BtmMap::LayerColours(uint8_t layer) const {
  return hasPalette_ && layer == 0 ? PaletteColourTable(palette_) : GreyColourTable(0xFF);
}

void BtmMap::LayerRow(uint8_t layer, uint32_t y, const ColourTable& colours, uint32_t* pixels, uint32_t count) const {
  if (width_ == 0) return;  // a map 0 wide holds no pixel data at all
  const uint32_t columns = std::min(count, width_);
  if (layer >= layerCount_) {
    std::fill(pixels, pixels + columns, colours[0]);
    return;
  }
  const uint8_t* source = pixels_.data() + static_cast<size_t>(y) * width_ * layerCount_ + layer;
  for (uint32_t x = 0; x < columns; ++x) pixels[x] = colours[source[static_cast<size_t>(x) * layerCount_]];
}

LayerStatus BtmMap::LayerImage(uint8_t layer, TgaImage& image) const {
  if (width_ > kTgaMaxSide || height_ > kTgaMaxSide) return LayerStatus::kTooLargeForImage;
  if (!image.Create(width_, height_, 32)) return LayerStatus::kSizeOverflow;
  const ColourTable colours = LayerColours(layer);
  // Row 0 of the map is the top of the picture, so it goes to the last storage row.
  for (uint32_t y = 0; y < height_; ++y) LayerRow(layer, y, colours, image.Row(height_ - 1 - y));
  return LayerStatus::kOk;
}

}  // namespace ql
