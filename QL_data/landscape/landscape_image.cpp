#include "QL_data/landscape/landscape_image.h"

#include <algorithm>
#include <cmath>

#include "QL_data/layers/png_writer.h"
#include "QL_data/layers/tga_image.h"
#include "common/byte_reader.h"

namespace ql {
namespace {

constexpr uint32_t kBlockPixels = kCellBlockSide * kCellBlockSide;
constexpr uint32_t kHeightValues = 256;

}  // namespace

float HeightScale(uint32_t span) { return static_cast<float>(255.0 / static_cast<double>(span)); }

uint8_t HeightAlpha(uint32_t height, uint32_t minHeight, float scale) {
  const uint32_t above = height - minHeight;  // unsigned, as the heights are
  const double product = static_cast<double>(above) * static_cast<double>(scale);
  // A span of 0 makes scale infinite: 0 x infinity is NaN, which we take as 0.
  if (std::isnan(product)) return 0;
  if (product >= 255.0) return 255;
  return static_cast<uint8_t>(product);
}

LandscapeImageRows::LandscapeImageRows(const Landscape& landscape)
    : landscape_(landscape),
      width_(landscape.gridWidth() * kCellBlockSide),
      height_(landscape.gridHeight() * kCellBlockSide),
      scale_(HeightScale(landscape.maxHeight() - landscape.minHeight())),
      zeroBlock_(kBlockPixels, 0) {}

LandscapeStatus LandscapeImageRows::PrepareGridRow(uint32_t gridRow) {
  preparedRow_ = UINT32_MAX;
  const LandscapeStatus status = landscape_.ReadRow(gridRow, rowCells_);
  if (status != LandscapeStatus::kOk) return status;
  // The alpha of a height does not depend on the cell, so cells whose heights overlap share
  // one stretch of alpha values, each starting its table at its base height. In order of
  // base height, a cell extends the stretch in hand or, past a gap, starts the next one.
  const uint32_t columns = landscape_.gridWidth();
  cellsByBase_.resize(columns);
  drawings_.resize(columns);
  for (uint32_t j = 0; j < columns; ++j) {
    cellsByBase_[j] = static_cast<uint64_t>(rowCells_[j].baseHeight) << 32 | j;
    const TileSamples& samples = landscape_.tile(rowCells_[j].tileIndex).samples;
    drawings_[j].block = samples.words.empty() ? zeroBlock_.data() : samples.words.data();
    drawings_[j].highestSample = samples.highestSample;
  }
  std::sort(cellsByBase_.begin(), cellsByBase_.end());
  alphaByHeight_.clear();
  uint64_t stretchFirst = 0;  // the height of the stretch's first value
  uint64_t stretchEnd = 0;    // one past its last
  size_t stretchAt = 0;       // where it begins in alphaByHeight_
  for (const uint64_t key : cellsByBase_) {
    CellDrawing& drawing = drawings_[key & UINT32_MAX];
    const uint64_t base = key >> 32;
    const uint64_t end = base + drawing.highestSample + 1;
    if (alphaByHeight_.empty() || base > stretchEnd) {
      stretchFirst = stretchEnd = base;
      stretchAt = alphaByHeight_.size();
    }
    // Heights wrap at 32 bits as the stored ones do.
    for (; stretchEnd < end; ++stretchEnd) {
      alphaByHeight_.push_back(HeightAlpha(static_cast<uint32_t>(stretchEnd), landscape_.minHeight(), scale_));
    }
    drawing.table = stretchAt + static_cast<size_t>(base - stretchFirst);
  }
  // Every table is read as 256 entries, those past its highest sample unused.
  alphaByHeight_.resize(alphaByHeight_.size() + kHeightValues, 0);
  preparedRow_ = gridRow;
  return LandscapeStatus::kOk;
}

LandscapeStatus LandscapeImageRows::EncodeRows(uint32_t firstRow, uint32_t count, uint8_t* out) {
  const uint32_t gridRow = (height_ - 1 - firstRow) / kCellBlockSide;  // grid row 0 is the top of the picture
  if (gridRow != preparedRow_) {
    const LandscapeStatus status = PrepareGridRow(gridRow);
    if (status != LandscapeStatus::kOk) return status;
  }
  const uint32_t rows = std::min(count, kCellBlockSide - firstRow % kCellBlockSide);  // those of this grid row
  const size_t rowBytes = static_cast<size_t>(width_) * kTgaBytesPerPixel;
  const size_t firstSample = static_cast<size_t>(firstRow % kCellBlockSide) * kCellBlockSide;
  // Cell by cell, each cell's rows of the run: its samples are then read in one stretch,
  // which the processor fetches ahead, where a whole image row at a time would jump from
  // block to block over megabytes.
  for (const CellDrawing& drawing : drawings_) {
    encodeCellRows_(drawing.block + firstSample, rows, &alphaByHeight_[drawing.table], drawing.highestSample, out,
                    rowBytes);
    out += kCellBlockSide * kTgaBytesPerPixel;
  }
  return LandscapeStatus::kOk;
}

LandscapeStatus LandscapeImageRows::FillRow(uint32_t row, uint32_t* out) {
  rowBytes_.resize(static_cast<size_t>(width_) * kTgaBytesPerPixel);
  const LandscapeStatus status = EncodeRows(row, 1, rowBytes_.data());
  if (status != LandscapeStatus::kOk) return status;
  for (uint32_t x = 0; x < width_; ++x) {
    out[x] = ByteReader::LoadU32(&rowBytes_[static_cast<size_t>(x) * kTgaBytesPerPixel]);
  }
  return LandscapeStatus::kOk;
}

LandscapeStatus Landscape::WriteImage(const std::string& path, platform::OsStatus& osStatus) const {
  osStatus = platform::OsStatus::Ok();
  if (cellsRead_ != cellCount_ || bytes_ == nullptr) return LandscapeStatus::kNotRead;
  if (gridWidth_ > kMaxImageGridSide || gridHeight_ > kMaxImageGridSide) return LandscapeStatus::kGridTooLargeForImage;
  LandscapeImageRows rows(*this);
  TgaStreamWriter writer;
  osStatus = writer.Open(path, rows.width(), rows.height());
  if (!osStatus) return LandscapeStatus::kImageWriteFailed;
  for (uint32_t r = 0; r < rows.height();) {
    const uint32_t count = std::min(writer.RowsPerBlock(), kCellBlockSide - r % kCellBlockSide);
    uint8_t* room = nullptr;
    osStatus = writer.NextRows(count, room);
    if (!osStatus) return LandscapeStatus::kImageWriteFailed;
    // The rows' cells are read again from the file: one that changed since costs the image.
    const LandscapeStatus encoded = rows.EncodeRows(r, count, room);
    if (encoded != LandscapeStatus::kOk) {
      writer.Abandon();
      return encoded;
    }
    r += count;
  }
  osStatus = writer.Finish();
  return osStatus ? LandscapeStatus::kOk : LandscapeStatus::kImageWriteFailed;
}

LandscapeStatus Landscape::WritePngImage(const std::string& path, platform::OsStatus& osStatus) const {
  osStatus = platform::OsStatus::Ok();
  if (cellsRead_ != cellCount_ || bytes_ == nullptr) return LandscapeStatus::kNotRead;
  if (gridWidth_ > kMaxImageGridSide || gridHeight_ > kMaxImageGridSide) return LandscapeStatus::kGridTooLargeForImage;
  LandscapeImageRows rows(*this);
  std::vector<uint32_t> pixels(rows.width());
  PixelTraits traits;
  for (uint32_t r = 0; r < rows.height(); ++r) {
    const LandscapeStatus status = rows.FillRow(r, pixels.data());
    if (status != LandscapeStatus::kOk) return status;
    traits.Add(pixels.data(), pixels.size());
  }
  PngFormat format;
  format.type = ChooseWordType(traits);
  std::vector<uint8_t> samples(pixels.size() * PngBytesPerPixel(format.type));
  PngStreamWriter writer;
  osStatus = writer.Open(path, rows.width(), rows.height(), format);
  // PNG stores the top row first: the last storage row of the image.
  for (uint32_t y = 0; osStatus && y < rows.height(); ++y) {
    const LandscapeStatus status = rows.FillRow(rows.height() - 1 - y, pixels.data());
    if (status != LandscapeStatus::kOk) {
      writer.Abandon();
      return status;
    }
    WordsToSamples(pixels.data(), pixels.size(), format.type, samples.data());
    osStatus = writer.WriteRow(samples.data());
  }
  if (osStatus) osStatus = writer.Finish();
  return osStatus ? LandscapeStatus::kOk : LandscapeStatus::kImageWriteFailed;
}

}  // namespace ql
