// Rebuilding layer maps and masks from images (see layer_import.h).
//
// Worked example: a grey mask 4 wide and 2 high whose rows code as 80 7F C0 81 01 02 (row
// 0) and 00 (row 1). An image whose top row reads 7F 00 01 02 and whose bottom row is
// black shows the template's picture, so the template is written back as it is. Paint the
// bottom row's second pixel grey 05 and that row codes as C0 80 05 00; the table becomes
// 08 00 00 00 0E 00 00 00 (rows at 8 and 14 of the table), dataSize 18.
#include "QL_import/layer_import.h"

#include <limits>
#include <string_view>
#include <unordered_map>

#include "QL_data/layers/mask_rows.h"
#include "QL_data/layers/rbt_mask.h"
#include "QL_import/colour_match.h"
#include "common/byte_reader.h"
#include "common/byte_writer.h"

namespace ql {
namespace {

constexpr size_t kTotalSizeOffset = 24;
constexpr size_t kDataSizeOffset = 48;

void Reset(ImportResult& result) {
  result.file.clear();
  result.changedToFit = 0;
  result.reducedCopiesRebuilt = 0;
  result.templateProblem = LayerStatus::kOk;
  result.fitMarks.clear();
}

// Marks the pixels of `image` that the values of layer `layer` do not show exactly.
void MarkChanged(const Picture& image, const uint8_t* raster, uint32_t layer, uint32_t layerCount,
                 const ColourMatcher& matcher, std::vector<uint8_t>& marks) {
  const uint32_t width = image.width();
  for (uint32_t y = 0; y < image.height(); ++y) {
    const uint32_t* pixels = image.Row(y);
    const uint8_t* values = raster + size_t{y} * width * layerCount + layer;
    uint8_t* row = marks.data() + size_t{y} * width;
    for (uint32_t x = 0; x < width; ++x) {
      if (!matcher.Shows(values[size_t{x} * layerCount], pixels[x])) row[x] = 1;
    }
  }
}

bool SameSize(const Picture& image, uint32_t width, uint32_t height) {
  return image.width() == width && image.height() == height;
}

// Layer `layer` of the raster from the image, each pixel through `matcher`.
void ImportLayer(const Picture& image, uint32_t layer, uint32_t layerCount, uint8_t* raster, ColourMatcher& matcher) {
  const uint32_t width = image.width();
  for (uint32_t y = 0; y < image.height(); ++y) {
    matcher.MapPixels(image.Row(y), width, raster + size_t{y} * width * layerCount + layer, layerCount);
  }
}

uint32_t MeanOfFour(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  uint32_t mean = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t sum = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) + ((d >> shift) & 0xFF);
    mean |= ((sum + 2) / 4) << shift;
  }
  return mean;
}

}  // namespace

const char* ImportStatusMessage(ImportStatus status) {
  switch (status) {
    case ImportStatus::kOk: return "ok";
    case ImportStatus::kTemplateDamaged: return "the original file is damaged";
    case ImportStatus::kColourImageSize: return "image size differs from the file's width x height";
    case ImportStatus::kHeightImageMissing: return "height image missing";
    case ImportStatus::kHeightImageSize: return "height image size differs from the file's width x height";
    case ImportStatus::kOutputTooLarge: return "rebuilt mask too large for its 32-bit size fields";
  }
  return "unknown problem";
}

uint32_t RebuildReducedCopies(uint8_t* raster, uint32_t width, uint32_t height, uint32_t layerCount, uint32_t layer,
                              const ColourMatcher& matcher) {
  if (height < width) return 0;  // no full-resolution square
  auto at = [&](uint32_t x, uint32_t y) -> uint8_t& {
    return raster[(size_t{y} * width + x) * layerCount + layer];
  };
  uint32_t side = width;
  std::vector<uint32_t> above(size_t{side} * side);  // colours of the copy before, row-major
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) above[size_t{y} * side + x] = matcher.ColourOf(at(x, y));
  }
  uint32_t copies = 0;
  for (uint32_t level = 1; level < 32; ++level) {
    const uint32_t half = side / 2;
    const uint32_t column = width - (width >> (level - 1));
    if (half == 0 || uint64_t{width} + half > height) break;
    std::vector<uint32_t> reduced(size_t{half} * half);
    for (uint32_t y = 0; y < half; ++y) {
      const uint32_t* top = above.data() + size_t{2 * y} * side;
      const uint32_t* bottom = top + side;
      for (uint32_t x = 0; x < half; ++x) {
        const uint32_t colour = MeanOfFour(top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]);
        reduced[size_t{y} * half + x] = colour;
        at(column + x, width + y) = matcher.Nearest(colour);
      }
    }
    above.swap(reduced);
    side = half;
    ++copies;
  }
  return copies;
}

ImportStatus ImportBtm(const uint8_t* templateData, size_t templateSize, const Picture& colourImage,
                       const Picture* heightImage, const ImportOptions& options, ImportResult& result) {
  Reset(result);
  BtmMap map;
  result.templateProblem = map.Parse(templateData, templateSize);
  if (result.templateProblem != LayerStatus::kOk) return ImportStatus::kTemplateDamaged;
  const uint32_t width = map.width();
  const uint32_t height = map.height();
  const uint32_t layerCount = map.layerCount();
  const bool hasHeightLayer = layerCount > 1;
  if (!SameSize(colourImage, width, height)) return ImportStatus::kColourImageSize;
  if (hasHeightLayer && !heightImage) return ImportStatus::kHeightImageMissing;
  if (hasHeightLayer && !SameSize(*heightImage, width, height)) return ImportStatus::kHeightImageSize;

  // Parse checked that the raster lies within the file, right after the header.
  result.file.assign(templateData, templateData + templateSize);
  uint8_t* raster = result.file.data() + kLayerHeaderSize;
  ColourMatcher colours =
      map.HasPalette() ? ColourMatcher::ForPalette(map.palette(), colourImage.hasAlpha()) : ColourMatcher::ForGrey();
  ImportLayer(colourImage, 0, layerCount, raster, colours);
  result.changedToFit = colours.changedToFit();
  ColourMatcher greys = ColourMatcher::ForGrey();
  if (hasHeightLayer) {
    ImportLayer(*heightImage, 1, layerCount, raster, greys);
    result.changedToFit += greys.changedToFit();
  }
  if (options.markChangedPixels) {
    result.fitMarks.assign(size_t{width} * height, 0);
    MarkChanged(colourImage, raster, 0, layerCount, colours, result.fitMarks);
    if (hasHeightLayer) MarkChanged(*heightImage, raster, 1, layerCount, greys, result.fitMarks);
  }
  if (options.rebuildReducedCopies) {
    // The copies are means of the stored values' colours, alpha and all, whatever the
    // picture held: they are matched on every channel.
    const ColourMatcher shown = map.HasPalette() ? ColourMatcher::ForPalette(map.palette(), true) : colours;
    result.reducedCopiesRebuilt = RebuildReducedCopies(raster, width, height, layerCount, 0, shown);
    if (hasHeightLayer) RebuildReducedCopies(raster, width, height, layerCount, 1, greys);
  }
  return ImportStatus::kOk;
}

ImportStatus ImportRbt(const uint8_t* templateData, size_t templateSize, const Picture& image, ImportResult& result,
                       const ImportOptions& options) {
  Reset(result);
  RbtMask mask;
  result.templateProblem = mask.Parse(templateData, templateSize);
  if (result.templateProblem != LayerStatus::kOk) return ImportStatus::kTemplateDamaged;
  const uint32_t width = mask.width();
  const uint32_t height = mask.height();
  if (!SameSize(image, width, height)) return ImportStatus::kColourImageSize;

  // The new picture, whole: its rows are the keys that identical rows are found by.
  std::vector<uint8_t> picture(size_t{width} * height);
  ColourMatcher matcher =
      mask.HasPalette() ? ColourMatcher::ForPalette(mask.palette(), image.hasAlpha()) : ColourMatcher::ForGrey();
  bool changed = false;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = picture.data() + size_t{y} * width;
    result.templateProblem = mask.DecodeRowAt(y, row);
    if (result.templateProblem != LayerStatus::kOk) return ImportStatus::kTemplateDamaged;
    if (width == 0) continue;
    changed |= matcher.MapPixels(image.Row(y), width, row, 1);
  }
  result.changedToFit = matcher.changedToFit();
  if (options.markChangedPixels) {
    result.fitMarks.assign(size_t{width} * height, 0);
    MarkChanged(image, picture.data(), 0, 1, matcher, result.fitMarks);
  }
  if (!changed) {
    result.file.assign(templateData, templateData + templateSize);
    return ImportStatus::kOk;
  }

  // Table first, rows in order of first use; a row equal to an earlier one shares its code.
  const size_t tableSize = size_t{height} * 4;
  std::vector<uint8_t> coded;
  std::vector<uint32_t> offsets(height);
  std::unordered_map<std::string_view, uint32_t> firstCoded;  // decoded row -> its code's offset
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = picture.data() + size_t{y} * width;
    const std::string_view key(reinterpret_cast<const char*>(row), width);
    const auto inserted = firstCoded.emplace(key, 0);
    if (inserted.second) {
      const uint64_t offset = tableSize + coded.size();
      if (offset > std::numeric_limits<uint32_t>::max()) return ImportStatus::kOutputTooLarge;
      inserted.first->second = static_cast<uint32_t>(offset);
      EncodeMaskRow(row, width, coded);
    }
    offsets[y] = inserted.first->second;
  }

  const uint32_t oldDataSize = ByteReader::LoadU32(templateData + kDataSizeOffset);
  const uint32_t oldTotalSize = ByteReader::LoadU32(templateData + kTotalSizeOffset);
  const uint64_t dataSize = tableSize + coded.size();
  // What totalSize counts beyond header and data (the palette block) stays as it was;
  // Parse checked that totalSize is at least 56 + dataSize.
  const uint64_t totalSize = uint64_t{oldTotalSize} - oldDataSize + dataSize;
  if (totalSize > std::numeric_limits<uint32_t>::max()) return ImportStatus::kOutputTooLarge;

  const size_t tail = kLayerHeaderSize + size_t{oldDataSize};  // palette block and any bytes after
  std::vector<uint8_t>& file = result.file;
  file.reserve(kLayerHeaderSize + static_cast<size_t>(dataSize) + (templateSize - tail));
  file.assign(templateData, templateData + kLayerHeaderSize);
  StoreU32(&file[kTotalSizeOffset], static_cast<uint32_t>(totalSize));
  StoreU32(&file[kDataSizeOffset], static_cast<uint32_t>(dataSize));
  for (const uint32_t offset : offsets) PutU32(file, offset);
  file.insert(file.end(), coded.begin(), coded.end());
  file.insert(file.end(), templateData + tail, templateData + templateSize);
  return ImportStatus::kOk;
}

}  // namespace ql
