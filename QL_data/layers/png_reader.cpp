// PNG reading (see png_reader.h). The chunk walk is ours, and so is the decoding of 8-bit
// images without interlacing (by far the most common form) over zlib's inflate; every other
// form is left to stb_image, given PNG alone and decoding from memory only.
#include "QL_data/layers/png_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#include <stb_image.h>

namespace ql {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFu;  // PNG's own limit
constexpr uint32_t kMaxSide = 0x7FFFFFFFu;
constexpr uint64_t kMaxPixels = uint64_t{1} << 30;  // a picture of 4 GiB; no layer file is larger

constexpr uint32_t ChunkType(const char (&name)[5]) {
  return (uint32_t{uint8_t(name[0])} << 24) | (uint32_t{uint8_t(name[1])} << 16) |
         (uint32_t{uint8_t(name[2])} << 8) | uint32_t{uint8_t(name[3])};
}
constexpr uint32_t kIhdr = ChunkType("IHDR");
constexpr uint32_t kPlte = ChunkType("PLTE");
constexpr uint32_t kTrns = ChunkType("tRNS");
constexpr uint32_t kIdat = ChunkType("IDAT");
constexpr uint32_t kIend = ChunkType("IEND");
// Bit 5 of a type's first letter (lower case) marks a chunk a reader may pass over.
constexpr uint32_t kAncillaryBit = 0x20000000u;

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The bit depths PNG allows for each colour type.
bool ValidDepth(uint8_t colourType, uint8_t depth) {
  switch (colourType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: case 4: case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// 16-bit sample to 8 bits, rounded to nearest.
uint8_t Round16To8(uint16_t v) { return static_cast<uint8_t>((uint32_t{v} * 255u + 32767u) / 65535u); }

// What the chunk walk finds: the header's fields and where the palette, the transparency
// and the pixel data lie (spans into the file).
struct Span {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};
struct PngLayout {
  PngInfo info;
  uint8_t depth = 0;
  uint8_t colourType = 0;
  bool interlaced = false;
  Span palette;       // PLTE: 3 bytes an entry
  Span transparency;  // tRNS
  std::vector<Span> pixelData;  // the IDAT chunks in order: one zlib stream
};

// Walks every chunk (see png_reader.h); `layout` is complete only on kOk.
PngReadStatus WalkChunks(const uint8_t* data, size_t size, PngLayout& layout) {
  if (!LooksLikePng(data, size)) return PngReadStatus::kNotPng;
  size_t at = sizeof kSignature;
  bool headerSeen = false;
  for (;;) {
    if (size - at < 12) return PngReadStatus::kCutShort;  // length, type and CRC at least
    const uint32_t length = BigEndian32(data + at);
    const uint32_t type = BigEndian32(data + at + 4);
    if (length > kMaxChunkLength) return PngReadStatus::kBadHeader;
    if (size - at - 12 < length) return PngReadStatus::kCutShort;
    const uint8_t* body = data + at + 8;
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), data + at + 4, static_cast<uInt>(length) + 4u);
    if (crc != BigEndian32(body + length)) return PngReadStatus::kBadCrc;
    at += size_t{length} + 12;

    PngInfo& info = layout.info;
    if (!headerSeen) {
      if (type != kIhdr || length != 13) return PngReadStatus::kBadHeader;
      info.width = BigEndian32(body);
      info.height = BigEndian32(body + 4);
      layout.depth = body[8];
      layout.colourType = body[9];
      layout.interlaced = body[12] == 1;
      if (info.width == 0 || info.height == 0 || info.width > kMaxSide || info.height > kMaxSide ||
          !ValidDepth(layout.colourType, layout.depth) || body[10] != 0 || body[11] != 0 || body[12] > 1) {
        return PngReadStatus::kBadHeader;
      }
      info.hasAlpha = layout.colourType == 4 || layout.colourType == 6;
      headerSeen = true;
      continue;
    }
    const bool pixelsSeen = !layout.pixelData.empty();
    if (type == kIend) break;
    if (type == kIhdr) return PngReadStatus::kBadHeader;
    if (type == kPlte) {
      if (pixelsSeen || layout.palette.data || length % 3 != 0 || length == 0 || length > 768) {
        return PngReadStatus::kBadHeader;
      }
      layout.palette = {body, length};
    } else if (type == kTrns) {
      // Grey and RGB images give their one transparent colour (16 bits a sample), palette
      // images an alpha for each of their first entries.
      const bool palette = layout.colourType == 3;
      const uint32_t expected = layout.colourType == 0 ? 2 : 6;
      if (pixelsSeen || info.hasAlpha || (palette && (!layout.palette.data || length > layout.palette.size / 3)) ||
          (!palette && length != expected)) {
        return PngReadStatus::kBadHeader;
      }
      layout.transparency = {body, length};
      info.hasAlpha = true;
    } else if (type == kIdat) {
      if (layout.colourType == 3 && !layout.palette.data) return PngReadStatus::kPaletteMissing;
      layout.pixelData.push_back({body, length});
    } else if ((type & kAncillaryBit) == 0) {
      return PngReadStatus::kUnknownCritical;
    }
  }
  if (layout.pixelData.empty()) return PngReadStatus::kNoPixelData;
  return PngReadStatus::kOk;
}

// Undoes a row's filter in place: `row` holds the filtered bytes, `prior` the row above
// (zeros for the first row), `bpp` the bytes of one pixel. False for an unknown filter.
bool Unfilter(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t size, size_t bpp) {
  switch (filter) {
    case 0: return true;
    case 1:
      for (size_t i = bpp; i < size; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      return true;
    case 2:
      for (size_t i = 0; i < size; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
      return true;
    case 3:
      for (size_t i = 0; i < size; ++i) {
        const unsigned left = i >= bpp ? row[i - bpp] : 0;
        row[i] = static_cast<uint8_t>(row[i] + (left + prior[i]) / 2);
      }
      return true;
    case 4:
      for (size_t i = 0; i < size; ++i) {
        // Paeth: of left, above and upper left, the one nearest to left + above - upper left.
        const int a = i >= bpp ? row[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        row[i] = static_cast<uint8_t>(row[i] + (pa <= pb && pa <= pc ? a : (pb <= pc ? b : c)));
      }
      return true;
    default: return false;
  }
}

// The palette's colours as pixel words, alpha from tRNS (opaque past its entries); 0 past
// the palette's own entries.
std::array<uint32_t, 256> PaletteColours(const PngLayout& layout) {
  std::array<uint32_t, 256> colours{};
  for (uint32_t i = 0; i < layout.palette.size / 3; ++i) {
    const uint8_t* p = layout.palette.data + 3 * i;
    const uint32_t alpha = i < layout.transparency.size ? layout.transparency.data[i] : 0xFF;
    colours[i] = alpha << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  return colours;
}

// Inflates the zlib stream spread over `chunks` into exactly `size` bytes; false when the
// stream is damaged or ends before them. Bytes after them are not looked at.
bool Inflate(const std::vector<Span>& chunks, size_t size, std::vector<uint8_t>& out) {
  try {
    out.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The zlib header (2 bytes: deflate with a window of at most 32 KiB, no preset
  // dictionary, a check that the pair is a multiple of 31) is read here and the deflate data
  // inflated raw: the Adler-32 after it is not needed, since every chunk's CRC was checked,
  // and computing it costs as much again as the CRCs.
  std::array<uint8_t, 2> header{};
  size_t headerFound = 0;
  for (const Span& chunk : chunks) {
    for (uint32_t i = 0; i < chunk.size && headerFound < 2; ++i) header[headerFound++] = chunk.data[i];
  }
  if (headerFound < 2 || (header[0] & 0x0F) != 8 || (header[0] >> 4) > 7 || (header[1] & 0x20) != 0 ||
      (header[0] * 256u + header[1]) % 31 != 0) {
    return false;
  }
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  size_t produced = 0, chunk = 0, skip = 2;  // the header's bytes, still to pass over
  bool ok = true;
  while (produced < size) {
    if (z.avail_in == 0) {
      if (chunk == chunks.size()) break;
      const uint32_t passed = static_cast<uint32_t>(std::min<size_t>(skip, chunks[chunk].size));
      skip -= passed;
      z.next_in = const_cast<Bytef*>(chunks[chunk].data + passed);  // zlib's interface predates const; it only reads
      z.avail_in = chunks[chunk].size - passed;
      ++chunk;
      continue;
    }
    const size_t room = std::min<size_t>(size - produced, 1u << 30);
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(room);
    const int result = inflate(&z, Z_NO_FLUSH);
    produced += room - z.avail_out;
    if (result == Z_STREAM_END) break;
    if (result != Z_OK && result != Z_BUF_ERROR) {
      ok = false;
      break;
    }
  }
  inflateEnd(&z);
  return ok && produced == size;
}

// 8-bit images without interlacing, the form ql_data writes and editors save by default,
// decoded here: zlib inflates the rows, and each row is unfiltered in place and turned
// straight into pixel words. (stb_image inflates more slowly and expands every
// picture to RGBA bytes first, which the words would then be made from.)
// Format notes: a palette index at or beyond the PLTE entries names no colour, and the
// image is damaged; data after the last row is not looked at.
PngReadStatus DecodeEightBit(const PngLayout& layout, Picture& picture) {
  const uint32_t width = layout.info.width, height = layout.info.height;
  const size_t channels = layout.colourType == 0 || layout.colourType == 3 ? 1
                          : layout.colourType == 4                         ? 2
                          : layout.colourType == 2                         ? 3
                                                                           : 4;
  const size_t rowBytes = size_t{width} * channels;
  const std::array<uint32_t, 256> colours = PaletteColours(layout);
  const uint32_t entries = layout.palette.size / 3;
  const bool keyed = layout.colourType != 3 && layout.transparency.data != nullptr;
  // The transparent colour's 8-bit samples packed (grey, or red green blue); a sample above
  // 255, which no pixel holds, leaves a key no pixel matches.
  uint32_t key = 0;
  if (keyed) {
    for (uint32_t i = 0; i < layout.transparency.size; i += 2) key = key << 8 | layout.transparency.data[i + 1];
    for (uint32_t i = 0; i < layout.transparency.size; i += 2) {
      if (layout.transparency.data[i] != 0) key = 0xFFFFFFFFu;
    }
  }
  if (!picture.Reset(width, height, layout.info.hasAlpha)) return PngReadStatus::kOutOfMemory;

  // Inflated whole: zlib's fast loop runs only with room for a long match ahead, which a
  // window of one or two short rows would not give.
  std::vector<uint8_t> raw;
  const uint64_t rawSize = uint64_t{height} * (uint64_t{width} * channels + 1);  // a filter byte a row
  if (rawSize > SIZE_MAX || !Inflate(layout.pixelData, static_cast<size_t>(rawSize), raw)) {
    picture.Reset(0, 0, false);
    return PngReadStatus::kPixelDataDamaged;
  }
  const std::vector<uint8_t> zeros(rowBytes, 0);
  const uint8_t* prior = zeros.data();
  PngReadStatus status = PngReadStatus::kOk;
  for (uint32_t y = 0; y < height && status == PngReadStatus::kOk; ++y) {
    uint8_t* current = raw.data() + y * (rowBytes + 1);
    if (!Unfilter(current[0], current + 1, prior, rowBytes, channels)) {
      status = PngReadStatus::kPixelDataDamaged;
      break;
    }
    prior = current + 1;
    const uint8_t* s = current + 1;
    uint32_t* out = picture.Row(y);
    // One loop per colour type, so that each is a plain pass over the row.
    switch (layout.colourType) {
      case 0:
        for (uint32_t x = 0; x < width; ++x) out[x] = (keyed && s[x] == key ? 0u : 0xFF000000u) | s[x] * 0x010101u;
        break;
      case 3: {
        uint8_t highest = 0;
        for (uint32_t x = 0; x < width; ++x) {
          highest = std::max(highest, s[x]);
          out[x] = colours[s[x]];
        }
        if (highest >= entries) status = PngReadStatus::kPixelDataDamaged;
        break;
      }
      case 4:
        for (uint32_t x = 0; x < width; ++x, s += 2) out[x] = uint32_t{s[1]} << 24 | s[0] * 0x010101u;
        break;
      case 2:
        for (uint32_t x = 0; x < width; ++x, s += 3) {
          const uint32_t rgb = uint32_t{s[0]} << 16 | uint32_t{s[1]} << 8 | s[2];
          out[x] = (keyed && rgb == key ? 0u : 0xFF000000u) | rgb;
        }
        break;
      default:
        for (uint32_t x = 0; x < width; ++x, s += 4) {
          out[x] = uint32_t{s[3]} << 24 | uint32_t{s[0]} << 16 | uint32_t{s[1]} << 8 | s[2];
        }
        break;
    }
  }
  if (status != PngReadStatus::kOk) picture.Reset(0, 0, false);
  return status;
}

}  // namespace

const char* PngReadStatusMessage(PngReadStatus status) {
  switch (status) {
    case PngReadStatus::kOk: return "ok";
    case PngReadStatus::kNotPng: return "not a PNG image";
    case PngReadStatus::kCutShort: return "PNG image cut short";
    case PngReadStatus::kBadCrc: return "PNG image damaged (a chunk's checksum does not match)";
    case PngReadStatus::kBadHeader: return "PNG image damaged (its header holds values PNG does not allow)";
    case PngReadStatus::kPaletteMissing: return "PNG image damaged (a palette image without its palette)";
    case PngReadStatus::kUnknownCritical: return "PNG image holds a chunk this reader does not know; save it as a plain PNG";
    case PngReadStatus::kNoPixelData: return "PNG image damaged (no pixel data)";
    case PngReadStatus::kTooLarge: return "PNG image too large";
    case PngReadStatus::kPixelDataDamaged: return "PNG image damaged (its pixel data does not decode)";
    case PngReadStatus::kOutOfMemory: return "not enough memory for the picture";
  }
  return "unknown PNG problem";
}

bool LooksLikePng(const uint8_t* data, size_t size) {
  return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

PngReadStatus ReadPngInfo(const uint8_t* data, size_t size, PngInfo& info) {
  PngLayout layout;
  const PngReadStatus status = WalkChunks(data, size, layout);
  info = status == PngReadStatus::kOk ? layout.info : PngInfo{};
  return status;
}

PngReadStatus DecodePng(const uint8_t* data, size_t size, Picture& picture) {
  picture.Reset(0, 0, false);
  PngLayout layout;
  const PngReadStatus status = WalkChunks(data, size, layout);
  if (status != PngReadStatus::kOk) return status;
  const PngInfo& info = layout.info;
  if (uint64_t{info.width} * info.height > kMaxPixels) return PngReadStatus::kTooLarge;
  if (layout.depth == 8 && !layout.interlaced) return DecodeEightBit(layout, picture);
  // Every other form (fewer or more bits a sample, interlacing) goes to stb_image.
  // The decoder counts in int: the file, the picture's bytes at 16 bits, and its sides.
  if (size > INT_MAX || info.width > INT_MAX / 8 / info.height) return PngReadStatus::kTooLarge;
  const int length = static_cast<int>(size);
  const bool wide = stbi_is_16_bit_from_memory(data, length) != 0;
  int width = 0, height = 0, channels = 0;
  void* decoded = wide ? static_cast<void*>(stbi_load_16_from_memory(data, length, &width, &height, &channels, 4))
                       : static_cast<void*>(stbi_load_from_memory(data, length, &width, &height, &channels, 4));
  if (decoded == nullptr) return PngReadStatus::kPixelDataDamaged;
  if (uint32_t(width) != info.width || uint32_t(height) != info.height) {
    stbi_image_free(decoded);
    return PngReadStatus::kPixelDataDamaged;
  }
  if (!picture.Reset(info.width, info.height, info.hasAlpha)) {
    stbi_image_free(decoded);
    return PngReadStatus::kOutOfMemory;
  }
  const size_t count = size_t{info.width} * info.height;
  uint32_t* out = picture.Row(0);
  if (wide) {
    const uint16_t* rgba = static_cast<const uint16_t*>(decoded);
    for (size_t i = 0; i < count; ++i, rgba += 4) {
      out[i] = (uint32_t{Round16To8(rgba[3])} << 24) | (uint32_t{Round16To8(rgba[0])} << 16) |
               (uint32_t{Round16To8(rgba[1])} << 8) | uint32_t{Round16To8(rgba[2])};
    }
  } else {
    const uint8_t* rgba = static_cast<const uint8_t*>(decoded);
    for (size_t i = 0; i < count; ++i, rgba += 4) {
      out[i] = (uint32_t{rgba[3]} << 24) | (uint32_t{rgba[0]} << 16) | (uint32_t{rgba[1]} << 8) | uint32_t{rgba[2]};
    }
  }
  stbi_image_free(decoded);
  // stb_image takes an index beyond the palette's entries to a colour it never set; such a
  // pixel shows no colour of the palette, and the image is damaged, as for 8-bit images.
  if (layout.colourType == 3) {
    const std::array<uint32_t, 256> all = PaletteColours(layout);
    std::vector<uint32_t> known(all.begin(), all.begin() + layout.palette.size / 3);
    std::sort(known.begin(), known.end());
    for (size_t i = 0; i < count; ++i) {
      if (!std::binary_search(known.begin(), known.end(), out[i])) {
        picture.Reset(0, 0, false);
        return PngReadStatus::kPixelDataDamaged;
      }
    }
  }
  return PngReadStatus::kOk;
}

}  // namespace ql
