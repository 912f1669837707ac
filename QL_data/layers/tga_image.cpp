// The TGA writer: header encoding, pixel encoding and the two ways of writing a file.
//
// Format notes: the header's fields are little-endian; every field the writer does not use
// (ID length, colour-map fields, origins) is 0, image type 2 is uncompressed true colour,
// depth 32 and descriptor 0 (no attribute bits declared, origin lower left). Alpha is
// written as the caller stored it although the descriptor declares no attribute bits: that
// is how the ripper's images carry height and transparency.
#include "QL_data/layers/tga_image.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "common/byte_writer.h"

namespace ql {
namespace {

constexpr uint8_t kImageTypeTrueColour = 2;
constexpr uint8_t kPixelDepth = 32;
// Encoded rows are gathered up to about this many bytes before one write. Writing a
// landscape image of a gigabyte costs the system as little in blocks of this size as in
// larger ones on tmpfs, and on ext4 writes of a megabyte or more now and then cost it
// seconds of system time where these never did.
constexpr size_t kWriteBlock = 256 * 1024;
// Writes between rows end on a boundary of this many bytes of the file (a memory page).
constexpr size_t kPageBytes = 4096;

uint8_t* EncodePixel(uint32_t word, uint8_t* at) {
  at[0] = static_cast<uint8_t>(word & 0xFF);          // blue
  at[1] = static_cast<uint8_t>((word >> 8) & 0xFF);   // green
  at[2] = static_cast<uint8_t>((word >> 16) & 0xFF);  // red
  at[3] = static_cast<uint8_t>(word >> 24);           // alpha
  return at + kTgaBytesPerPixel;
}

// A pixel word 0xAARRGGBB lies in the memory of a little-endian host as B, G, R, A: the
// file's own order. Compilers fold this test to a constant.
bool HostStoresFileOrder() {
  const uint32_t word = 0x03020100u;
  uint8_t bytes[sizeof word];
  std::memcpy(bytes, &word, sizeof word);
  return bytes[0] == 0 && bytes[1] == 1 && bytes[2] == 2 && bytes[3] == 3;
}

}  // namespace

std::array<uint8_t, kTgaHeaderSize> EncodeTgaHeader(uint16_t width, uint16_t height) {
  std::array<uint8_t, kTgaHeaderSize> header{};
  header[2] = kImageTypeTrueColour;
  StoreU16(&header[12], width);
  StoreU16(&header[14], height);
  header[16] = kPixelDepth;
  header[17] = 0;
  return header;
}

void EncodeTgaPixels(const uint32_t* pixels, size_t count, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  out.resize(start + count * kTgaBytesPerPixel);
  EncodeTgaPixels(pixels, count, out.data() + start);
}

void EncodeTgaPixels(const uint32_t* pixels, size_t count, uint8_t* out) {
  // Images run to gigabytes: where the words already stand in file order, a plain copy.
  if (HostStoresFileOrder()) {
    if (count != 0) std::memcpy(out, pixels, count * kTgaBytesPerPixel);
    return;
  }
  for (size_t i = 0; i < count; ++i) out = EncodePixel(pixels[i], out);
}

bool TgaImage::Create(uint32_t width, uint32_t height, uint32_t /*depth*/) {
  width_ = 0;
  height_ = 0;
  pixels_.clear();
  if (width > kTgaMaxSide || height > kTgaMaxSide) return false;
  // 65535 x 65535 fits size_t on every target; the byte count is left to the vector,
  // which refuses (length_error) what it cannot hold.
  const size_t count = static_cast<size_t>(width) * height;
  try {
    pixels_.assign(count, 0u);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

void TgaImage::SetPixel(uint32_t x, uint32_t row, uint32_t colour) {
  if (x >= width_ || row >= height_) return;
  pixels_[static_cast<size_t>(row) * width_ + x] = colour;
}

std::vector<uint8_t> TgaImage::Encode() const {
  const auto header = EncodeTgaHeader(static_cast<uint16_t>(width_), static_cast<uint16_t>(height_));
  std::vector<uint8_t> out(header.begin(), header.end());
  EncodeTgaPixels(pixels_.data(), pixels_.size(), out);
  return out;
}

platform::OsStatus TgaImage::Write(const std::string& path) const {
  TgaStreamWriter writer;
  platform::OsStatus status = writer.Open(path, width_, height_);
  for (uint32_t row = 0; status && row < height_; ++row) {
    status = writer.WriteRow(pixels_.data() + static_cast<size_t>(row) * width_);
  }
  if (!status) return status;
  return writer.Finish();
}

platform::OsStatus TgaStreamWriter::Open(const std::string& path, uint32_t width, uint32_t height) {
  out_.Abandon();
  open_ = false;
  if (width > kTgaMaxSide || height > kTgaMaxSide) {
    return platform::OsStatus::Fail("image wider or taller than 65535 pixels");
  }
  // The ripper forms its image names itself, lower-cased: they are taken as they are, which
  // spares a listing of the directory for every image written.
  platform::OsStatus status = out_.Open(path, platform::PathForm::kExact);
  if (!status) return status;
  width_ = width;
  height_ = height;
  rowsWritten_ = 0;
  open_ = true;
  // Room for the header and at least one row (a row is at most 65535 x 4 bytes), and for
  // the part of a page that a write leaves behind; a small image fits whole and goes out
  // in one write.
  const size_t rowBytes = size_t{width} * kTgaBytesPerPixel;
  const size_t wholeImage = kTgaHeaderSize + rowBytes * height;
  buffer_.resize(std::max(std::min(kWriteBlock, wholeImage), kTgaHeaderSize + rowBytes) + kPageBytes);
  const auto header = EncodeTgaHeader(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
  std::copy(header.begin(), header.end(), buffer_.begin());
  used_ = header.size();
  flushed_ = 0;
  return platform::OsStatus::Ok();
}

platform::OsStatus TgaStreamWriter::WriteRow(const uint32_t* pixels) {
  uint8_t* room = nullptr;
  platform::OsStatus status = NextRows(1, room);
  if (status) EncodeTgaPixels(pixels, width_, room);
  return status;
}

uint32_t TgaStreamWriter::RowsPerBlock() const {
  const size_t rowBytes = size_t{width_} * kTgaBytesPerPixel;
  if (!open_ || rowBytes == 0) return 1;
  // After a flush at most a page's part stays in the buffer, which has a page to spare.
  return static_cast<uint32_t>(std::min<size_t>((buffer_.size() - kPageBytes) / rowBytes, UINT32_MAX));
}

platform::OsStatus TgaStreamWriter::NextRows(uint32_t count, uint8_t*& room) {
  room = nullptr;
  if (!open_) return platform::OsStatus::Fail("image file not open");
  if (count > height_ - rowsWritten_) return platform::OsStatus::Fail("more rows than the image holds");
  const size_t bytes = size_t{width_} * kTgaBytesPerPixel * count;
  if (used_ + bytes > buffer_.size()) {
    platform::OsStatus status = Flush(false);
    if (!status) return status;
  }
  if (used_ + bytes > buffer_.size()) return platform::OsStatus::Fail("more rows than the buffer holds");
  room = buffer_.data() + used_;
  used_ += bytes;
  rowsWritten_ += count;
  return platform::OsStatus::Ok();
}

platform::OsStatus TgaStreamWriter::Flush(bool whole) {
  // Until the last, each write ends on a page boundary of the file, so that the next one
  // starts on one: the 18 header bytes would otherwise put every write of a large image 18
  // bytes off, and a write that starts and ends inside pages costs the system a tenth more
  // than one over whole pages. The few bytes past the boundary go with the next write.
  const size_t kept = whole ? 0 : static_cast<size_t>((flushed_ + used_) % kPageBytes);
  const size_t count = used_ - kept;
  platform::OsStatus status = out_.Write(buffer_.data(), count);
  if (!status) {
    Abandon();
    return status;
  }
  flushed_ += count;
  std::memmove(buffer_.data(), buffer_.data() + count, kept);
  used_ = kept;
  return status;
}

void TgaStreamWriter::Abandon() {
  out_.Abandon();
  open_ = false;
}

platform::OsStatus TgaStreamWriter::Finish() {
  if (!open_) return platform::OsStatus::Fail("image file not open");
  if (rowsWritten_ != height_) {
    Abandon();
    return platform::OsStatus::Fail("image incomplete: not every row was written");
  }
  platform::OsStatus status = Flush(true);
  if (!status) return status;
  open_ = false;
  return out_.Commit();
}

}  // namespace ql
