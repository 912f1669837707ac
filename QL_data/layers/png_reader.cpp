// PNG reading (see png_reader.h). The chunk walk is ours; inflating and unfiltering the
// rows is left to stb_image, given PNG alone and decoding from memory only.
#include "QL_data/layers/png_reader.h"

#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>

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
  info = PngInfo{};
  if (!LooksLikePng(data, size)) return PngReadStatus::kNotPng;
  size_t at = sizeof kSignature;
  bool headerSeen = false, paletteSeen = false, pixelsSeen = false;
  uint8_t colourType = 0;
  PngInfo found;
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

    if (!headerSeen) {
      if (type != kIhdr || length != 13) return PngReadStatus::kBadHeader;
      found.width = BigEndian32(body);
      found.height = BigEndian32(body + 4);
      const uint8_t depth = body[8];
      colourType = body[9];
      if (found.width == 0 || found.height == 0 || found.width > kMaxSide || found.height > kMaxSide ||
          !ValidDepth(colourType, depth) || body[10] != 0 || body[11] != 0 || body[12] > 1) {
        return PngReadStatus::kBadHeader;
      }
      found.hasAlpha = colourType == 4 || colourType == 6;
      headerSeen = true;
      continue;
    }
    if (type == kIend) break;
    if (type == kIhdr) return PngReadStatus::kBadHeader;
    if (type == kPlte) {
      if (pixelsSeen || length % 3 != 0 || length == 0 || length > 768) return PngReadStatus::kBadHeader;
      paletteSeen = true;
    } else if (type == kTrns) {
      // Grey and RGB images give their one transparent colour; palette images alpha per entry.
      if (pixelsSeen || found.hasAlpha) return PngReadStatus::kBadHeader;
      found.hasAlpha = true;
    } else if (type == kIdat) {
      if (colourType == 3 && !paletteSeen) return PngReadStatus::kPaletteMissing;
      pixelsSeen = true;
    } else if ((type & kAncillaryBit) == 0) {
      return PngReadStatus::kUnknownCritical;
    }
  }
  if (!headerSeen) return PngReadStatus::kBadHeader;
  if (!pixelsSeen) return PngReadStatus::kNoPixelData;
  info = found;
  return PngReadStatus::kOk;
}

PngReadStatus DecodePng(const uint8_t* data, size_t size, Picture& picture) {
  picture.Reset(0, 0, false);
  PngInfo info;
  PngReadStatus status = ReadPngInfo(data, size, info);
  if (status != PngReadStatus::kOk) return status;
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
  return PngReadStatus::kOk;
}

}  // namespace ql
