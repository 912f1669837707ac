// Small text helpers shared by the tools.
#pragma once

#include <string>

namespace ql {

// Lower-cases ASCII letters A to Z only; every other byte stays as it is.
inline std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A name from a file or an archive as it may be printed on one line: control bytes, which
// could end the line or steer the terminal, appear as \xNN (a tab as \x09); every other byte
// is kept, so ordinary names print unchanged.
inline std::string PrintableName(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0x0F];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace ql
