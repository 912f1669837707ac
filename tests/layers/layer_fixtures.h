// Builders for small .btm and .rbt file images, so that each test states its fixture as
// the numbers that matter (sizes, pixel bytes, palette colours, coded rows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QL_data/layers/btm_map.h"
#include "common/byte_writer.h"
#include "tests/support/test_support.h"

namespace ql::test {

// A copy of `file` with the 32-bit field at `offset` set to `value`.
inline std::vector<uint8_t> WithU32(std::vector<uint8_t> file, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) file.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
  return file;
}

// A file that a parser must reject, and the status it must give.
struct BadFileCase {
  const char* what;
  std::vector<uint8_t> file;
  LayerStatus expected;
};

// A named fixture for tables over whole files (the name becomes the test's name).
struct NamedFile {
  const char* name;
  std::vector<uint8_t> bytes;
};

struct PaletteColour {
  uint8_t red, green, blue, fourth;
};

// A 56-byte header with the fields both formats name; every unnamed byte is a distinct
// non-zero filler, so a reader that looks at the wrong bytes gets noticed.
inline std::vector<uint8_t> HeaderBytes(uint32_t totalSize, uint32_t width, uint32_t height, uint32_t layerCount,
                                        uint32_t dataSize) {
  std::vector<uint8_t> header(56);
  for (size_t i = 0; i < header.size(); ++i) header[i] = static_cast<uint8_t>(0xA0 + i);
  StoreU32(&header[24], totalSize);
  StoreU32(&header[36], width);
  StoreU32(&header[40], height);
  StoreU32(&header[44], layerCount);
  StoreU32(&header[48], dataSize);
  return header;
}

inline std::vector<uint8_t> PaletteBlock(const std::vector<PaletteColour>& colours) {
  std::vector<uint8_t> block(56, 0x5A);
  StoreU32(&block[52], static_cast<uint32_t>(colours.size()));
  for (const PaletteColour& c : colours) {
    for (int i = 0; i < 8; ++i) block.push_back(0xEE);
    block.push_back(c.red);
    block.push_back(c.green);
    block.push_back(c.blue);
    block.push_back(c.fourth);
  }
  return block;
}

// A .btm file: header, pixel data, then the palette block when `colours` is not empty.
inline std::vector<uint8_t> BtmFile(uint32_t width, uint32_t height, uint32_t layerCount,
                                    const std::vector<uint8_t>& pixelData,
                                    const std::vector<PaletteColour>& colours = {}) {
  const auto dataSize = static_cast<uint32_t>(pixelData.size());
  std::vector<uint8_t> palette = colours.empty() ? std::vector<uint8_t>() : PaletteBlock(colours);
  const auto totalSize = static_cast<uint32_t>(56 + pixelData.size() + palette.size());
  std::vector<uint8_t> file = HeaderBytes(totalSize, width, height, layerCount, dataSize);
  file.insert(file.end(), pixelData.begin(), pixelData.end());
  file.insert(file.end(), palette.begin(), palette.end());
  return file;
}

// A .rbt file whose rows are the given coded rows, stored in order after the table.
inline std::vector<uint8_t> RbtFile(uint32_t width, const std::vector<std::vector<uint8_t>>& codedRows,
                                    const std::vector<PaletteColour>& colours = {}) {
  const auto height = static_cast<uint32_t>(codedRows.size());
  std::vector<uint8_t> table;
  std::vector<uint8_t> rows;
  for (const auto& row : codedRows) {
    PutU32(table, static_cast<uint32_t>(4 * codedRows.size() + rows.size()));
    rows.insert(rows.end(), row.begin(), row.end());
  }
  const auto dataSize = static_cast<uint32_t>(table.size() + rows.size());
  std::vector<uint8_t> palette = colours.empty() ? std::vector<uint8_t>() : PaletteBlock(colours);
  const auto totalSize = static_cast<uint32_t>(56 + dataSize + palette.size());
  std::vector<uint8_t> file = HeaderBytes(totalSize, width, height, 0xABCD, dataSize);
  file.insert(file.end(), table.begin(), table.end());
  file.insert(file.end(), rows.begin(), rows.end());
  file.insert(file.end(), palette.begin(), palette.end());
  return file;
}

}  // namespace ql::test
