// Fuzz target for the name-printing function: any bytes, as a name from an archive. What it
// gives must hold no control byte, and must print unchanged through it again: an escape, a
// C1 or bidirectional control or an invalid byte left in the output would not.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  for (const ql::NameDisplay display : {ql::NameDisplay::kUtf8, ql::NameDisplay::kCodePage}) {
    const std::string shown = ql::PrintableName(name, display);
    for (const char c : shown) {
      const auto byte = static_cast<uint8_t>(c);
      if (byte < 0x20 || byte == 0x7F) std::abort();
    }
    if (ql::PrintableName(shown, display) != shown) std::abort();
  }
  return 0;
}
