#include "common/text.h"

#include <cstdint>

namespace ql {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendByteEscape(std::string& shown, uint8_t byte) {
  shown += "\\x";
  shown += kHex[byte >> 4];
  shown += kHex[byte & 0x0F];
}

void AppendCodePointEscape(std::string& shown, uint32_t codePoint) {
  shown += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) shown += kHex[(codePoint >> shift) & 0x0F];
}

bool IsControlByte(uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

// The characters that reorder the text around them when shown: embeddings and overrides
// (U+202A to U+202E), isolates (U+2066 to U+2069) and the three marks.
bool IsBidiControl(uint32_t codePoint) {
  return (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069) ||
         codePoint == 0x200E || codePoint == 0x200F || codePoint == 0x061C;
}

// Decodes the UTF-8 sequence that starts at `text[at]` (a byte from 0x80 up). Gives its
// length, or 0 when the bytes there are not valid UTF-8: a stray continuation byte, a cut
// sequence, an overlong form, a surrogate or a value above U+10FFFF.
size_t DecodeUtf8(const std::string& text, size_t at, uint32_t& codePoint) {
  const auto lead = static_cast<uint8_t>(text[at]);
  size_t length = 0;
  uint32_t lowest = 0;  // the smallest value that needs this length
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, lowest = 0x80, codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, lowest = 0x800, codePoint = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, lowest = 0x10000, codePoint = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3Fu);
  }
  if (codePoint < lowest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string PrintableName(const std::string& name, NameDisplay display) {
  std::string shown;
  shown.reserve(name.size());
  size_t at = 0;
  while (at < name.size()) {
    const auto byte = static_cast<uint8_t>(name[at]);
    if (byte < 0x80 || display == NameDisplay::kCodePage) {
      if (IsControlByte(byte)) {
        AppendByteEscape(shown, byte);
      } else {
        shown += name[at];
      }
      ++at;
      continue;
    }
    uint32_t codePoint = 0;
    const size_t length = DecodeUtf8(name, at, codePoint);
    if (length == 0) {
      AppendByteEscape(shown, byte);
      ++at;
    } else if (codePoint <= 0x9F || IsBidiControl(codePoint)) {
      AppendCodePointEscape(shown, codePoint);
      at += length;
    } else {
      shown.append(name, at, length);
      at += length;
    }
  }
  return shown;
}

std::string ProblemLine(const std::string& lead, const std::string& name, const std::string& reason) {
  std::string line = lead.empty() ? std::string() : lead + " : ";
  line += PrintableName(name);
  if (!reason.empty()) line += " : " + reason;
  return line + "\n";
}

}  // namespace ql
