// Placeholder for the landscape path until the landscape reader and image exist: the file
// is read, so that an unreadable one gives the usual line, and the conversion is refused.
#include "QL_data/landscape/landscape_convert.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/platform.h"

namespace ql {

int ConvertLandscape(const std::string& /*lowerName*/, const std::string& pathToOpen) {
  std::vector<uint8_t> bytes;
  if (!platform::LoadWholeFile(pathToOpen, bytes)) {
    std::printf("# I/O error\n");
    return 1;
  }
  std::printf("# landscape conversion not available\n");
  return 1;
}

}  // namespace ql
