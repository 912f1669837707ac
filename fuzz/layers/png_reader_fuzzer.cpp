// Fuzz target for the PNG reader. The first byte chooses what the rest is:
//   even: any bytes as a PNG file. A decoded picture has the size the chunk walk declared,
//         every pixel is read, and a failed decode leaves the picture empty.
//   odd:  a picture to build: its size, form and pixels come from the bytes, it is written
//         as PNG (by the project's writer with zlib, or by the test encoder in any colour
//         type, depth and interlace), a chunk with fuzzed type and data is put after the
//         header, and the result must decode to exactly those pixels (or, for a critical
//         chunk type the reader does not know, be refused as such).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "QL_data/layers/png_reader.h"
#include "QL_data/layers/png_writer.h"
#include "tests/layers/png_forms.h"

namespace {

volatile uint32_t pixelSink;  // where the pixels read go, so the reads are not optimised away

void Check(bool condition) {
  if (!condition) std::abort();
}

void DecodeAnything(const uint8_t* data, size_t size) {
  ql::Picture picture;
  const ql::PngReadStatus status = ql::DecodePng(data, size, picture);
  ql::PngInfo info;
  const ql::PngReadStatus walked = ql::ReadPngInfo(data, size, info);
  if (status != ql::PngReadStatus::kOk) {
    Check(picture.width() == 0 && picture.height() == 0);
    return;
  }
  Check(walked == ql::PngReadStatus::kOk && picture.width() == info.width && picture.height() == info.height);
  Check(picture.hasAlpha() == info.hasAlpha);
  uint32_t sum = 0;
  for (uint32_t y = 0; y < picture.height(); ++y) {
    for (uint32_t x = 0; x < picture.width(); ++x) sum += picture.At(x, y);
  }
  pixelSink = sum;
}

// Bytes taken one at a time, zeros once they run out.
struct Source {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Next() { return at < size ? data[at++] : 0; }
};

// The file with `chunk` (a complete chunk: length, type, data, CRC) after IHDR.
std::vector<uint8_t> WithChunkAfterHeader(const std::vector<uint8_t>& file, const std::vector<uint8_t>& chunk) {
  std::vector<uint8_t> out(file.begin(), file.begin() + 8 + 25);
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), file.begin() + 8 + 25, file.end());
  return out;
}

void BuildAndDecode(Source& in) {
  const uint32_t width = in.Next() % 40 + 1, height = in.Next() % 40 + 1;
  const uint8_t how = in.Next();
  std::vector<uint8_t> file;
  std::vector<uint32_t> expected;
  if (how % 2 == 0) {
    // The project's writer: pixels from the bytes, reduced to what the form keeps.
    const ql::PngColourType types[] = {ql::PngColourType::kGrey, ql::PngColourType::kGreyAlpha, ql::PngColourType::kRgb,
                                       ql::PngColourType::kRgba, ql::PngColourType::kPalette};
    ql::PngFormat format;
    format.type = types[(how / 2) % 5];
    if (format.type == ql::PngColourType::kPalette) {
      const uint32_t entries = in.Next() % 256 + 1;
      for (uint32_t i = 0; i < entries; ++i) {
        format.palette.push_back(uint32_t{in.Next()} << 24 | uint32_t{in.Next()} << 16 | uint32_t{in.Next()} << 8 |
                                 in.Next());
      }
    }
    ql::PngEncoder encoder;
    Check(encoder.Start(width, height, format, file));
    std::vector<uint8_t> samples(width * ql::PngBytesPerPixel(format.type));
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t word = 0;
        if (format.type == ql::PngColourType::kPalette) {
          const uint8_t index = static_cast<uint8_t>(in.Next() % format.palette.size());
          samples[x] = index;
          word = format.palette[index];
        } else {
          word = uint32_t{in.Next()} << 24 | uint32_t{in.Next()} << 16 | uint32_t{in.Next()} << 8 | in.Next();
          if (format.type == ql::PngColourType::kGrey || format.type == ql::PngColourType::kGreyAlpha) {
            word = (word & 0xFF0000FFu) | (word & 0xFF) * 0x010100u;
          }
          if (format.type == ql::PngColourType::kGrey || format.type == ql::PngColourType::kRgb) word |= 0xFF000000u;
          ql::WordsToSamples(&word, 1, format.type, samples.data() + x * ql::PngBytesPerPixel(format.type));
        }
        expected.push_back(word);
      }
      Check(encoder.AddRow(samples.data(), file));
    }
    Check(encoder.Finish(file));
  } else {
    // The test encoder, in one of the forms PNG allows.
    static const ql::test::PngForm kForms[] = {
        {"", 0, 1}, {"", 0, 2}, {"", 0, 4}, {"", 0, 8}, {"", 0, 16}, {"", 2, 8}, {"", 2, 16}, {"", 3, 1},
        {"", 3, 2}, {"", 3, 4}, {"", 3, 8}, {"", 4, 8}, {"", 4, 16}, {"", 6, 8}, {"", 6, 16}};
    ql::test::PngForm form = kForms[(how / 2) % (sizeof kForms / sizeof kForms[0])];
    form.interlaced = (how & 0x40) != 0;
    form.transparency = (how & 0x80) != 0 && form.colourType != 4 && form.colourType != 6;
    file = ql::test::EncodePngForm(form, width, height, expected);
  }
  // A chunk of fuzzed type and data after the header.
  bool critical = false;
  if (in.Next() % 2 == 1) {
    std::string type;
    for (int i = 0; i < 4; ++i) type += static_cast<char>('A' + in.Next() % 26 + (in.Next() % 2 ? 32 : 0));
    if (type == "IHDR" || type == "PLTE" || type == "IDAT" || type == "IEND" || type == "tRNS") type[3] = 'x';
    // The third letter is kept upper case, as PNG asks of every chunk type today.
    type[2] = static_cast<char>(type[2] & ~0x20);
    critical = (type[0] & 0x20) == 0;
    std::vector<uint8_t> body;
    const size_t length = in.Next() % 64;
    for (size_t i = 0; i < length; ++i) body.push_back(in.Next());
    std::vector<uint8_t> chunk;
    ql::test::PutChunk(chunk, type.c_str(), body);
    file = WithChunkAfterHeader(file, chunk);
  }
  ql::Picture picture;
  const ql::PngReadStatus status = ql::DecodePng(file.data(), file.size(), picture);
  if (critical) {
    Check(status == ql::PngReadStatus::kUnknownCritical);
    return;
  }
  Check(status == ql::PngReadStatus::kOk && picture.width() == width && picture.height() == height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) Check(picture.At(x, y) == expected[size_t{y} * width + x]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    DecodeAnything(data + 1, size - 1);
  } else {
    Source in{data + 1, size - 1};
    BuildAndDecode(in);
  }
  return 0;
}
