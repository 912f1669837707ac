// Fuzz target for the TGA reader: any bytes as an image file. A decoded picture must have
// the declared size, and every pixel is read, so a row outside the picture shows up under
// the sanitizers; a failed decode leaves the picture empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "QL_data/layers/tga_reader.h"

// Where the pixels read go, so that the reads are not optimised away.
volatile uint32_t pixelSink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ql::Picture picture;
  const ql::TgaReadStatus status = ql::DecodeTga(data, size, picture);
  uint32_t width = 0, height = 0;
  const ql::TgaReadStatus header = ql::ReadTgaSize(data, size, width, height);
  if (status != ql::TgaReadStatus::kOk) {
    if (picture.width() != 0 || picture.height() != 0) std::abort();
    return 0;
  }
  if (header != ql::TgaReadStatus::kOk || picture.width() != width || picture.height() != height) std::abort();
  uint32_t sum = 0;
  for (uint32_t y = 0; y < picture.height(); ++y) {
    for (uint32_t x = 0; x < picture.width(); ++x) sum += picture.At(x, y);
  }
  pixelSink = sum;
  return 0;
}
