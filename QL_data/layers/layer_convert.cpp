// Loading, converting and reporting for one .btm or .rbt file (see layer_convert.h).
#include "QL_data/layers/layer_convert.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "QL_data/layers/gimp_palette.h"
#include "QL_data/layers/rbt_mask.h"
#include "common/text.h"
#include "platform/platform.h"

namespace ql {
namespace {

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// A FIFO or device is refused by the platform layer without waiting on it.
bool LoadInput(const std::string& lowerName, const std::string& pathToOpen, std::vector<uint8_t>& bytes) {
  const platform::OsStatus loaded = platform::LoadWholeFile(pathToOpen, bytes, platform::PathForm::kExact);
  if (loaded) return true;
  Print("# I/O error\n# " + ProblemLine("cannot read", lowerName, loaded.message));
  return false;
}

// Prints the line for a failed step; true when the step succeeded.
bool Report(LayerStatus status, const std::string& lowerName, const std::string& outputName,
            const platform::OsStatus& writeStatus) {
  if (status == LayerStatus::kOk) return true;
  if (status == LayerStatus::kWriteFailed) {
    Print("# " + ProblemLine("cannot write", outputName, writeStatus.message));
  } else {
    Print("# " + ProblemLine("", lowerName, LayerStatusMessage(status)));
  }
  return false;
}

}  // namespace

bool LayerConverter::ConvertBtm(const std::string& lowerName, const std::string& pathToOpen) {
  if (!LoadInput(lowerName, pathToOpen, input_)) return false;
  // The map copies what it keeps; the file image is not needed past this point.
  const LayerStatus status = map_.Parse(input_.data(), input_.size());
  if (!Report(status, lowerName, std::string(), platform::OsStatus::Ok())) return false;
  // Checked before the first image, so that a map too large for TGA writes nothing.
  if (!outputs_.png && (map_.width() > kTgaMaxSide || map_.height() > kTgaMaxSide)) {
    return Report(LayerStatus::kTooLargeForImage, lowerName, std::string(), platform::OsStatus::Ok());
  }
  platform::OsStatus writeStatus;
  const char* const extension = outputs_.png ? ".png" : ".tga";
  const std::string colourName = lowerName + extension;
  bool written = Report(WriteLayer(colourName, 0, writeStatus), lowerName, colourName, writeStatus);
  if (map_.layerCount() > 1) {
    const std::string heightName = lowerName + "_h" + extension;
    written &= Report(WriteLayer(heightName, 1, writeStatus), lowerName, heightName, writeStatus);
  }
  if (map_.HasPalette()) written &= WritePalette(lowerName, map_.palette());
  return written;
}

LayerStatus LayerConverter::WriteLayer(const std::string& path, uint8_t layer, platform::OsStatus& writeStatus) {
  return outputs_.png ? map_.WriteLayerPng(path, layer, pngWriter_, writeStatus)
                      : map_.WriteLayerTga(path, layer, writer_, writeStatus);
}

bool LayerConverter::WritePalette(const std::string& lowerName, const Palette& palette) {
  if (!outputs_.palette) return true;
  const std::string name = lowerName + ".gpl";
  const std::string text = GimpPaletteText(palette, PrintableName(lowerName));
  const platform::OsStatus status = platform::SaveWholeFile(name, text.data(), text.size(), platform::PathForm::kExact);
  if (status) return true;
  return Report(LayerStatus::kWriteFailed, lowerName, name, status);
}

bool LayerConverter::ConvertRbt(const std::string& lowerName, const std::string& pathToOpen) {
  // The mask reads its rows in place, so the file image lives until the image is written.
  if (!LoadInput(lowerName, pathToOpen, input_)) return false;
  RbtMask mask;
  const LayerStatus status = mask.Parse(input_.data(), input_.size());
  if (!Report(status, lowerName, std::string(), platform::OsStatus::Ok())) return false;
  const std::string outputName = lowerName + (outputs_.png ? ".png" : ".tga");
  platform::OsStatus writeStatus;
  const LayerStatus written = outputs_.png ? mask.WritePng(outputName, pngWriter_, writeStatus)
                                           : mask.WriteTga(outputName, writer_, writeStatus);
  bool converted = Report(written, lowerName, outputName, writeStatus);
  if (mask.HasPalette()) converted &= WritePalette(lowerName, mask.palette());
  return converted;
}

}  // namespace ql
