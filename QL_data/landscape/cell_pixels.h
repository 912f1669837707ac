// The innermost step of the landscape image: rows of one cell's 64 pixels turned from
// sample words into TGA file bytes, the height byte of each replaced by its alpha.
//
// A sample word holds the colour in bits 0-23 and the (shifted) height byte t in bits
// 24-31; its pixel is written blue, green, red, then alpha[t]. Example: the word 0x05112233
// with alpha[5] = 0x80 gives the bytes 33 22 11 80.
//
// Two forms compute the same bytes: a plain loop for every processor, and on x86 processors
// with AVX-512 VBMI one that looks up the alpha of 16 pixels at a time with byte permutes.
// No plain loop becomes vector code for a lookup in a byte table, and the lookups are most
// of the image's own work. The form is chosen once, by what the processor and its system
// can run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ql {

constexpr uint32_t kCellBlockSide = 64;  // image pixels per cell each way: a row of a cell, the side of a sample block

// Encodes `rows` rows: row r reads the 64 words at samples + 64 r and writes its 256 bytes
// at out + r x outStride. `alpha` holds 256 entries, one for every height byte; no sample's
// height byte is above `highestSample`, so that the vector form looks up only the table's
// first half where that is below 128.
using CellRowsEncoder = void (*)(const uint32_t* samples, uint32_t rows, const uint8_t* alpha, uint32_t highestSample,
                                 uint8_t* out, size_t outStride);

void EncodeCellRowsPlain(const uint32_t* samples, uint32_t rows, const uint8_t* alpha, uint32_t highestSample,
                         uint8_t* out, size_t outStride);
// The vector form where this build and the running processor have it, otherwise nullptr.
CellRowsEncoder VectorCellRowsEncoder();
// The vector form where it runs, otherwise the plain one.
CellRowsEncoder FastestCellRowsEncoder();

}  // namespace ql
