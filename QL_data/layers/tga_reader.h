// Reading TGA images into a Picture: the forms image editors save, so that edited images
// can come back into layer maps and masks.
//
// Read: image types 2 (true colour), 3 (grey) and 1 (colour-mapped), uncompressed, and
// their run-length compressed forms 10, 11 and 9. True colour of 32 bits (with alpha) or
// 24 bits (without); grey of 8 bits; colour-mapped with 8-bit indices into a map of 24- or
// 32-bit entries (the map's first entry index and length honoured: an index outside them
// is a damaged image). Rows bottom-up (descriptor bit 5 clear, as the ripper writes) or
// top-down (bit 5 set); attribute bits 0, or 8 where pixels (or map entries) have 32 bits.
// An image ID field is skipped, a colour map of a true-colour or grey image is skipped,
// and bytes after the pixels (a TGA 2.0 extension area and footer) are ignored. Everything
// else is refused with a status that says what to save instead.
// Example: 00 00 02 00 00 00 00 00 00 00 00 00 01 00 01 00 20 28 33 22 11 44 is a 1 x 1
// top-down image whose one pixel is the word 0x44112233 (alpha 0x44, red 0x11, green 0x22,
// blue 0x33).
#pragma once

#include <cstddef>
#include <cstdint>

#include "QL_data/layers/picture.h"

namespace ql {

enum class TgaReadStatus {
  kOk,
  kShorterThanHeader,     // fewer than 18 bytes, or the ID field runs past the end
  kUnsupportedType,       // an image type other than 1, 2, 3, 9, 10 and 11
  kUnknownColourMapType,  // colour-map type other than 0 (none) and 1 (present)
  kColourMapMissing,      // a colour-mapped image type without a colour map
  kColourMapEntrySize,    // a colour-mapped image whose map entries are not 24 or 32 bits
  kColourMapPastEnd,      // the colour map runs past the end of the file
  kUnsupportedDepth,      // true colour not 24 or 32 bits, grey not 8, indices not 8
  kUnsupportedOrder,      // columns right to left, or interleaved rows
  kUnsupportedAlpha,      // attribute bits other than 0, or 8 with 32-bit pixels or map entries
  kPixelDataShort,        // the pixel data ends before the image does
  kRunPastRow,            // an RLE packet runs past the end of its row
  kRunPastImage,          // an RLE packet of the last row runs past the end of the image
  kIndexOutsideMap,       // a pixel's index names no entry of the colour map
  kOutOfMemory,           // the picture's memory cannot be had
};

const char* TgaReadStatusMessage(TgaReadStatus status);

// Checks the header (the image is of a form this reader decodes, its ID field and colour
// map are in the file) and gives the picture's declared size, without decoding anything:
// a caller compares the size with the one it expects before memory is asked for.
TgaReadStatus ReadTgaSize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height);

// Decodes the whole image into `picture` (row 0 the top row, whichever order the file
// stores). Pictures of 24-bit true colour, grey, or a 24-bit colour map have no alpha.
// On failure the picture is left empty (0 x 0).
TgaReadStatus DecodeTga(const uint8_t* data, size_t size, Picture& picture);

}  // namespace ql
