// Fuzz target for the import of images into layer maps and masks. The first input byte
// picks one of four fixed templates (a tile map with palette and height layer, a grey map,
// a palette mask, a grey mask), whether reduced copies are rebuilt and whether the images
// are saved with alpha (32-bit) or without (24-bit); the bytes after it are the images'
// pixels (B, G, R, A each, top row first), and where the input ends the pixels are the
// template's own. The import must succeed, and reading the result back must
// give the imported picture after mapping: each pixel the value whose colour it is, or a
// value whose colour is as near as any (squared distance over A, R, G, B; grey layers and
// pictures without alpha: R, G, B),
// with exactly the inexact pixels counted. Bytes the images do not carry stay as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "QL_data/layers/btm_map.h"
#include "QL_data/layers/rbt_mask.h"
#include "QL_data/layers/tga_image.h"
#include "QL_data/layers/tga_reader.h"
#include "QL_import/layer_import.h"
#include "common/byte_writer.h"
#include "tests/layers/tga_forms.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Pixels = std::vector<uint32_t>;  // top row first

void Check(bool condition) {
  if (!condition) std::abort();
}

Bytes Header(uint32_t totalSize, uint32_t width, uint32_t height, uint32_t layerCount, uint32_t dataSize) {
  Bytes header(56, 0x3C);
  ql::StoreU32(&header[24], totalSize);
  ql::StoreU32(&header[36], width);
  ql::StoreU32(&header[40], height);
  ql::StoreU32(&header[44], layerCount);
  ql::StoreU32(&header[48], dataSize);
  return header;
}

// Six entries: two share a colour, two differ only in alpha.
Bytes PaletteBlock() {
  const uint8_t colours[][4] = {{0, 0, 0, 255},       {255, 255, 255, 255}, {200, 16, 40, 255},
                                {200, 16, 40, 0},     {0, 0, 0, 255},       {30, 140, 90, 128}};
  Bytes block(56, 0);
  ql::StoreU32(&block[52], 6);
  for (const auto& c : colours) {
    block.insert(block.end(), 8, 0);
    block.insert(block.end(), c, c + 4);
  }
  return block;
}

Bytes MapTemplate(bool palette) {
  const uint32_t width = 8, height = 12, layers = palette ? 3 : 1;
  Bytes pixels;
  for (uint32_t i = 0; i < width * height * layers; ++i) pixels.push_back(static_cast<uint8_t>(palette && i % 3 == 0 ? i % 6 : i * 29));
  pixels.push_back(0xEE);  // data past the raster
  const Bytes block = palette ? PaletteBlock() : Bytes();
  Bytes file = Header(static_cast<uint32_t>(56 + pixels.size() + block.size()), width, height, layers,
                      static_cast<uint32_t>(pixels.size()));
  file.insert(file.end(), pixels.begin(), pixels.end());
  file.insert(file.end(), block.begin(), block.end());
  return file;
}

Bytes MaskTemplate(bool palette) {
  const uint32_t width = 12, height = 5;
  const Bytes rows[] = {{0x82, 1, 2, 3, 0xC1, 0x80, 4, 0x00}, {0x00}, {0xCB}};
  Bytes table, data;
  for (uint32_t y = 0; y < height; ++y) {
    ql::PutU32(table, static_cast<uint32_t>(height * 4 + data.size()));
    const Bytes& row = rows[y % 3];
    data.insert(data.end(), row.begin(), row.end());
  }
  const Bytes block = palette ? PaletteBlock() : Bytes();
  const auto dataSize = static_cast<uint32_t>(table.size() + data.size());
  Bytes file = Header(static_cast<uint32_t>(56 + dataSize + block.size()), width, height, 0, dataSize);
  file.insert(file.end(), table.begin(), table.end());
  file.insert(file.end(), data.begin(), data.end());
  file.insert(file.end(), block.begin(), block.end());
  return file;
}

// The pixels the fuzzer gives, over `original` where the input has run out.
Pixels Fuzzed(const Pixels& original, const uint8_t*& data, size_t& size) {
  Pixels picture = original;
  for (uint32_t& pixel : picture) {
    if (size < 4) break;
    pixel = uint32_t{data[0]} | (uint32_t{data[1]} << 8) | (uint32_t{data[2]} << 16) | (uint32_t{data[3]} << 24);
    data += 4;
    size -= 4;
  }
  return picture;
}

// The picture as a TGA file: the ripper's 32-bit form, or with `alpha` false the 24-bit
// form of an editor saving an opaque picture.
Bytes TgaFile(const Pixels& picture, uint32_t width, uint32_t height, bool alpha = true) {
  if (!alpha) {
    return ql::test::EncodeTga(picture, width, height, ql::test::Form("24 bit", ql::test::TgaForm::Colours::kTrue24));
  }
  ql::TgaImage image;
  image.Create(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) image.SetPixel(x, height - 1 - y, picture[size_t{y} * width + x]);
  }
  return image.Encode();
}

// Over red, green and blue, and alpha unless `withoutAlpha`.
uint32_t Distance(uint32_t a, uint32_t b, bool withoutAlpha) {
  uint32_t sum = 0;
  for (int shift = 0; shift < (withoutAlpha ? 24 : 32); shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    sum += static_cast<uint32_t>(d * d);
  }
  return sum;
}

// Checks that each pixel of `shown` (the result read back) is the mapping of `imported`,
// over the pixels that `compare` selects, and returns how many were inexact. Alpha is not
// measured for grey layers, nor for pictures without alpha.
uint64_t CheckMapped(const Pixels& imported, const Pixels& shown, const ql::ColourTable& colours, uint32_t entries,
                     bool grey, bool alpha, const std::vector<bool>& compare) {
  uint64_t inexact = 0;
  for (size_t i = 0; i < imported.size(); ++i) {
    if (!compare[i]) continue;
    uint32_t best = UINT32_MAX;
    for (uint32_t v = 0; v < (grey ? 256u : entries); ++v) {
      const uint32_t d = Distance(imported[i], colours[v], grey || !alpha);
      if (d < best) best = d;
    }
    Check(Distance(imported[i], shown[i], grey || !alpha) == best);
    if (best != 0) ++inexact;
  }
  return inexact;
}

Pixels MapLayer(const ql::BtmMap& map, uint8_t layer) {
  Pixels picture;
  for (uint32_t y = 0; y < map.height(); ++y) {
    for (uint32_t x = 0; x < map.width(); ++x) {
      picture.push_back(map.PixelColour(static_cast<int32_t>(x), static_cast<int32_t>(y), layer));
    }
  }
  return picture;
}

Pixels MaskLayer(const ql::RbtMask& mask) {
  Pixels picture(size_t{mask.width()} * mask.height());
  std::vector<uint8_t> decoded(mask.width());
  for (uint32_t y = 0; y < mask.height(); ++y) {
    Check(mask.PixelRow(y, decoded.data(), picture.data() + size_t{y} * mask.width()) == ql::LayerStatus::kOk);
  }
  return picture;
}

void FuzzMap(bool palette, bool rebuild, bool alpha, const uint8_t* data, size_t size) {
  const Bytes file = MapTemplate(palette);
  ql::BtmMap original;
  Check(original.Parse(file.data(), file.size()) == ql::LayerStatus::kOk);
  const uint32_t width = original.width(), height = original.height();
  const Pixels colour = Fuzzed(MapLayer(original, 0), data, size);
  const Pixels heights = Fuzzed(MapLayer(original, 1), data, size);
  const Bytes colourFile = TgaFile(colour, width, height, alpha);
  const Bytes heightFile = TgaFile(heights, width, height, alpha);
  ql::Picture colourView, heightView;
  Check(ql::DecodeTga(colourFile.data(), colourFile.size(), colourView) == ql::TgaReadStatus::kOk);
  Check(ql::DecodeTga(heightFile.data(), heightFile.size(), heightView) == ql::TgaReadStatus::kOk);
  ql::ImportOptions options;
  options.rebuildReducedCopies = rebuild;
  ql::ImportResult result;
  Check(ql::ImportBtm(file.data(), file.size(), colourView, original.layerCount() > 1 ? &heightView : nullptr,
                      options, result) == ql::ImportStatus::kOk);
  Check(result.file.size() == file.size());
  ql::BtmMap rebuilt;
  Check(rebuilt.Parse(result.file.data(), result.file.size()) == ql::LayerStatus::kOk);

  // With -r the copies beneath the square are averages, not image pixels: only the
  // square is compared there.
  std::vector<bool> compare(colour.size(), true);
  if (rebuild) {
    for (size_t i = size_t{width} * width; i < compare.size(); ++i) compare[i] = false;
  }
  const ql::ColourTable colours = palette ? ql::PaletteColourTable(original.palette()) : ql::GreyColourTable(0xFF);
  uint64_t inexact =
      CheckMapped(colour, MapLayer(rebuilt, 0), colours, original.palette().entryCount(), !palette, alpha, compare);
  if (original.layerCount() > 1) {
    inexact += CheckMapped(heights, MapLayer(rebuilt, 1), ql::GreyColourTable(0xFF), 0, true, alpha, compare);
  }
  if (!rebuild) Check(inexact == result.changedToFit);
  // Layer 2, the byte past the raster and the palette block are the template's.
  for (size_t i = 0; i < file.size(); ++i) {
    const bool carried = i >= 56 && i < 56 + size_t{width} * height * original.layerCount() &&
                         (i - 56) % original.layerCount() < 2;
    if (!carried) Check(result.file[i] == file[i]);
  }
}

void FuzzMask(bool palette, bool alpha, const uint8_t* data, size_t size) {
  const Bytes file = MaskTemplate(palette);
  ql::RbtMask original;
  Check(original.Parse(file.data(), file.size()) == ql::LayerStatus::kOk);
  const Pixels picture = Fuzzed(MaskLayer(original), data, size);
  const Bytes image = TgaFile(picture, original.width(), original.height(), alpha);
  ql::Picture view;
  Check(ql::DecodeTga(image.data(), image.size(), view) == ql::TgaReadStatus::kOk);
  ql::ImportResult result;
  Check(ql::ImportRbt(file.data(), file.size(), view, result) == ql::ImportStatus::kOk);
  ql::RbtMask rebuilt;
  Check(rebuilt.Parse(result.file.data(), result.file.size()) == ql::LayerStatus::kOk);
  const ql::ColourTable colours = palette ? ql::PaletteColourTable(original.palette()) : ql::GreyColourTable(0);
  const Pixels shown = MaskLayer(rebuilt);
  const uint64_t inexact = CheckMapped(picture, shown, colours, original.palette().entryCount(), !palette, alpha,
                                       std::vector<bool>(picture.size(), true));
  Check(inexact == result.changedToFit);
  // The result's own picture imports to the result itself.
  const Bytes again = TgaFile(shown, rebuilt.width(), rebuilt.height());
  ql::Picture againView;
  Check(ql::DecodeTga(again.data(), again.size(), againView) == ql::TgaReadStatus::kOk);
  ql::ImportResult second;
  Check(ql::ImportRbt(result.file.data(), result.file.size(), againView, second) == ql::ImportStatus::kOk);
  Check(second.file == result.file && second.changedToFit == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0] % 6;
  const bool alpha = data[0] % 12 < 6;
  ++data;
  --size;
  switch (choice) {
    case 0: FuzzMap(true, false, alpha, data, size); break;
    case 1: FuzzMap(true, true, alpha, data, size); break;
    case 2: FuzzMap(false, false, alpha, data, size); break;
    case 3: FuzzMap(false, true, alpha, data, size); break;
    case 4: FuzzMask(true, alpha, data, size); break;
    default: FuzzMask(false, alpha, data, size); break;
  }
  return 0;
}
