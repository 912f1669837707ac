// Fuzz target for the TGA reader's RLE, 24-bit, grey and colour-mapped paths: the input
// makes a picture and picks a form; the test encoder stores the picture in that form and
// the reader must give back exactly the picture the form keeps. Then one byte of the file
// past its header may be overwritten (a damaged packet, index or map entry): the reader
// must then give a picture of the declared size or a clean refusal, never a crash.
//
// Input: form (byte 0: colours kind, RLE, row order, map's first entry), width and height
// (bytes 1, 2: 1..16 each), colour count n (byte 3: 1..16), n colours of 4 bytes, then one
// byte per pixel choosing among the colours; where the input ends the rest are colour 0.
// The last 3 bytes, when the input is long enough, give the damaged position and value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "QL_data/layers/tga_reader.h"
#include "tests/layers/tga_forms.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The next input byte, or 0 once the input is used up.
uint8_t Next(const uint8_t*& data, size_t& size) {
  if (size == 0) return 0;
  --size;
  return *data++;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Colours = ql::test::TgaForm::Colours;
  const uint8_t choice = Next(data, size);
  const Colours kinds[] = {Colours::kTrue32, Colours::kTrue24, Colours::kGrey8, Colours::kMapped24,
                           Colours::kMapped32};
  ql::test::TgaForm form = ql::test::Form("fuzzed", kinds[(choice & 7) % 5], (choice & 0x08) != 0,
                                          (choice & 0x10) != 0, "", (choice & 0x20) != 0,
                                          static_cast<uint16_t>((choice >> 6) * 80));
  const uint32_t width = Next(data, size) % 16 + 1u;
  const uint32_t height = Next(data, size) % 16 + 1u;
  const uint32_t count = Next(data, size) % 16 + 1u;
  std::vector<uint32_t> colours(count);
  for (uint32_t& colour : colours) {
    for (int shift = 0; shift < 32; shift += 8) colour |= uint32_t{Next(data, size)} << shift;
    if (form.colours == Colours::kGrey8) colour = 0xFF000000u | ((colour & 0xFF) * 0x010101u);
  }
  std::vector<uint32_t> pixels(size_t{width} * height);
  for (uint32_t& pixel : pixels) pixel = colours[Next(data, size) % count];

  std::vector<uint8_t> file = ql::test::EncodeTga(pixels, width, height, form);
  ql::Picture picture;
  Check(ql::DecodeTga(file.data(), file.size(), picture) == ql::TgaReadStatus::kOk);
  Check(picture.width() == width && picture.height() == height);
  Check(picture.hasAlpha() == ql::test::HasAlpha(form));
  const std::vector<uint32_t> kept = ql::test::AsKept(pixels, form);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) Check(picture.At(x, y) == kept[size_t{y} * width + x]);
  }

  if (size < 3) return 0;
  const size_t position = 18 + (size_t{data[0]} | (size_t{data[1]} << 8)) % (file.size() - 18);
  file[position] = data[2];
  const ql::TgaReadStatus status = ql::DecodeTga(file.data(), file.size(), picture);
  if (status == ql::TgaReadStatus::kOk) {
    Check(picture.width() == width && picture.height() == height);
  } else {
    Check(picture.width() == 0 && picture.height() == 0);
  }
  return 0;
}
