// Layer maps (.btm) and the palette block that layer maps and masks (.rbt) share.
//
// .btm layout (little-endian, unaligned): a 56-byte header with totalSize at 24, width at
// 36, height at 40, layerCount at 44 and dataSize at 48; then dataSize bytes of pixel data,
// row-major, layerCount bytes per pixel (layer 0 colour or palette index, layer 1 height);
// then, when 56 + dataSize < totalSize, a palette block: 52 bytes, entryCount at 52, then
// entryCount entries of 12 bytes whose bytes 8..11 are red, green, blue, alpha.
// Example: a palette entry whose colour bytes are 11 22 33 44 gives the pixel word
// 0x44112233 (alpha 0x44, red 0x11, green 0x22, blue 0x33).
//
// A map is trusted only as far as it was checked: Parse rejects a file whose header
// disagrees with its bytes, and every later read is bounded, so no file can make the map
// read outside what it holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "QL_data/layers/png_writer.h"
#include "QL_data/layers/tga_image.h"
#include "platform/platform.h"

namespace ql {

constexpr size_t kLayerHeaderSize = 56;

// What can be wrong with a layer map, a palette or a mask; one cause each.
enum class LayerStatus {
  kOk,
  kShorterThanHeader,      // file smaller than the 56-byte header
  kPixelDataPastEnd,       // dataSize reaches beyond the file
  kNoLayers,               // (.btm) layerCount is 0
  kSizeOverflow,           // width x height x layerCount does not fit
  kPixelDataShort,         // (.btm) dataSize holds fewer than width x height x layerCount bytes
  kPaletteMissing,         // totalSize promises a palette block the file does not hold
  kPaletteEntriesPastEnd,  // entryCount reaches beyond the file
  kTotalSizeBelowData,     // (.rbt) totalSize is smaller than 56 + dataSize
  kRowTablePastEnd,        // (.rbt) the row-offset table reaches beyond dataSize
  kRowOffsetPastEnd,       // (.rbt) a row starts beyond dataSize
  kRowDataPastEnd,         // (.rbt) a coded row runs past the end of the row data
  kTooLargeForImage,       // a side exceeds 65535, the TGA limit
  kWriteFailed,            // the image could not be written (the OS status says why)
};

const char* LayerStatusMessage(LayerStatus status);

// The 56-byte header that begins both .btm and .rbt files: the fields either format reads.
struct LayerHeader {
  uint32_t totalSize = 0;   // at 24: header, data and palette block together
  uint32_t width = 0;       // at 36
  uint32_t height = 0;      // at 40
  uint32_t layerCount = 0;  // at 44: bytes per pixel (.btm only)
  uint32_t dataSize = 0;    // at 48: the bytes after the header, before any palette block
};

// Reads the header at the start of a file image; kShorterThanHeader when the image does
// not hold all 56 bytes.
LayerStatus ReadLayerHeader(const uint8_t* data, size_t size, LayerHeader& header);

class Palette {
 public:
  // The colour of indices at or beyond entryCount: transparent black. A damaged file thus
  // shows holes, never colours read from outside the palette.
  static constexpr uint32_t kMissingColour = 0x00000000;

  // Reads a palette block from `data`; `consumed` becomes 56 + 12 x entryCount. On failure
  // the palette is left empty.
  LayerStatus Parse(const uint8_t* data, size_t size, uint32_t& consumed);
  // The colour of entry `index` as 0xAARRGGBB, or kMissingColour past the entries.
  uint32_t Colour(uint32_t index) const;
  uint32_t entryCount() const { return static_cast<uint32_t>(colours_.size()); }

 private:
  std::vector<uint32_t> colours_;
};

// The 256 pixel words that byte values 0..255 stand for: palette colours, or grey v, v, v
// with the given alpha. Converters look colours up here instead of per pixel.
using ColourTable = std::array<uint32_t, 256>;
ColourTable PaletteColourTable(const Palette& palette);
ColourTable GreyColourTable(uint8_t alpha);

class BtmMap {
 public:
  // Fills the map from a whole .btm file image; `consumed` as the format counts it. On
  // failure the map is left empty.
  LayerStatus Parse(const uint8_t* data, size_t size, uint32_t* consumed = nullptr);

  // True before a successful parse (or after a failed one), and for a map without pixels.
  bool IsEmpty() const { return pixels_.empty(); }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t layerCount() const { return layerCount_; }
  bool HasPalette() const { return hasPalette_; }
  const Palette& palette() const { return palette_; }

  // True when (x, y) lies in the stored raster (width x height, reduced copies included)
  // and `layer` below layerCount.
  bool Holds(uint32_t x, uint32_t y, uint32_t layer) const;
  // The byte of `layer` at (x, y); 0 for any position that the map does not hold.
  uint8_t Sample(int32_t x, int32_t y, uint8_t layer) const;
  // Palette colour for layer 0 of a map with a palette, else opaque grey 0xFFvvvvvv.
  uint32_t PixelColour(int32_t x, int32_t y, uint8_t layer) const;

  // One layer of the whole stored raster as an image, the map's row 0 on top.
  LayerStatus LayerImage(uint8_t layer, TgaImage& image) const;
  // Writes the same image under `path` through `writer` (kept by callers that write many
  // images, for its buffer), a row at a time; kWriteFailed with `writeStatus` telling why.
  LayerStatus WriteLayerTga(const std::string& path, uint8_t layer, TgaStreamWriter& writer,
                            platform::OsStatus& writeStatus) const;
  // The same picture as a PNG image in its smallest exact form.
  LayerStatus WriteLayerPng(const std::string& path, uint8_t layer, PngStreamWriter& writer,
                            platform::OsStatus& writeStatus) const;

  // The colours PixelColour gives for the bytes of `layer`.
  ColourTable LayerColours(uint8_t layer) const;
  // The pixel words of layer `layer` in map row y (below height), looked up in `colours`:
  // the first `count` of the row's `width`, or all of them.
  void LayerRow(uint8_t layer, uint32_t y, const ColourTable& colours, uint32_t* pixels,
                uint32_t count = UINT32_MAX) const;

 private:
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t layerCount_ = 0;
  std::vector<uint8_t> pixels_;
  bool hasPalette_ = false;
  Palette palette_;
};

}  // namespace ql
