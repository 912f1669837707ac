// Fuzz target for the mask parser and row decoder: any bytes as a .rbt file image. A mask
// that parses is decoded row by row into a buffer with a guard byte after the row, so a
// decoder that writes past the row end, or reads past the row data, is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "QL_data/layers/mask_rows.h"
#include "QL_data/layers/rbt_mask.h"

namespace {
// Masks are decoded whole up to this many bytes, beyond that only their first rows, so
// that a small input claiming a huge raster does not stall the fuzzer.
constexpr size_t kMaxDecodedBytes = size_t{1} << 22;
constexpr uint8_t kGuard = 0xA5;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ql::RbtMask mask;
  if (mask.Parse(data, size) != ql::LayerStatus::kOk) return 0;
  const uint32_t width = mask.width();
  std::vector<uint8_t> decoded(size_t{width} + 1);
  std::vector<uint32_t> pixels(width);
  size_t budget = kMaxDecodedBytes;
  for (uint32_t row = 0; row < mask.height() && budget >= width; ++row) {
    decoded[width] = kGuard;
    if (mask.PixelRow(row, decoded.data(), pixels.data()) != ql::LayerStatus::kOk) break;
    if (decoded[width] != kGuard) std::abort();
    budget -= width + 1;
  }
  // The coded rows alone, without the table, as some other caller might hand them over.
  std::vector<uint8_t> row(size_t{width % 300} + 1, kGuard);
  ql::DecodeMaskRow(data, size, row.data(), width % 300);
  if (row.back() != kGuard) std::abort();
  return 0;
}
