// CRC-32 as ZIP records it (reflected polynomial 0xEDB88320, initial and final value
// 0xFFFFFFFF). Example: the 9 bytes "123456789" give 0xCBF43926.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ql::zip {

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t value = byte;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1u) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    table[byte] = value;
  }
  return table;
}

inline constexpr std::array<uint32_t, 256> kCrc32Table = MakeCrc32Table();

// Running CRC-32: feed pieces with Update, read Value at any time.
class Crc32 {
 public:
  void Update(const uint8_t* data, size_t size) {
    uint32_t state = state_;
    for (size_t i = 0; i < size; ++i) state = kCrc32Table[(state ^ data[i]) & 0xFFu] ^ (state >> 8);
    state_ = state;
  }
  uint32_t Value() const { return state_ ^ 0xFFFFFFFFu; }

 private:
  uint32_t state_ = 0xFFFFFFFFu;
};

}  // namespace ql::zip
