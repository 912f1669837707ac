// Reading PNG images into a Picture, so that pictures edited in any image editor come back
// into layer maps and masks.
//
// Every form PNG allows is read: grey of 1, 2, 4, 8 or 16 bits, grey with alpha, RGB and
// RGBA of 8 or 16 bits, palette of 1 to 8 bits with or without a tRNS chunk, interlaced
// or not. A palette index beyond the palette's entries makes an 8-bit image damaged. 16-bit samples are reduced to 8 bits by rounding (v x 255 / 65535), which gives
// an 8-bit picture saved as 16 bits back exactly (v = b x 257 becomes b).
//
// A PNG file is the 8-byte signature 89 50 4E 47 0D 0A 1A 0A and a list of chunks, each a
// big-endian 32-bit length, a 4-letter type, the data and a CRC-32 over type and data:
// IHDR first (13 bytes: width, height, bit depth, colour type, compression, filter,
// interlace), PLTE for palette images, tRNS, one or more IDAT holding the zlib stream of
// the filtered rows, IEND last. Example: the chunk 00 00 00 00 49 45 4E 44 AE 42 60 82 is
// the IEND chunk (no data, CRC AE426082).
//
// The chunk list is walked (every length checked against the bytes present, every CRC
// checked) before any pixel is decoded, so a caller learns the picture's size from a
// checked header and compares it with the size it expects before memory is asked for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QL_data/layers/picture.h"

namespace ql {

enum class PngReadStatus {
  kOk,
  kNotPng,             // the file does not begin with the PNG signature
  kCutShort,           // a chunk runs past the end of the file, or IEND is missing
  kBadCrc,             // a chunk's CRC does not match its bytes
  kBadHeader,          // IHDR missing, not first, or holding values PNG does not allow
  kPaletteMissing,     // a palette image without a PLTE chunk before its pixel data
  kUnknownCritical,    // a chunk that a reader must understand but this one does not know
  kNoPixelData,        // no IDAT chunk
  kTooLarge,           // more than 2^30 pixels, or (forms other than 8-bit) a file of 2 GiB
  kPixelDataDamaged,   // the compressed pixel data does not decode to the declared picture
  kOutOfMemory,        // the picture's memory cannot be had
};

const char* PngReadStatusMessage(PngReadStatus status);

// True when the bytes begin with the PNG signature (an image is told apart by its bytes,
// not by its name).
bool LooksLikePng(const uint8_t* data, size_t size);

// What the chunk walk learns: the declared size and whether the picture carries alpha
// (grey + alpha, RGBA, or a tRNS chunk).
struct PngInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  bool hasAlpha = false;
};

// Walks every chunk, checking lengths, CRCs, the header's values and the chunks' order,
// without decoding any pixel.
PngReadStatus ReadPngInfo(const uint8_t* data, size_t size, PngInfo& info);

// Decodes the whole image into `picture` (row 0 the top row); the chunk walk comes first.
// On failure the picture is left empty (0 x 0).
PngReadStatus DecodePng(const uint8_t* data, size_t size, Picture& picture);

}  // namespace ql
