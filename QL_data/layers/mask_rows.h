// The run-length code of one mask (.rbt) row, both ways: the decoder that ql_data draws
// masks with and the encoder that ql_import codes edited masks with, over one set of codes.
//
// A coded row is control bytes: 0x80..0xBF copy the next (c & 0x3F) + 1 literal bytes,
// 0xC0..0xFF skip (c & 0x3F) + 1 bytes (they read 0), 0x00 ends the row (the rest stays 0).
// Example: in a row 8 wide, 82 10 20 30 C1 00 decodes to 10 20 30 00 00 00 00 00.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "QL_data/layers/btm_map.h"

namespace ql {

// Decodes one coded row (the bytes from the row's start to the end of the row data) into
// the `width` bytes at `destination`, which it first sets to 0.
// Format notes: the row ends at 0x00, at any control byte 0x01..0x7F (no meaning in the
// code; ending there keeps decoding finite and in bounds), or once it holds `width` bytes;
// a run reaching past the row end is cut there (only the literal bytes used must be
// present). Coded data that ends before the row does gives kRowDataPastEnd.
LayerStatus DecodeMaskRow(const uint8_t* coded, size_t codedSize, uint8_t* destination, uint32_t width);

// Appends the canonical code of one decoded row: non-zero bytes as literal runs of up to
// 64, zeros as skip runs of up to 64, and the end byte 0x00 when the rest of the row is
// zero (none when the row's last byte is non-zero). Example: 10 20 00 00 30 00 00 00 codes
// as 81 10 20 C1 80 30 00.
void EncodeMaskRow(const uint8_t* row, uint32_t width, std::vector<uint8_t>& out);

}  // namespace ql
