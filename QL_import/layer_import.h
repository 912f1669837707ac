// Rebuilding layer maps (.btm) and masks (.rbt) from edited pictures: the way back from the
// images that ql_data writes, whatever form an editor saved them in (see picture.h).
// Format code only: file image and decoded pictures in, file image out.
//
// The original file is the template. Every byte the images do not carry is copied from it
// unchanged (header words no reader uses, layers beyond the height layer, pixel data past
// the raster, the palette block, trailing bytes), so importing the images ql_data made,
// unedited, gives the template back byte for byte.
//
// Layer maps: layer 0 comes from the colour image (palette indices or grey levels, see
// colour_match.h), layer 1 from the height image (grey); the images' top row is map row 0.
// Masks: the decoded picture comes from the image; when it differs from the template's,
// every row is coded afresh (EncodeMaskRow, mask_rows.h), rows with the same bytes share
// one coded row, and the row table, dataSize and totalSize are rewritten; a mask whose
// picture did not change is the template as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "QL_data/layers/btm_map.h"
#include "QL_data/layers/picture.h"

namespace ql {

enum class ImportStatus {
  kOk,
  kTemplateDamaged,     // the original does not parse or decode: templateProblem says why
  kColourImageSize,     // the colour (or mask) image is not width x height
  kHeightImageMissing,  // a map with a height layer was given no height image
  kHeightImageSize,     // the height image is not width x height
  kOutputTooLarge,      // the rebuilt mask's sizes no longer fit their 32-bit fields
};

const char* ImportStatusMessage(ImportStatus status);

struct ImportOptions {
  // Recompute a layer map's reduced copies from its full-resolution square (see
  // RebuildReducedCopies) instead of taking them from the images.
  bool rebuildReducedCopies = false;
  // Mark in ImportResult::fitMarks where pixels were changed to fit.
  bool markChangedPixels = false;
};

// A result may be reused from file to file: its buffer then keeps its room.
struct ImportResult {
  std::vector<uint8_t> file;                       // the rebuilt file image
  uint64_t changedToFit = 0;                       // image pixels changed to the nearest value
  uint32_t reducedCopiesRebuilt = 0;               // per layer, with rebuildReducedCopies
  LayerStatus templateProblem = LayerStatus::kOk;  // with kTemplateDamaged
  // With markChangedPixels: width x height bytes, row 0 on top, 1 where a pixel of the
  // colour (or mask) picture or of the height picture was changed to fit, else 0.
  std::vector<uint8_t> fitMarks;
};

// `heightImage` may be null for a map of one layer.
ImportStatus ImportBtm(const uint8_t* templateData, size_t templateSize, const Picture& colourImage,
                       const Picture* heightImage, const ImportOptions& options, ImportResult& result);
ImportStatus ImportRbt(const uint8_t* templateData, size_t templateSize, const Picture& image, ImportResult& result,
                       const ImportOptions& options = ImportOptions());

// Recomputes the reduced copies of layer `layer` of a map's raster (width x height,
// `layerCount` bytes per pixel) from its full-resolution square, rows 0 .. width - 1. The
// copy reduced by 2^L (L >= 1) is (width >> L) square, at row `width` and column
// width - (width >> (L - 1)); each of its pixels is the rounded per-channel mean of the 2 x 2
// pixels under it in the copy before (colours of the values, kept unrounded to the palette
// from step to step), stored as the nearest value. Copies are made while they fit the
// raster; returns how many were.
uint32_t RebuildReducedCopies(uint8_t* raster, uint32_t width, uint32_t height, uint32_t layerCount, uint32_t layer,
                              const class ColourMatcher& matcher);

}  // namespace ql
