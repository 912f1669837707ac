// The ripper's conversions of one layer map (.btm) or mask (.rbt) into TGA images.
//
// Each takes the lower-cased bare name of the file, which is what it prints and what the
// output names are formed from (outputs go to the current directory), and the exact path
// under which the file was found (platform::FoundPath), which is what it opens, byte for
// byte. a.btm gives a.btm.tga for the colour layer and, for maps of two or more layers,
// a.btm_h.tga for the height layer; x.rbt gives x.rbt.tga. With `png`, the same pictures
// go to a.btm.png, a.btm_h.png and x.rbt.png instead; with `palette`, a map or mask with
// a palette also gives its palette as a.btm.gpl (see gimp_palette.h).
//
// Problems are printed as "#" lines on standard output and cost that file alone:
//   "# I/O error"                          the file cannot be opened or read (a directory,
//   "# cannot read : a.btm : <reason>"     a FIFO or a device is refused without waiting on
//                                          it); the second line says why;
//   "# a.btm : <problem>"                  the file is malformed; nothing is written for it;
//   "# cannot write : a.btm.tga : <reason>" an image (or palette) could not be written; no
//                                          file that looks complete is left under its name.
// Names are shown through PrintableName.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QL_data/layers/btm_map.h"
#include "QL_data/layers/png_writer.h"

namespace ql {

// One converter serves a whole run and keeps its buffers from file to file: game files
// come in few sizes, so after the first file a conversion asks for no fresh memory. (Memory
// freed after every file goes back to the system, and faulting it in again for the next
// file cost more than the conversion itself.)
struct LayerOutputs {
  bool png = false;      // PNG images in place of TGA
  bool palette = false;  // the palette as a .gpl file too
};

class LayerConverter {
 public:
  explicit LayerConverter(LayerOutputs outputs = {}) : outputs_(outputs) {}

  // True when every image of the file was written.
  bool ConvertBtm(const std::string& lowerName, const std::string& pathToOpen);
  bool ConvertRbt(const std::string& lowerName, const std::string& pathToOpen);

 private:
  LayerStatus WriteLayer(const std::string& path, uint8_t layer, platform::OsStatus& writeStatus);
  bool WritePalette(const std::string& lowerName, const Palette& palette);

  LayerOutputs outputs_;
  std::vector<uint8_t> input_;  // the file image
  BtmMap map_;
  TgaStreamWriter writer_;
  PngStreamWriter pngWriter_;
};

}  // namespace ql
