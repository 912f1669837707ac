// Little-endian encoding into a caller's byte buffer.
//
// The writers of the toolset (archive directory, ZIP wrapper records, TGA header) build
// their fixed records through these helpers, so the bytes on disk never depend on the
// host's byte order. Example: PutU32(out, 0x00006E71) appends 71 6E 00 00.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ql {

inline void PutU8(std::vector<uint8_t>& out, uint8_t value) { out.push_back(value); }

inline void PutU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
}

inline void PutBytes(std::vector<uint8_t>& out, const std::string& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

inline void StoreU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
}

inline void StoreU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace ql
