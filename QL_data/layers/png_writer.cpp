// PNG writing (see png_writer.h).
#include "QL_data/layers/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ql {
namespace {

// Turns rows of 8-bit samples into a PNG image, one row at a time from the top. The encoder
// filters each row, deflates it and appends finished chunks to the caller's byte vector; the
// stream writer on top of it lends its own vector and empties that into a file as it fills. An
// image takes one start, exactly as many rows as its height, then a finish; the zlib state, the
// row above and a part-filled IDAT buffer carry over between those calls. The colour type is
// chosen from the pixels beforehand, because the header precedes every row.
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kMaxSide = 0x7FFFFFFFu;
// The most data one IDAT chunk carries. A chunk's length stands before its data, so compressed
// bytes are gathered here until the chunk can be written whole.
constexpr size_t kIdatSize = 64 * 1024;
constexpr size_t kDrainSize = 256 * 1024;  // encoded bytes gathered before a file write

void PutBigEndian32(uint32_t value, std::vector<uint8_t>& out) {
  out.push_back(static_cast<uint8_t>(value >> 24));
  out.push_back(static_cast<uint8_t>(value >> 16));
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// The length counts the data alone, while the CRC covers type and data: an empty IEND has length 0
// and a CRC over its 4 letters. The type's place is kept as an index, since the inserts may move
// the vector's storage and leave a pointer dangling.
void AppendChunk(const char* type, const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  PutBigEndian32(static_cast<uint32_t>(size), out);
  const size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  if (size != 0) out.insert(out.end(), data, data + size);
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), out.data() + typeAt, static_cast<uInt>(size + 4));
  PutBigEndian32(static_cast<uint32_t>(crc), out);
}

// The tie order (left, then above, then upper left) must match the reader's, or rows would decode
// to other bytes. Example: a = 10, b = 20, c = 10 gives p = 20 and distances 10, 0, 10, so b is
// predicted.
uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int p = int{a} + int{b} - int{c};
  const int pa = std::abs(p - int{a}), pb = std::abs(p - int{b}), pc = std::abs(p - int{c});
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Writes filter `filter` of `row` (given the row above, `prior`) after its filter byte
// into `out`, and returns the sum of the filtered bytes' magnitudes taken as signed.
uint64_t FilterRow(uint8_t filter, const uint8_t* row, const uint8_t* prior, size_t size, size_t bpp, uint8_t* out) {
  out[0] = filter;
  uint8_t* f = out + 1;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t a = i >= bpp ? row[i - bpp] : 0;  // left
    const uint8_t b = prior[i];                     // above
    // Upper left. Left of the first pixel both a and c count as 0, as they do when the filter is
    // undone.
    const uint8_t c = i >= bpp ? prior[i - bpp] : 0;
    uint8_t predicted = 0;
    switch (filter) {
      case 1: predicted = a; break;
      case 2: predicted = b; break;
      case 3: predicted = static_cast<uint8_t>((unsigned{a} + unsigned{b}) / 2); break;
      case 4: predicted = Paeth(a, b, c); break;
      default: break;
    }
    // The difference wraps modulo 256 and the reader's addition wraps back: 5 - 10 is stored as
    // 0xFB, and 0xFB + 10 gives 5 again.
    f[i] = static_cast<uint8_t>(row[i] - predicted);
  }
  uint64_t cost = 0;
  // Bytes count by their distance from 0 either way, so 0xFF (-1) costs 1 and 0x80 costs 128. A
  // low sum means many small differences, which usually deflate better.
  for (size_t i = 0; i < size; ++i) cost += static_cast<uint64_t>(std::abs(int{static_cast<int8_t>(f[i])}));
  return cost;
}

}  // namespace

size_t PngBytesPerPixel(PngColourType type) {
  switch (type) {
    case PngColourType::kGrey: return 1;
    case PngColourType::kPalette: return 1;
    case PngColourType::kGreyAlpha: return 2;
    case PngColourType::kRgb: return 3;
    case PngColourType::kRgba: return 4;
  }
  return 4;
}

// Only values marked in `used` decide the format. If all their colours are opaque greys, each
// sample is the grey level itself; otherwise samples stay equal to the values and index the
// palette.
PngFormat ChooseIndexedFormat(const std::array<uint32_t, 256>& colours, const std::array<bool, 256>& used,
                              std::array<uint8_t, 256>& samples) {
  bool allOpaqueGrey = true;
  size_t highestUsed = 0;
  for (size_t v = 0; v < 256; ++v) {
    if (!used[v]) continue;
    highestUsed = v;
    const uint32_t c = colours[v];
    const uint32_t blue = c & 0xFF;
    allOpaqueGrey = allOpaqueGrey && (c >> 24) == 0xFF && ((c >> 16) & 0xFF) == blue && ((c >> 8) & 0xFF) == blue;
  }
  PngFormat format;
  for (size_t v = 0; v < 256; ++v) samples[v] = allOpaqueGrey ? static_cast<uint8_t>(colours[v]) : uint8_t(v);
  if (allOpaqueGrey) {
    format.type = PngColourType::kGrey;
  } else {
    format.type = PngColourType::kPalette;
    // The palette stops at the highest used value but keeps unused entries below it, so that an
    // index still equals its value: with only 0 and 5 used it has 6 entries.
    format.palette.assign(colours.begin(), colours.begin() + highestUsed + 1);
  }
  return format;
}

// Results add up over calls, so a picture can be passed row by row; once a trait has turned false,
// no later pixel makes it true again.
void PixelTraits::Add(const uint32_t* pixels, size_t count) {
  bool opaque = allOpaque, grey = allGrey;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t c = pixels[i];
    opaque = opaque && (c >> 24) == 0xFF;
    grey = grey && ((c >> 16) & 0xFF) == (c & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF);
  }
  allOpaque = opaque;
  allGrey = grey;
}

PngColourType ChooseWordType(const PixelTraits& traits) {
  if (traits.allGrey) return traits.allOpaque ? PngColourType::kGrey : PngColourType::kGreyAlpha;
  return traits.allOpaque ? PngColourType::kRgb : PngColourType::kRgba;
}

// `type` must suit every pixel, as ChooseWordType ensures when the traits cover them all: the grey
// types keep only blue for the colour, and kGrey and kRgb drop alpha. `out` needs room for count
// times the bytes per pixel.
void WordsToSamples(const uint32_t* pixels, size_t count, PngColourType type, uint8_t* out) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t c = pixels[i];
    const auto alpha = static_cast<uint8_t>(c >> 24), red = static_cast<uint8_t>(c >> 16);
    const auto green = static_cast<uint8_t>(c >> 8), blue = static_cast<uint8_t>(c);
    switch (type) {
      case PngColourType::kGrey: *out++ = blue; break;
      case PngColourType::kGreyAlpha: *out++ = blue; *out++ = alpha; break;
      case PngColourType::kRgb: *out++ = red; *out++ = green; *out++ = blue; break;
      default: *out++ = red; *out++ = green; *out++ = blue; *out++ = alpha; break;
    }
  }
}

struct PngEncoder::Stream {
  z_stream z{};
  // True once deflateInit has succeeded; it tells Start to reset rather than initialise, and the
  // destructor whether there is a state to free.
  bool ready = false;
};

PngEncoder::PngEncoder() : stream_(new Stream) {}

PngEncoder::~PngEncoder() {
  if (stream_->ready) deflateEnd(&stream_->z);
}

bool PngEncoder::Start(uint32_t width, uint32_t height, const PngFormat& format, std::vector<uint8_t>& out) {
  started_ = false;
  const bool palette = format.type == PngColourType::kPalette;
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return false;
  if (palette && (format.palette.empty() || format.palette.size() > 256)) return false;
  pixelBytes_ = PngBytesPerPixel(format.type);
  rowBytes_ = size_t{width} * pixelBytes_;
  // Catches a product that wrapped where size_t has 32 bits: 0x40000001 pixels of 4 bytes would
  // give 4, and 4 / 4 is not the width.
  if (rowBytes_ / pixelBytes_ != width) return false;
  // zlib's state (about 270 KiB) is made once and reset for each image.
  z_stream& z = stream_->z;
  if (!stream_->ready) {
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
    stream_->ready = true;
  } else if (deflateReset(&z) != Z_OK) {
    return false;
  }

  // Every check that can fail is behind us, so a refused image adds nothing to `out`.
  out.insert(out.end(), kSignature, kSignature + sizeof kSignature);
  std::vector<uint8_t> header;
  PutBigEndian32(width, header);
  PutBigEndian32(height, header);
  // The enum's value goes into the file as it is, so it must be PNG's own number for that colour
  // type.
  const uint8_t rest[] = {8, static_cast<uint8_t>(format.type), 0, 0, 0};  // depth, type, deflate, filters, no interlace
  header.insert(header.end(), rest, rest + sizeof rest);
  AppendChunk("IHDR", header.data(), header.size(), out);
  if (palette) {
    std::vector<uint8_t> rgb, alpha;
    for (const uint32_t c : format.palette) {
      rgb.push_back(static_cast<uint8_t>(c >> 16));
      rgb.push_back(static_cast<uint8_t>(c >> 8));
      rgb.push_back(static_cast<uint8_t>(c));
      alpha.push_back(static_cast<uint8_t>(c >> 24));
    }
    AppendChunk("PLTE", rgb.data(), rgb.size(), out);
    // tRNS gives alpha up to the last entry that is not opaque; later entries are opaque.
    while (!alpha.empty() && alpha.back() == 0xFF) alpha.pop_back();
    if (!alpha.empty()) AppendChunk("tRNS", alpha.data(), alpha.size(), out);
  }
  height_ = height;
  rowsAdded_ = 0;
  // Palette rows keep filter 0, since differences between indices say little about the colours
  // they name.
  filtered_ = !palette;
  // The row above the first one counts as all zeros, and the reader starts from the same.
  prior_.assign(rowBytes_, 0);
  candidate_.resize(rowBytes_ + 1);
  best_.resize(rowBytes_ + 1);
  idat_.resize(kIdatSize);
  idatUsed_ = 0;
  started_ = true;
  return true;
}

bool PngEncoder::AddRow(const uint8_t* samples, std::vector<uint8_t>& out) {
  if (!started_ || rowsAdded_ == height_) return false;
  uint64_t bestCost = FilterRow(0, samples, prior_.data(), rowBytes_, pixelBytes_, best_.data());
  if (filtered_) {
    for (uint8_t filter = 1; filter <= 4; ++filter) {
      const uint64_t cost = FilterRow(filter, samples, prior_.data(), rowBytes_, pixelBytes_, candidate_.data());
      // Strictly less, so on a tie the lower filter number stays. The swap exchanges two buffers
      // of equal size without copying the row, and the next candidate overwrites the loser.
      if (cost < bestCost) {
        bestCost = cost;
        best_.swap(candidate_);
      }
    }
    // The unfiltered samples are kept, because filters predict from the original bytes. Palette
    // images skip this, as filter 0 never uses the row above.
    std::memcpy(prior_.data(), samples, rowBytes_);
  }
  ++rowsAdded_;
  return Deflate(best_.data(), best_.size(), Z_NO_FLUSH, out);
}

bool PngEncoder::Finish(std::vector<uint8_t>& out) {
  if (!started_ || rowsAdded_ != height_) return false;
  // Cleared first, so that neither another row nor a second finish is accepted until the next
  // Start, even if deflating fails below.
  started_ = false;
  if (!Deflate(nullptr, 0, Z_FINISH, out)) return false;
  if (idatUsed_ != 0) EmitIdat(out);
  AppendChunk("IEND", nullptr, 0, out);
  return true;
}

// Feeds `data` to zlib and moves its output into the IDAT buffer. Without Z_FINISH, zlib may hold
// compressed bytes back, so a row need not produce any output at once.
bool PngEncoder::Deflate(const uint8_t* data, size_t size, int flush, std::vector<uint8_t>& out) {
  z_stream& z = stream_->z;
  z.next_in = const_cast<Bytef*>(data);  // zlib's interface predates const; it only reads
  z.avail_in = static_cast<uInt>(size);
  for (;;) {
    z.next_out = idat_.data() + idatUsed_;
    z.avail_out = static_cast<uInt>(kIdatSize - idatUsed_);
    const int result = deflate(&z, flush);
    if (result == Z_STREAM_ERROR) return false;
    idatUsed_ = kIdatSize - z.avail_out;
    // Emptied as soon as it is full, so each pass of the loop begins with room for output.
    if (idatUsed_ == kIdatSize) EmitIdat(out);
    // When finishing, only Z_STREAM_END means that everything is out. Otherwise the input must be
    // used up with room left over: a full buffer may mean more output is waiting, so another pass
    // is made. If nothing was waiting, that pass returns Z_BUF_ERROR, which does no harm.
    if (flush == Z_FINISH ? result == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return true;
  }
}

void PngEncoder::EmitIdat(std::vector<uint8_t>& out) {
  AppendChunk("IDAT", idat_.data(), idatUsed_, out);
  idatUsed_ = 0;
}

platform::OsStatus PngStreamWriter::Open(const std::string& path, uint32_t width, uint32_t height,
                                         const PngFormat& format) {
  Abandon();
  bytes_.clear();
  // The encoder starts before the file is opened, so a size it refuses opens none. The signature
  // and header chunks wait in `bytes_` for the first drain.
  if (!encoder_.Start(width, height, format, bytes_)) return platform::OsStatus::Fail("image of a size PNG cannot hold");
  // The ripper forms its image names itself, lower-cased: they are taken as they are.
  platform::OsStatus status = out_.Open(path, platform::PathForm::kExact);
  open_ = status.ok;
  return status;
}

// Reads the values twice: first to learn which occur, since the colour type and palette go out
// ahead of the rows, then to write them. A `pixelStride` of 4 takes one byte from each 4-byte
// pixel.
platform::OsStatus PngStreamWriter::WriteIndexed(const std::string& path, const uint8_t* values, uint32_t width,
                                                 uint32_t height, size_t pixelStride, size_t rowStride,
                                                 const std::array<uint32_t, 256>& colours) {
  std::array<bool, 256> used{};
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* source = values + y * rowStride;
    for (uint32_t x = 0; x < width; ++x) used[source[x * pixelStride]] = true;
  }
  platform::OsStatus status = OpenIndexed(path, width, height, colours, used);
  for (uint32_t y = 0; status && y < height; ++y) status = WriteIndexedRow(values + y * rowStride, pixelStride);
  return status ? Finish() : status;
}

// `used` must mark every value the rows will hold; an unmarked one could become an index past the
// palette's end.
platform::OsStatus PngStreamWriter::OpenIndexed(const std::string& path, uint32_t width, uint32_t height,
                                                const std::array<uint32_t, 256>& colours,
                                                const std::array<bool, 256>& used) {
  if (width == 0 || height == 0) return platform::OsStatus::Fail("a picture 0 pixels wide or high cannot be a PNG image");
  const PngFormat format = ChooseIndexedFormat(colours, used, samples_);
  row_.resize(width);
  return Open(path, width, height, format);
}

// Depends on OpenIndexed, which fills `samples_` and sizes `row_` to the image's width.
platform::OsStatus PngStreamWriter::WriteIndexedRow(const uint8_t* values, size_t pixelStride) {
  for (size_t x = 0; x < row_.size(); ++x) row_[x] = samples_[values[x * pixelStride]];
  return WriteRow(row_.data());
}

platform::OsStatus PngStreamWriter::WriteRow(const uint8_t* samples) {
  if (!open_) return platform::OsStatus::Fail("image file not open");
  if (!encoder_.AddRow(samples, bytes_)) {
    Abandon();
    return platform::OsStatus::Fail("more rows than the image holds");
  }
  return Drain(kDrainSize);
}

platform::OsStatus PngStreamWriter::Finish() {
  if (!open_) return platform::OsStatus::Fail("image file not open");
  if (!encoder_.Finish(bytes_)) {
    Abandon();
    return platform::OsStatus::Fail("image incomplete: not every row was written");
  }
  // Writes whatever is left, however little. On failure Drain has already abandoned the file, so
  // it is never committed.
  platform::OsStatus status = Drain(0);
  if (!status) return status;
  open_ = false;
  return out_.Commit();
}

void PngStreamWriter::Abandon() {
  out_.Abandon();
  open_ = false;
}

// Writes nothing until `atLeast` bytes have gathered, which spares a file write for every row. A
// failed write abandons the image, and later rows are then refused as not open.
platform::OsStatus PngStreamWriter::Drain(size_t atLeast) {
  if (bytes_.size() < atLeast || bytes_.empty()) return platform::OsStatus::Ok();
  platform::OsStatus status = out_.Write(bytes_.data(), bytes_.size());
  bytes_.clear();
  if (!status) Abandon();
  return status;
}

}  // namespace ql
