// Loading, converting and reporting for one .btm or .rbt file (see layer_convert.h).
#include "QL_data/layers/layer_convert.h"

#include <cstdint>
#include <cstdio>
#include <vector>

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
  if (map_.width() > kTgaMaxSide || map_.height() > kTgaMaxSide) {
    return Report(LayerStatus::kTooLargeForImage, lowerName, std::string(), platform::OsStatus::Ok());
  }
  platform::OsStatus writeStatus;
  const std::string colourName = lowerName + ".tga";
  bool written = Report(map_.WriteLayerTga(colourName, 0, writer_, writeStatus), lowerName, colourName, writeStatus);
  if (map_.layerCount() > 1) {
    const std::string heightName = lowerName + "_h.tga";
    written &= Report(map_.WriteLayerTga(heightName, 1, writer_, writeStatus), lowerName, heightName, writeStatus);
  }
  return written;
}

bool LayerConverter::ConvertRbt(const std::string& lowerName, const std::string& pathToOpen) {
  // The mask reads its rows in place, so the file image lives until the image is written.
  if (!LoadInput(lowerName, pathToOpen, input_)) return false;
  RbtMask mask;
  const LayerStatus status = mask.Parse(input_.data(), input_.size());
  if (!Report(status, lowerName, std::string(), platform::OsStatus::Ok())) return false;
  const std::string outputName = lowerName + ".tga";
  platform::OsStatus writeStatus;
  return Report(mask.WriteTga(outputName, writer_, writeStatus), lowerName, outputName, writeStatus);
}

}  // namespace ql
