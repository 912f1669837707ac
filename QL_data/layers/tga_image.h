// 32-bit uncompressed true-colour TGA images (image type 2), the one output of ql_data.
//
// File layout: an 18-byte header, then width x height pixels of four bytes each in the
// order blue, green, red, alpha, storage row 0 first (the bottom of the picture: the
// descriptor byte is 0, origin lower left), and nothing after the pixels.
// Example: a 3 x 2 image starts 00 00 02 00 00 00 00 00 00 00 00 00 03 00 02 00 20 00 and
// is 42 bytes long; the pixel word 0x80FF0000 (alpha 0x80, red 0xFF) is stored 00 00 FF 80.
//
// Pixel words are 0xAARRGGBB throughout the ripper. A caller whose raster runs top row
// first stores its row y at storage row height - 1 - y, so that its first row is shown on
// top.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace ql {

constexpr size_t kTgaHeaderSize = 18;
constexpr size_t kTgaBytesPerPixel = 4;
constexpr uint32_t kTgaMaxSide = 65535;

// The 18 header bytes of a 32-bit image of the given size (each side at most 65535).
std::array<uint8_t, kTgaHeaderSize> EncodeTgaHeader(uint16_t width, uint16_t height);

// Appends `count` pixel words as file bytes (B, G, R, A each).
void EncodeTgaPixels(const uint32_t* pixels, size_t count, std::vector<uint8_t>& out);
// Writes `count` pixel words as file bytes at `out`, which has room for 4 x count bytes.
void EncodeTgaPixels(const uint32_t* pixels, size_t count, uint8_t* out);

// An image held whole in memory: Create, SetPixel for every pixel, Write.
class TgaImage {
 public:
  // Sizes the image and allocates its pixels, all 0 (transparent black). `depth` is
  // accepted for the callers' sake only: the image is always 32 bits per pixel. False (and
  // an empty image) when a side exceeds 65535 or the buffer cannot be allocated.
  bool Create(uint32_t width, uint32_t height, uint32_t depth = 32);
  // Stores `colour` at column x of storage row `row` (row 0 is the bottom of the picture).
  // Positions outside the image are ignored.
  void SetPixel(uint32_t x, uint32_t row, uint32_t colour);
  // Writes header and pixels under `path`, through a temporary file renamed into place, so
  // a failed write leaves no file that looks complete.
  platform::OsStatus Write(const std::string& path) const;

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  const std::vector<uint32_t>& pixels() const { return pixels_; }
  // The `width` words of storage row `row` (below height), for callers that fill whole rows.
  uint32_t* Row(uint32_t row) { return pixels_.data() + static_cast<size_t>(row) * width_; }
  // The whole file image: header and pixels (for tests and in-memory use).
  std::vector<uint8_t> Encode() const;

 private:
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::vector<uint32_t> pixels_;
};

// Writes an image row by row in file order, so memory stays at a small buffer: used for
// images that need not be held whole (landscape images can reach gigabytes, masks are
// decoded a row at a time). Rows must be given storage row 0 first.
class TgaStreamWriter {
 public:
  // Starts the file (under a temporary name) and writes the header. Fails when a side
  // exceeds 65535 or the file cannot be created.
  platform::OsStatus Open(const std::string& path, uint32_t width, uint32_t height);
  platform::OsStatus WriteRow(const uint32_t* pixels);  // exactly `width` words
  // Room for the next `count` rows, 4 x width file bytes each, one after the other, for a
  // caller that encodes its pixels (EncodeTgaPixels) straight into the writer's buffer.
  // The rows count as written: they must be filled whole before the next call to the
  // writer. `count` is at most RowsPerBlock().
  platform::OsStatus NextRows(uint32_t count, uint8_t*& room);
  // The most rows one NextRows call can take (at least 1): as many as one write holds.
  uint32_t RowsPerBlock() const;
  // Commits the file once every row was written; otherwise the file is abandoned and
  // the destination stays as it was.
  platform::OsStatus Finish();
  // Drops an unfinished file: the destination stays as it was.
  void Abandon();

 private:
  // Writes what the buffer holds: all of it when `whole`, otherwise up to the last page
  // boundary of the file.
  platform::OsStatus Flush(bool whole);

  platform::OutputFile out_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t rowsWritten_ = 0;
  bool open_ = false;
  std::vector<uint8_t> buffer_;  // header and rows waiting to be written in one block
  size_t used_ = 0;              // bytes of buffer_ in use
  uint64_t flushed_ = 0;         // bytes of the file written so far
};

}  // namespace ql
