// The TGA reader (see tga_reader.h).
//
// Format notes: the header is ID length (0), colour-map type (1), image type (2),
// five bytes of colour-map fields (3..7, meaningless without a colour map and not
// read), x and y origin (8..11, not read), width (12) and height (14) as 16-bit values,
// pixel depth (16) and the descriptor (17): bits 0..3 the attribute (alpha) bits per pixel,
// bit 4 columns right to left, bit 5 rows top-down, bits 6..7 interleaving. The ID field of
// ID-length bytes follows the header, then the pixels.
#include "QL_data/layers/tga_reader.h"

#include "common/byte_reader.h"

namespace ql {
namespace {

constexpr uint8_t kTrueColour = 2;
constexpr uint8_t kRunLengthColourMapped = 9;
constexpr uint8_t kRunLengthGrey = 11;
constexpr uint8_t kAttributeBitsMask = 0x0F;
constexpr uint8_t kRightToLeft = 0x10;
constexpr uint8_t kTopDown = 0x20;
constexpr uint8_t kInterleaved = 0xC0;

}  // namespace

const char* TgaReadStatusMessage(TgaReadStatus status) {
  switch (status) {
    case TgaReadStatus::kOk: return "ok";
    case TgaReadStatus::kShorterThanHeader: return "not a TGA image: shorter than its header";
    case TgaReadStatus::kColourMapped: return "TGA image with a colour map: save it as 32-bit true colour";
    case TgaReadStatus::kCompressed: return "TGA image is RLE-compressed: save it uncompressed";
    case TgaReadStatus::kNotTrueColour: return "not a true-colour TGA image: save it as 32-bit true colour";
    case TgaReadStatus::kNot32Bits: return "TGA image is not 32 bits per pixel: save it with alpha (32-bit)";
    case TgaReadStatus::kUnsupportedOrder:
      return "TGA image stores its pixels right to left or interleaved: save it with the origin on the left "
             "(bottom left or top left), not interleaved";
    case TgaReadStatus::kUnsupportedAlpha: return "TGA image declares attribute bits other than 0 or 8";
    case TgaReadStatus::kPixelDataShort: return "TGA image is cut short: pixel data missing";
  }
  return "unknown problem";
}

TgaReadStatus TgaView::Parse(const uint8_t* data, size_t size) {
  *this = TgaView();
  ByteReader reader(data, size);
  const uint8_t idLength = reader.U8();
  const uint8_t colourMapType = reader.U8();
  const uint8_t imageType = reader.U8();
  reader.Skip(9);  // colour-map fields and origins
  const uint16_t width = reader.U16();
  const uint16_t height = reader.U16();
  const uint8_t depth = reader.U8();
  const uint8_t descriptor = reader.U8();
  reader.Skip(idLength);
  if (!reader.Ok()) return TgaReadStatus::kShorterThanHeader;
  if (colourMapType != 0) return TgaReadStatus::kColourMapped;
  if (imageType >= kRunLengthColourMapped && imageType <= kRunLengthGrey) return TgaReadStatus::kCompressed;
  if (imageType != kTrueColour) return TgaReadStatus::kNotTrueColour;
  if (depth != 32) return TgaReadStatus::kNot32Bits;
  if ((descriptor & (kRightToLeft | kInterleaved)) != 0) return TgaReadStatus::kUnsupportedOrder;
  const uint8_t attributeBits = descriptor & kAttributeBitsMask;
  if (attributeBits != 0 && attributeBits != 8) return TgaReadStatus::kUnsupportedAlpha;
  // 65535 x 65535 x 4 fits 64 bits; the comparison is made there.
  const uint64_t pixelBytes = uint64_t{width} * height * 4;
  if (pixelBytes > reader.Remaining()) return TgaReadStatus::kPixelDataShort;

  pixels_ = reader.Take(static_cast<size_t>(pixelBytes));
  width_ = width;
  height_ = height;
  topDown_ = (descriptor & kTopDown) != 0;
  return TgaReadStatus::kOk;
}

}  // namespace ql
