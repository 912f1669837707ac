// A small DCL Implode compressor for making benchmark streams.
//
// Greedy LZ77 with hash chains over the dictionary window: at each position the longest
// earlier match within reach (up to 518 bytes, searching a bounded number of candidates)
// becomes a copy, otherwise the byte becomes a literal. It writes valid streams in both
// literal modes and all three dictionary sizes, and finds long matches, so repetitive data
// really are repetitive in the stream. It is no match for a real compressor's ratio and
// need not be: it only has to give the decoder realistic work.
#pragma once

#include <cstdint>
#include <vector>

namespace ql::dcl {

std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, bool codedLiterals, unsigned dictionaryBits);

}  // namespace ql::dcl
