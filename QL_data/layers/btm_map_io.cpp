// The file side of layer maps: loading a .btm file and writing a layer as a TGA file.
// Kept apart from the parser so that the format code itself only ever sees bytes.
#include "QL_data/layers/btm_map.h"

namespace ql {

bool BtmMap::Load(const std::string& path) {
  *this = BtmMap();
  std::vector<uint8_t> bytes;
  if (!platform::LoadWholeFile(path, bytes)) return false;
  return Parse(bytes.data(), bytes.size()) == LayerStatus::kOk;
}

LayerStatus BtmMap::WriteLayerTga(const std::string& path, uint8_t layer, platform::OsStatus& writeStatus) const {
  writeStatus = platform::OsStatus::Ok();
  TgaImage image;
  const LayerStatus status = LayerImage(layer, image);
  if (status != LayerStatus::kOk) return status;
  writeStatus = image.Write(path);
  return writeStatus ? LayerStatus::kOk : LayerStatus::kWriteFailed;
}

}  // namespace ql
