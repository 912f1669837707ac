// A small PNG encoder for tests and fuzz targets: a picture in every colour type and bit
// depth PNG allows, interlaced or not, rows filtered with each of the five filters in turn,
// so that the reader meets every form editors save. Written from the format's public
// description, independently of the project's writer; deflate comes from zlib.
//
// Each form makes its own picture (PngFormPicture) from pixel values that the form holds
// exactly, and says what the reader must give back for it: grey levels of 1, 2 and 4 bits
// scale to 8 (level x 255 / (2^depth - 1)), 16-bit samples are 257 x b +- 100, which
// round to b.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace ql::test {

struct PngForm {
  const char* what = "";
  uint8_t colourType = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  uint8_t depth = 8;
  bool interlaced = false;
  bool transparency = false;  // a tRNS chunk (grey, RGB: one colour; palette: alpha per entry)
};

inline void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

inline void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  PutBe32(out, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  PutBe32(out, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

inline std::vector<uint8_t> PngSignature() { return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }

inline std::vector<uint8_t> IhdrData(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType,
                                     bool interlaced) {
  std::vector<uint8_t> data;
  PutBe32(data, width);
  PutBe32(data, height);
  data.insert(data.end(), {depth, colourType, 0, 0, static_cast<uint8_t>(interlaced ? 1 : 0)});
  return data;
}

inline std::vector<uint8_t> Zlib(const std::vector<uint8_t>& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> out(size);
  compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
  out.resize(size);
  return out;
}

// The samples of one pixel as unsigned values of `depth` bits, in PNG's channel order.
using Samples = std::vector<uint32_t>;

inline uint8_t PaethOf(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : (pb <= pc ? b : c));
}

// Packs and filters the rows of a (sub)image of `width` x `height` pixels, each pixel's
// samples given by `at`; filter types cycle 0..4 from row to row.
template <typename At>
void AppendRows(uint32_t width, uint32_t height, uint8_t depth, size_t channels, At at, std::vector<uint8_t>& raw) {
  if (width == 0 || height == 0) return;
  const size_t bitsPerPixel = depth * channels;
  const size_t rowBytes = (width * bitsPerPixel + 7) / 8;
  const size_t bpp = (bitsPerPixel + 7) / 8;
  std::vector<uint8_t> prior(rowBytes, 0), row(rowBytes);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    size_t bit = 0;
    for (uint32_t x = 0; x < width; ++x) {
      for (const uint32_t sample : at(x, y)) {
        if (depth == 16) {
          row[bit / 8] = static_cast<uint8_t>(sample >> 8);
          row[bit / 8 + 1] = static_cast<uint8_t>(sample);
        } else {
          row[bit / 8] |= static_cast<uint8_t>(sample << (8 - depth - bit % 8));
        }
        bit += depth;
      }
    }
    const uint8_t filter = static_cast<uint8_t>(y % 5);
    raw.push_back(filter);
    for (size_t i = 0; i < rowBytes; ++i) {
      const int a = i >= bpp ? row[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
      const int predicted = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : filter == 4 ? PaethOf(a, b, c) : 0;
      raw.push_back(static_cast<uint8_t>(row[i] - predicted));
    }
    prior = row;
  }
}

// The zlib stream of the image's rows, in Adam7's seven passes when interlaced.
template <typename At>
std::vector<uint8_t> ImageData(uint32_t width, uint32_t height, uint8_t depth, size_t channels, bool interlaced, At at) {
  std::vector<uint8_t> raw;
  if (!interlaced) {
    AppendRows(width, height, depth, channels, at, raw);
  } else {
    const uint32_t x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1};
    const uint32_t dx[] = {8, 8, 4, 4, 2, 2, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    for (int p = 0; p < 7; ++p) {
      const uint32_t w = width > x0[p] ? (width - x0[p] + dx[p] - 1) / dx[p] : 0;
      const uint32_t h = height > y0[p] ? (height - y0[p] + dy[p] - 1) / dy[p] : 0;
      AppendRows(w, h, depth, channels, [&](uint32_t x, uint32_t y) { return at(x0[p] + x * dx[p], y0[p] + y * dy[p]); },
                 raw);
    }
  }
  return Zlib(raw);
}

// A PNG file of `form`, `width` x `height`, and in `expected` the 0xAARRGGBB pixels a
// reader must give for it, top row first.
inline std::vector<uint8_t> EncodePngForm(const PngForm& form, uint32_t width, uint32_t height,
                                          std::vector<uint32_t>& expected) {
  const uint8_t d = form.depth;
  const uint32_t levels = d == 16 ? 256 : (1u << d);  // distinct values a sample takes
  // The 8-bit value b of a pixel's channel c, and the sample that stores it.
  auto byteAt = [&](uint32_t x, uint32_t y, uint32_t c) { return (x * 37 + y * 11 + c * 71 + (x * y) % 5) % 256; };
  auto sampleOf = [&](uint32_t b) -> uint32_t {
    if (d != 16 || b == 0) return b;
    if (b == 255) return 65535 - 100;
    return b % 2 ? b * 257 + 100 : b * 257 - 100;
  };
  const uint32_t scale = d < 8 ? 255 / (levels - 1) : 1;
  std::vector<uint8_t> file = PngSignature();
  PutChunk(file, "IHDR", IhdrData(width, height, d, form.colourType, form.interlaced));
  std::vector<uint32_t> palette;
  const uint32_t transparentGrey = 3 % levels;  // grey tRNS: this level is transparent
  if (form.colourType == 3) {
    std::vector<uint8_t> plte, trns;
    for (uint32_t i = 0; i < levels; ++i) {
      const uint32_t alpha = form.transparency ? (i * 53 + 7) % 256 : 255;
      const uint32_t colour = (alpha << 24) | ((i * 29 + 1) % 256) << 16 | ((i * 83 + 2) % 256) << 8 | ((255 - i) % 256);
      palette.push_back(colour);
      plte.insert(plte.end(), {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                               static_cast<uint8_t>(colour)});
      trns.push_back(static_cast<uint8_t>(alpha));
    }
    PutChunk(file, "PLTE", plte);
    if (form.transparency) PutChunk(file, "tRNS", trns);
  } else if (form.transparency) {
    std::vector<uint8_t> trns;
    const uint32_t s = form.colourType == 0 ? (d == 16 ? sampleOf(transparentGrey) : transparentGrey) : sampleOf(9);
    for (int i = 0; i < (form.colourType == 0 ? 1 : 3); ++i) {
      trns.push_back(static_cast<uint8_t>(s >> 8));
      trns.push_back(static_cast<uint8_t>(s));
    }
    PutChunk(file, "tRNS", trns);
  }
  const size_t channels = form.colourType == 0 || form.colourType == 3 ? 1
                          : form.colourType == 4                       ? 2
                          : form.colourType == 2                       ? 3
                                                                       : 4;
  expected.assign(size_t{width} * height, 0);
  auto at = [&](uint32_t x, uint32_t y) {
    Samples samples;
    uint32_t& out = expected[size_t{y} * width + x];
    if (form.colourType == 3) {
      const uint32_t index = (x + 3 * y) % levels;
      samples.push_back(index);
      out = palette[index];
      return samples;
    }
    uint32_t grey = 0, alpha = 255, rgb[3] = {0, 0, 0};
    if (form.colourType == 0 || form.colourType == 4) {
      const uint32_t level = byteAt(x, y, 0) % levels;
      samples.push_back(d == 16 ? sampleOf(level) : level);
      grey = level * scale;
      if (form.transparency && level == transparentGrey) alpha = 0;
      if (form.colourType == 4) {
        alpha = byteAt(x, y, 3);
        samples.push_back(sampleOf(alpha));
      }
      out = (alpha << 24) | grey * 0x010101u;
      return samples;
    }
    for (uint32_t c = 0; c < 3; ++c) {
      // A few pixels take the tRNS colour, 9 9 9.
      rgb[c] = (x + y) % 7 == 0 ? 9 : byteAt(x, y, c);
      samples.push_back(sampleOf(rgb[c]));
    }
    if (form.transparency && rgb[0] == 9 && rgb[1] == 9 && rgb[2] == 9) alpha = 0;
    if (form.colourType == 6) {
      alpha = byteAt(x, y, 3);
      samples.push_back(sampleOf(alpha));
    }
    out = (alpha << 24) | (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
    return samples;
  };
  PutChunk(file, "IDAT", ImageData(width, height, d, channels, form.interlaced, at));
  PutChunk(file, "IEND", {});
  return file;
}

}  // namespace ql::test
