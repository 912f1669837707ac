// The TGA reader (see tga_reader.h).
//
// Format notes: the header is ID length (0), colour-map type (1), image type (2), the
// colour map's first entry index (3, 16 bits), length (5, 16 bits) and entry size in bits
// (7), x and y origin (8..11, not read), width (12) and height (14) as 16-bit values, pixel
// depth (16) and the descriptor (17): bits 0..3 the attribute (alpha) bits per pixel, bit 4
// columns right to left, bit 5 rows top-down, bits 6..7 interleaving. The ID field of
// ID-length bytes follows the header, then the colour map (length entries of entry-size
// bits, rounded up to whole bytes), then the pixels. A pixel is stored blue, green, red
// (alpha); an index i of a colour-mapped image names map entry i - first.
// Run-length data is packets: a byte whose bit 7 marks a run (one pixel repeated) or raw
// pixels, and whose low seven bits plus 1 give the pixel count, 1 to 128; then that one
// pixel or those pixels. A packet here never spans two rows: one that does is damage.
// Example: 82 10 20 30 01 40 50 60 70 80 90 is three pixels 10 20 30, then two raw ones.
#include "QL_data/layers/tga_reader.h"

#include <algorithm>
#include <array>

#include "common/byte_reader.h"

namespace ql {
namespace {

constexpr uint8_t kTypeColourMapped = 1;
constexpr uint8_t kTypeTrueColour = 2;
constexpr uint8_t kTypeGrey = 3;
constexpr uint8_t kRunLengthBit = 8;  // types 9, 10, 11: the RLE forms of 1, 2, 3
constexpr uint8_t kAttributeBitsMask = 0x0F;
constexpr uint8_t kRightToLeft = 0x10;
constexpr uint8_t kTopDown = 0x20;
constexpr uint8_t kInterleaved = 0xC0;
constexpr uint8_t kRunPacket = 0x80;
constexpr uint8_t kPacketCountMask = 0x7F;
constexpr uint32_t kMaxPacketPixels = 128;

uint32_t Bgr(const uint8_t* p) {
  return kOpaqueAlpha | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// How the file's pixels turn into pixel words.
class PixelDecoder {
 public:
  enum class Kind { kBgra, kBgr, kGrey, kIndex };

  PixelDecoder() = default;
  explicit PixelDecoder(Kind kind) : kind_(kind) {}
  // A decoder of indices into `length` map entries of `entryBytes` (3 or 4) each, the
  // first of which is index `first`.
  static PixelDecoder ForMap(const uint8_t* map, uint32_t first, uint32_t length, uint32_t entryBytes) {
    PixelDecoder decoder(Kind::kIndex);
    for (uint32_t index = 0; index < 256; ++index) {
      if (index < first || index - first >= length) continue;
      const uint8_t* entry = map + size_t{index - first} * entryBytes;
      decoder.map_[index] = entryBytes == 4 ? ByteReader::LoadU32(entry) : Bgr(entry);
      decoder.inMap_[index] = true;
    }
    return decoder;
  }

  uint32_t bytesPerPixel() const { return kind_ == Kind::kBgra ? 4 : kind_ == Kind::kBgr ? 3 : 1; }

  // The words of `count` file pixels at `in`; false when an index is outside the map.
  bool Decode(const uint8_t* in, uint32_t count, uint32_t* out) const {
    switch (kind_) {
      case Kind::kBgra:
        for (uint32_t i = 0; i < count; ++i) out[i] = ByteReader::LoadU32(in + size_t{i} * 4);
        return true;
      case Kind::kBgr:
        for (uint32_t i = 0; i < count; ++i) out[i] = Bgr(in + size_t{i} * 3);
        return true;
      case Kind::kGrey:
        for (uint32_t i = 0; i < count; ++i) out[i] = kOpaqueAlpha | (in[i] * 0x010101u);
        return true;
      case Kind::kIndex: {
        bool inMap = true;
        for (uint32_t i = 0; i < count; ++i) {
          out[i] = map_[in[i]];
          inMap = inMap && inMap_[in[i]];
        }
        return inMap;
      }
    }
    return false;
  }

 private:
  Kind kind_ = Kind::kBgra;
  std::array<uint32_t, 256> map_{};
  std::array<bool, 256> inMap_{};
};

// What a checked header says.
struct TgaLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  bool compressed = false;
  bool topDown = false;
  bool hasAlpha = false;
  PixelDecoder decoder;
  size_t pixelsAt = 0;  // file offset of the pixel data
};

TgaReadStatus ReadLayout(const uint8_t* data, size_t size, TgaLayout& layout) {
  ByteReader reader(data, size);
  const uint8_t idLength = reader.U8();
  const uint8_t colourMapType = reader.U8();
  const uint8_t imageType = reader.U8();
  const uint16_t mapFirst = reader.U16();
  const uint16_t mapLength = reader.U16();
  const uint8_t mapEntryBits = reader.U8();
  reader.Skip(4);  // origins
  const uint16_t width = reader.U16();
  const uint16_t height = reader.U16();
  const uint8_t depth = reader.U8();
  const uint8_t descriptor = reader.U8();
  reader.Skip(idLength);
  if (!reader.Ok()) return TgaReadStatus::kShorterThanHeader;

  const uint8_t baseType = imageType & ~kRunLengthBit;
  if (baseType != kTypeColourMapped && baseType != kTypeTrueColour && baseType != kTypeGrey) {
    return TgaReadStatus::kUnsupportedType;
  }
  if (colourMapType > 1) return TgaReadStatus::kUnknownColourMapType;
  const bool mapped = baseType == kTypeColourMapped;
  if (mapped && colourMapType == 0) return TgaReadStatus::kColourMapMissing;
  if (mapped && mapEntryBits != 24 && mapEntryBits != 32) return TgaReadStatus::kColourMapEntrySize;
  const uint32_t mapEntryBytes = (mapEntryBits + 7u) / 8u;
  const uint8_t* map = colourMapType == 1 ? reader.Take(size_t{mapLength} * mapEntryBytes) : nullptr;
  if (!reader.Ok()) return TgaReadStatus::kColourMapPastEnd;

  // The bits a pixel's colour has: its own, or its map entry's.
  const uint32_t colourBits = mapped ? mapEntryBits : depth;
  const bool depthOk = baseType == kTypeTrueColour ? depth == 24 || depth == 32 : depth == 8;
  if (!depthOk) return TgaReadStatus::kUnsupportedDepth;
  if ((descriptor & (kRightToLeft | kInterleaved)) != 0) return TgaReadStatus::kUnsupportedOrder;
  const uint8_t attributeBits = descriptor & kAttributeBitsMask;
  if (attributeBits != 0 && !(attributeBits == 8 && colourBits == 32)) return TgaReadStatus::kUnsupportedAlpha;

  layout.width = width;
  layout.height = height;
  layout.compressed = (imageType & kRunLengthBit) != 0;
  layout.topDown = (descriptor & kTopDown) != 0;
  layout.hasAlpha = colourBits == 32;
  if (mapped) {
    layout.decoder = PixelDecoder::ForMap(map, mapFirst, mapLength, mapEntryBytes);
  } else if (baseType == kTypeGrey) {
    layout.decoder = PixelDecoder(PixelDecoder::Kind::kGrey);
  } else {
    layout.decoder = PixelDecoder(depth == 32 ? PixelDecoder::Kind::kBgra : PixelDecoder::Kind::kBgr);
  }
  layout.pixelsAt = reader.Position();
  return TgaReadStatus::kOk;
}

// The fewest bytes that can hold the pixels: all of them uncompressed; for RLE, one
// packet of one pixel per 128 pixels of every row.
uint64_t LeastPixelBytes(const TgaLayout& layout) {
  const uint64_t pixelBytes = layout.decoder.bytesPerPixel();
  if (!layout.compressed) return uint64_t{layout.width} * layout.height * pixelBytes;
  const uint64_t packetsPerRow = (uint64_t{layout.width} + kMaxPacketPixels - 1) / kMaxPacketPixels;
  return packetsPerRow * layout.height * (1 + pixelBytes);
}

uint32_t PictureRow(const TgaLayout& layout, uint32_t fileRow) {
  return layout.topDown ? fileRow : layout.height - 1 - fileRow;
}

TgaReadStatus DecodeUncompressed(const TgaLayout& layout, ByteReader& reader, Picture& picture) {
  const size_t rowBytes = size_t{layout.width} * layout.decoder.bytesPerPixel();
  for (uint32_t row = 0; row < layout.height; ++row) {
    const uint8_t* in = reader.Take(rowBytes);  // present: the size was checked
    if (!layout.decoder.Decode(in, layout.width, picture.Row(PictureRow(layout, row)))) {
      return TgaReadStatus::kIndexOutsideMap;
    }
  }
  return TgaReadStatus::kOk;
}

TgaReadStatus DecodeRunLength(const TgaLayout& layout, ByteReader& reader, Picture& picture) {
  const uint32_t pixelBytes = layout.decoder.bytesPerPixel();
  for (uint32_t row = 0; row < layout.height; ++row) {
    uint32_t* out = picture.Row(PictureRow(layout, row));
    for (uint32_t x = 0; x < layout.width;) {
      const uint8_t packet = reader.U8();
      if (!reader.Ok()) return TgaReadStatus::kPixelDataShort;
      const uint32_t count = (packet & kPacketCountMask) + 1u;
      if (count > layout.width - x) {
        return row + 1 == layout.height ? TgaReadStatus::kRunPastImage : TgaReadStatus::kRunPastRow;
      }
      const bool run = (packet & kRunPacket) != 0;
      const uint8_t* in = reader.Take(size_t{run ? 1 : count} * pixelBytes);
      if (!in) return TgaReadStatus::kPixelDataShort;
      if (!layout.decoder.Decode(in, run ? 1 : count, out + x)) return TgaReadStatus::kIndexOutsideMap;
      if (run) std::fill(out + x + 1, out + x + count, out[x]);
      x += count;
    }
  }
  return TgaReadStatus::kOk;
}

}  // namespace

const char* TgaReadStatusMessage(TgaReadStatus status) {
  switch (status) {
    case TgaReadStatus::kOk: return "ok";
    case TgaReadStatus::kShorterThanHeader: return "not a TGA image: shorter than its header";
    case TgaReadStatus::kUnsupportedType:
      return "not a TGA image of a type read here: save it as true colour, grey or colour-mapped TGA";
    case TgaReadStatus::kUnknownColourMapType: return "TGA image with an unknown colour-map type: save it again";
    case TgaReadStatus::kColourMapMissing: return "TGA image is damaged: colour-mapped without a colour map";
    case TgaReadStatus::kColourMapEntrySize:
      return "TGA colour map entries are not 24 or 32 bits: save it as 24- or 32-bit true colour";
    case TgaReadStatus::kColourMapPastEnd: return "TGA image is cut short: colour map missing";
    case TgaReadStatus::kUnsupportedDepth:
      return "TGA image of a pixel depth not read here: save it as 24- or 32-bit true colour, 8-bit grey "
             "or 8-bit colour-mapped";
    case TgaReadStatus::kUnsupportedOrder:
      return "TGA image stores its pixels right to left or interleaved: save it with the origin on the left (bottom left or top left), not interleaved";
    case TgaReadStatus::kUnsupportedAlpha:
      return "TGA image declares attribute bits its pixels do not hold: save it as 32-bit with alpha, or "
             "without alpha";
    case TgaReadStatus::kPixelDataShort: return "TGA image is cut short: pixel data missing";
    case TgaReadStatus::kRunPastRow: return "TGA image is damaged: an RLE packet runs past the end of its row";
    case TgaReadStatus::kRunPastImage: return "TGA image is damaged: an RLE packet runs past the end of the image";
    case TgaReadStatus::kIndexOutsideMap: return "TGA image is damaged: a pixel's index is outside the colour map";
    case TgaReadStatus::kOutOfMemory: return "TGA image too large for the memory available";
  }
  return "unknown problem";
}

TgaReadStatus ReadTgaSize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height) {
  TgaLayout layout;
  const TgaReadStatus status = ReadLayout(data, size, layout);
  width = layout.width;
  height = layout.height;
  return status;
}

TgaReadStatus DecodeTga(const uint8_t* data, size_t size, Picture& picture) {
  picture.Reset(0, 0, false);
  TgaLayout layout;
  TgaReadStatus status = ReadLayout(data, size, layout);
  if (status != TgaReadStatus::kOk) return status;
  ByteReader reader(data + layout.pixelsAt, size - layout.pixelsAt);
  // Before any memory is asked for: a 20-byte file must not be able to ask for gigabytes.
  if (LeastPixelBytes(layout) > reader.Remaining()) return TgaReadStatus::kPixelDataShort;
  if (!picture.Reset(layout.width, layout.height, layout.hasAlpha)) return TgaReadStatus::kOutOfMemory;
  status = layout.compressed ? DecodeRunLength(layout, reader, picture) : DecodeUncompressed(layout, reader, picture);
  if (status != TgaReadStatus::kOk) picture.Reset(0, 0, false);
  return status;
}

}  // namespace ql
