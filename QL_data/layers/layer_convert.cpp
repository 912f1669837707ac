// Loading, converting and reporting for one .btm or .rbt file (see layer_convert.h).
#include "QL_data/layers/layer_convert.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "QL_data/layers/btm_map.h"
#include "QL_data/layers/rbt_mask.h"
#include "platform/platform.h"

namespace ql {
namespace {

// A FIFO or device is refused by the platform layer without waiting on it.
bool LoadInput(const std::string& lowerName, const std::string& pathToOpen, std::vector<uint8_t>& bytes) {
  const platform::OsStatus loaded = platform::LoadWholeFile(pathToOpen, bytes, platform::PathForm::kExact);
  if (loaded) return true;
  std::printf("# I/O error\n# %s : %s\n", lowerName.c_str(), loaded.message.c_str());
  return false;
}

// Prints the line for a failed step; true when the step succeeded.
bool Report(LayerStatus status, const std::string& lowerName, const std::string& outputName,
            const platform::OsStatus& writeStatus) {
  if (status == LayerStatus::kOk) return true;
  if (status == LayerStatus::kWriteFailed) {
    std::printf("# cannot write %s : %s\n", outputName.c_str(), writeStatus.message.c_str());
  } else {
    std::printf("# %s : %s\n", lowerName.c_str(), LayerStatusMessage(status));
  }
  return false;
}

}  // namespace

bool ConvertBtm(const std::string& lowerName, const std::string& pathToOpen) {
  BtmMap map;
  {
    std::vector<uint8_t> bytes;
    if (!LoadInput(lowerName, pathToOpen, bytes)) return false;
    // The map copies what it keeps, so the file image goes as soon as it is parsed.
    const LayerStatus status = map.Parse(bytes.data(), bytes.size());
    if (!Report(status, lowerName, std::string(), platform::OsStatus::Ok())) return false;
  }
  // Checked before the first image, so that a map too large for TGA writes nothing.
  if (map.width() > kTgaMaxSide || map.height() > kTgaMaxSide) {
    return Report(LayerStatus::kTooLargeForImage, lowerName, std::string(), platform::OsStatus::Ok());
  }
  platform::OsStatus writeStatus;
  const std::string colourName = lowerName + ".tga";
  bool written = Report(map.WriteLayerTga(colourName, 0, writeStatus), lowerName, colourName, writeStatus);
  if (map.layerCount() > 1) {
    const std::string heightName = lowerName + "_h.tga";
    written &= Report(map.WriteLayerTga(heightName, 1, writeStatus), lowerName, heightName, writeStatus);
  }
  return written;
}

bool ConvertRbt(const std::string& lowerName, const std::string& pathToOpen) {
  // The mask reads its rows in place, so the file image lives until the image is written.
  std::vector<uint8_t> bytes;
  if (!LoadInput(lowerName, pathToOpen, bytes)) return false;
  RbtMask mask;
  const LayerStatus status = mask.Parse(bytes.data(), bytes.size());
  if (!Report(status, lowerName, std::string(), platform::OsStatus::Ok())) return false;
  const std::string outputName = lowerName + ".tga";
  platform::OsStatus writeStatus;
  return Report(mask.WriteTga(outputName, writeStatus), lowerName, outputName, writeStatus);
}

}  // namespace ql
