// Reading the ripper's images back with an independent TGA reader (Python's Pillow), so
// the tests do not only compare our writer with our own idea of the format. A Windows build
// under test cannot start Python; there a plain reader of the writer's one TGA form stands in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ql::test {

struct ReadBackImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::string mode;              // Pillow's mode, "RGBA" for a 32-bit image
  std::vector<uint32_t> pixels;  // as displayed, top row first, each 0xAARRGGBB
  std::string error;             // non-empty when the reader failed
};

// A TGA or PNG image as Pillow reads it. Without Python (a Windows build under test), TGA
// images are read by the plain stand-in and PNG images by the project's own reader.
ReadBackImage ReadWithPillow(const std::string& path);

// The python3 that has Pillow, for tests that run scripts of their own; empty where
// HavePillow is false.
std::string PythonWithPillow();
// Whether Pillow can be run (not from a Windows build under test).
bool HavePillow();
// Saves every .tga image in `directory` again with Pillow in `mode` (RGBA, RGB, L or P; see
// tga_resave.py), RLE-compressed with `rle`. Empty when done, else what went wrong.
std::string ResaveWithPillow(const std::string& directory, const std::string& mode, bool rle);

}  // namespace ql::test
