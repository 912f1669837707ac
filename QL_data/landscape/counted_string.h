// Counted strings of landscape files: an unsigned 32-bit little-endian length L followed by
// L bytes of text, with no terminating zero.
//
// Example: the bytes 05 00 00 00 50 46 6C 61 74 are the string "PFlat" (L = 5). Compared
// with Equals against "PFlatTile" it counts as equal, because only the first L characters
// are compared; this is how the game's files name tile classes.
#pragma once

#include <cstdint>
#include <string>

namespace ql {

struct CountedString {
  const uint8_t* text = nullptr;  // the L bytes of text, inside the landscape buffer
  uint32_t length = 0;            // L

  // Compares at most L characters with the zero-terminated `name` the way zero-terminated
  // texts are compared: a zero byte in both at the same place ends the comparison as equal.
  // True when no difference is found, so a stored text equal to the first L characters of
  // `name` counts as equal to it, and an empty stored text equals every name.
  bool Equals(const char* name) const {
    for (uint32_t i = 0; i < length; ++i) {
      const char stored = static_cast<char>(text[i]);
      if (stored != name[i]) return false;
      if (stored == '\0') return true;
    }
    return true;
  }

  // The text as its zero-terminated copy reads: the L bytes up to the first zero byte.
  // Names are compared, printed and turned into file names in that form, so two stored
  // names that differ only after a zero byte name the same tile.
  void CopyTo(std::string& destination) const {
    uint32_t end = 0;
    while (end < length && text[end] != 0) ++end;
    destination.assign(reinterpret_cast<const char*>(text), end);
  }
};

}  // namespace ql
