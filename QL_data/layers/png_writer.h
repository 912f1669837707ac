// Writing PNG images, row by row, with zlib's deflate: ql_data's PNG output.
//
// The encoder is format code only: it appends the file's bytes (signature, IHDR, PLTE and
// tRNS for a palette, IDAT chunks of at most 64 KiB, IEND) to a buffer the caller drains,
// so a picture of any size passes through a few rows of memory. Samples are 8 bits; rows
// are given top row first, in PNG's sample order (grey; grey, alpha; red, green, blue;
// red, green, blue, alpha; or one palette index per pixel).
// Example: a 1 x 1 grey image of level 0x7F is the signature, the IHDR chunk
// 00 00 00 0D 49 48 44 52 00 00 00 01 00 00 00 01 08 00 00 00 00 and its CRC, one IDAT
// holding the zlib stream of the filtered row 00 7F, and IEND.
//
// Palette images are written unfiltered; the others choose per row the filter whose bytes
// have the smallest sum of magnitudes (taken as signed), the usual heuristic.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace ql {

enum class PngColourType : uint8_t { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

// Bytes per pixel of each colour type at 8 bits a sample.
size_t PngBytesPerPixel(PngColourType type);

struct PngFormat {
  PngColourType type = PngColourType::kRgba;
  std::vector<uint32_t> palette;  // kPalette: 1 to 256 colours 0xAARRGGBB
};

// The smallest exact form of a picture whose pixels are byte values looked up in
// `colours` (a layer map or a mask), given which values occur. Grey when every colour that
// occurs is opaque grey (`samples` then turns a value into its grey level), else a palette
// of the colours up to the highest value that occurs (`samples` is then the identity).
PngFormat ChooseIndexedFormat(const std::array<uint32_t, 256>& colours, const std::array<bool, 256>& used,
                              std::array<uint8_t, 256>& samples);

// What a scan of 0xAARRGGBB pixels has found, for choosing their smallest exact form.
struct PixelTraits {
  bool allOpaque = true;  // every alpha is 0xFF
  bool allGrey = true;    // red, green and blue equal in every pixel
  void Add(const uint32_t* pixels, size_t count);
};
PngColourType ChooseWordType(const PixelTraits& traits);

// Appends the samples of `count` pixel words in the order `type` stores them (not kPalette).
void WordsToSamples(const uint32_t* pixels, size_t count, PngColourType type, uint8_t* out);

class PngEncoder {
 public:
  PngEncoder();
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // Begins an image: appends the signature and the header chunks to `out`. False for a
  // side of 0 or beyond 2^31 - 1, or a palette of no or more than 256 colours.
  bool Start(uint32_t width, uint32_t height, const PngFormat& format, std::vector<uint8_t>& out);
  // One row of width x PngBytesPerPixel samples; completed IDAT chunks go to `out`.
  bool AddRow(const uint8_t* samples, std::vector<uint8_t>& out);
  // After the last row: the rest of the pixel data and IEND. False when rows are missing.
  bool Finish(std::vector<uint8_t>& out);

 private:
  bool Deflate(const uint8_t* data, size_t size, int flush, std::vector<uint8_t>& out);
  void EmitIdat(std::vector<uint8_t>& out);

  struct Stream;
  std::unique_ptr<Stream> stream_;  // zlib's state, kept from image to image
  uint32_t height_ = 0;
  uint32_t rowsAdded_ = 0;
  size_t rowBytes_ = 0;
  size_t pixelBytes_ = 0;
  bool filtered_ = false;  // choose a filter per row (all but palette images)
  bool started_ = false;
  std::vector<uint8_t> prior_;      // the previous row's samples (zeros before the first)
  std::vector<uint8_t> candidate_;  // a filter byte and the row, per filter tried
  std::vector<uint8_t> best_;
  std::vector<uint8_t> idat_;  // compressed bytes waiting to become an IDAT chunk
  size_t idatUsed_ = 0;
};

// An encoder writing to a file through a temporary name, committed when complete: a
// failed write leaves no file that looks complete.
class PngStreamWriter {
 public:
  // Writes a whole picture of byte values looked up in `colours` (a layer of a map) in its
  // smallest exact form (ChooseIndexedFormat). The value of pixel (x, y), y = 0 the top
  // row, is values[y x rowStride + x x pixelStride].
  platform::OsStatus WriteIndexed(const std::string& path, const uint8_t* values, uint32_t width, uint32_t height,
                                  size_t pixelStride, size_t rowStride, const std::array<uint32_t, 256>& colours);
  // The same a row at a time, for pictures made row by row (masks): `used` says which
  // values occur, then each row's `width` values follow, `pixelStride` bytes apart.
  platform::OsStatus OpenIndexed(const std::string& path, uint32_t width, uint32_t height,
                                 const std::array<uint32_t, 256>& colours, const std::array<bool, 256>& used);
  platform::OsStatus WriteIndexedRow(const uint8_t* values, size_t pixelStride);

  platform::OsStatus Open(const std::string& path, uint32_t width, uint32_t height, const PngFormat& format);
  platform::OsStatus WriteRow(const uint8_t* samples);
  platform::OsStatus Finish();
  void Abandon();

 private:
  platform::OsStatus Drain(size_t atLeast);

  PngEncoder encoder_;
  platform::OutputFile out_;
  std::vector<uint8_t> bytes_;  // encoded bytes waiting to be written
  std::vector<uint8_t> row_;    // one row's samples, for the indexed rows
  std::array<uint8_t, 256> samples_{};  // the sample of each value, for the indexed rows
  bool open_ = false;
};

}  // namespace ql
