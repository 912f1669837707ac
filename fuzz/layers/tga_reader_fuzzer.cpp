// Fuzz target for the TGA reader: any bytes as an image file. An image that parses has
// every pixel of every row read, so a row that reaches outside the file shows up under the
// sanitizers; the rows must also lie inside the bytes given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "QL_data/layers/tga_reader.h"

// Where the pixels read go, so that the reads are not optimised away.
volatile uint32_t pixelSink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ql::TgaView view;
  if (view.Parse(data, size) != ql::TgaReadStatus::kOk) {
    if (view.width() != 0 || view.height() != 0) std::abort();
    return 0;
  }
  uint32_t sum = 0;
  for (uint32_t y = 0; y < view.height(); ++y) {
    const uint8_t* row = view.Row(y);
    if (view.width() != 0 && (row < data || row + size_t{view.width()} * 4 > data + size)) std::abort();
    for (uint32_t x = 0; x < view.width(); ++x) sum += ql::TgaView::PixelAt(row, x);
  }
  pixelSink = sum;
  return 0;
}
