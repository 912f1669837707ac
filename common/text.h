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

}  // namespace ql
