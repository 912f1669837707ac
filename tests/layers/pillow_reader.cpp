/*
 * Turns image files into 0xAARRGGBB words, top row first, and saves TGA images again in other
 * forms. With a Python path in QL_PYTHON3 both jobs run scripts as separate tools, and the pixels
 * come back as text. With an empty path, reading falls to one of two built-in readers, picked by
 * whether the bytes look like PNG. Failures are returned as text, so `error` has to be looked at
 * before the pixels.
 */
#include "tests/layers/pillow_reader.h"

#include <sstream>

#include "QL_data/layers/png_reader.h"
#include "tests/support/test_support.h"

namespace ql::test {

namespace {

// The stand-in where no Python runs: an uncompressed 32-bit TGA (image type 2), pixels
// stored blue, green, red, alpha from the bottom row up unless descriptor bit 5 says top
// down. Anything else is reported, not guessed at.
ReadBackImage ReadTgaPlainly(const std::string& path) {
  ReadBackImage image;
  const Bytes bytes = ReadFileBytes(path);
  // The size test comes first so that the 18 header bytes can be indexed. Byte 1 is the colour map
  // type, byte 2 the image type and byte 16 the bits per pixel.
  if (bytes.size() < 18 || bytes[1] != 0 || bytes[2] != 2 || bytes[16] != 32) {
    image.error = "not an uncompressed 32-bit TGA";
    return image;
  }
  image.width = static_cast<uint32_t>(bytes[12] | (bytes[13] << 8));
  image.height = static_cast<uint32_t>(bytes[14] | (bytes[15] << 8));
  image.mode = "RGBA";
  // Byte 0 is the length of an ID field between the header and the pixels.
  const size_t start = 18u + bytes[0];
  const size_t count = static_cast<size_t>(image.width) * image.height;
  if (bytes.size() < start + 4 * count) {
    image.error = "pixel data cut short";
    return image;
  }
  const bool topDown = (bytes[17] & 0x20) != 0;
  for (uint32_t row = 0; row < image.height; ++row) {
    // For a bottom-up image of height 3, displayed row 0 is stored row 2.
    const uint32_t stored = topDown ? row : image.height - 1 - row;
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t* p = &bytes[start + 4 * (static_cast<size_t>(stored) * image.width + x)];
      // Stored bytes 30 20 10 FF become 0xFF102030.
      image.pixels.push_back(static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
                             static_cast<uint32_t>(p[1]) << 8 | p[0]);
    }
  }
  return image;
}

ReadBackImage ReadPngOurselves(const std::string& path) {
  ReadBackImage image;
  const Bytes bytes = ReadFileBytes(path);
  Picture picture;
  const PngReadStatus status = DecodePng(bytes.data(), bytes.size(), picture);
  if (status != PngReadStatus::kOk) {
    image.error = PngReadStatusMessage(status);
    return image;
  }
  image.width = picture.width();
  image.height = picture.height();
  image.mode = "PNG";
  for (uint32_t y = 0; y < picture.height(); ++y) {
    image.pixels.insert(image.pixels.end(), picture.Row(y), picture.Row(y) + picture.width());
  }
  return image;
}

}  // namespace

std::string PythonWithPillow() { return QL_PYTHON3; }

ReadBackImage ReadWithPillow(const std::string& path) {
  if (std::string(QL_PYTHON3).empty()) {
    const Bytes head = ReadFileBytes(path);
    return LooksLikePng(head.data(), head.size()) ? ReadPngOurselves(path) : ReadTgaPlainly(path);
  }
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
    // The script's words hold alpha in the low byte; turning them by eight bits moves it to the
    // top, so 102030FF becomes 0xFF102030.
    image.pixels.push_back((rgba >> 8) | (rgba << 24));
  }
  // The read loop just stops when the words run out, so short or overlong output is noticed here.
  if (image.pixels.size() != static_cast<size_t>(image.width) * image.height) image.error = "pixel count differs";
  return image;
}

bool HavePillow() { return !std::string(QL_PYTHON3).empty(); }

std::string ResaveWithPillow(const std::string& directory, const std::string& mode, bool rle) {
  ScratchDir here;
  std::vector<std::string> arguments = {std::string(QL_SOURCE_DIR) + "/tests/layers/tga_resave.py", directory, mode};
  if (rle) arguments.push_back("rle");
  const ToolRun run = RunTool(QL_PYTHON3, arguments, here.path());
  return run.exitCode == 0 ? std::string() : "resave failed: " + run.output;
}

}  // namespace ql::test
