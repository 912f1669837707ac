#include "tests/layers/pillow_reader.h"

#include <sstream>

#include "tests/support/test_support.h"

namespace ql::test {

ReadBackImage ReadWithPillow(const std::string& path) {
  ReadBackImage image;
  ScratchDir here;
  const ToolRun run = RunTool(QL_PYTHON3, {std::string(QL_SOURCE_DIR) + "/tests/layers/tga_pixels.py", path}, here.path());
  if (run.exitCode != 0) {
    image.error = "reader failed: " + run.output;
    return image;
  }
  std::istringstream lines(run.output);
  lines >> image.width >> image.height >> image.mode;
  std::string word;
  while (lines >> word) {
    const auto rgba = static_cast<uint32_t>(std::stoul(word, nullptr, 16));
    image.pixels.push_back((rgba >> 8) | (rgba << 24));
  }
  if (image.pixels.size() != static_cast<size_t>(image.width) * image.height) image.error = "pixel count differs";
  return image;
}

}  // namespace ql::test
