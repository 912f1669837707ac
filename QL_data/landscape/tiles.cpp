#include "QL_data/landscape/tiles.h"

#include <vector>

#include "common/byte_reader.h"
#include "common/safe_name.h"
#include "platform/platform.h"

namespace ql {

bool CurrentDirectoryMaps::LoadMap(const std::string& fileName, BtmMap& map) {
  map = BtmMap();
  std::vector<uint8_t> bytes;
  const platform::OsStatus loaded = platform::LoadWholeFile(fileName, bytes);
  if (!loaded) {
    // A missing map is a tile drawn without one, as the game draws it; a map that is there
    // but cannot be read is a problem to report.
    if (platform::Stat(fileName).exists) problems_.push_back({fileName, loaded.message, true});
    return false;
  }
  const LayerStatus parsed = map.Parse(bytes.data(), bytes.size());
  if (parsed == LayerStatus::kOk) return true;
  problems_.push_back({fileName, LayerStatusMessage(parsed)});
  return false;
}

std::optional<std::string> VoxelMapName(const std::string& tileName) {
  // Maps live in the current directory only: a name that could lead elsewhere gives none.
  if (tileName.find_first_of("/\\") != std::string::npos) return std::nullopt;
  if (CheckEntryName(tileName) != NameCheck::kOk) return std::nullopt;
  const size_t underscore = tileName.find('_');
  if (underscore == std::string::npos || underscore + 1 == tileName.size()) return std::nullopt;
  std::string mapName = tileName;
  mapName[underscore + 1] = 'v';
  return mapName + ".btm";
}

// Format notes: the block's own extent (up to the next cell record) is not used; every
// read is checked against the whole buffer, since the offsets may point anywhere in it.
LandscapeStatus ReadTileBlock(const uint8_t* data, size_t size, size_t blockOffset, TileBlockValues& values) {
  values = TileBlockValues{};
  ByteReader block(data, size);
  block.Seek(blockOffset);
  block.Skip(4);
  const uint32_t typeId = block.U32();
  if (!block.Ok()) return LandscapeStatus::kTileBlockPastEnd;
  if (typeId != kTileTypeIdA && typeId != kTileTypeIdB) return LandscapeStatus::kOk;
  block.Skip(8);
  const uint32_t fieldCount = block.U32();
  if (!block.Ok()) return LandscapeStatus::kTileBlockPastEnd;
  if (fieldCount < 3) return LandscapeStatus::kOk;  // no third-last entry: l and h stay 0

  // Entry i of the field table starts 24 + 8 i bytes into the block; sizes in 64 bits so
  // that n near 2^32 cannot wrap.
  const uint64_t fieldsStart = static_cast<uint64_t>(blockOffset) + 24;
  const uint64_t lEntry = fieldsStart + 8 * (static_cast<uint64_t>(fieldCount) - 3);
  const uint64_t hEntry = lEntry + 8;
  if (hEntry + 4 > size) return LandscapeStatus::kTileBlockPastEnd;
  const uint32_t lOffset = ByteReader::LoadU32(data + lEntry);
  const uint32_t hOffset = ByteReader::LoadU32(data + hEntry);

  ByteReader value(data, size);
  value.Seek(lOffset);
  const int32_t l = value.I32();
  value.Seek(hOffset);
  const int32_t h = value.I32();
  if (!value.Ok()) return LandscapeStatus::kTileValuePastEnd;
  values.l = l;
  values.h = h;
  return LandscapeStatus::kOk;
}

LandscapeStatus TileBase::Load(const uint8_t* data, size_t size, TileMapSource& maps) {
  tileHeader = nullptr;
  tileFields = nullptr;
  l = 0;
  h = 0;
  if (tileData != nullptr) {
    TileBlockValues values;
    const LandscapeStatus status = ReadTileBlock(data, size, static_cast<size_t>(tileData - data), values);
    if (status != LandscapeStatus::kOk) return status;
    const size_t blockOffset = static_cast<size_t>(tileData - data);
    tileHeader = tileData;
    tileFields = blockOffset + 24 <= size ? tileData + 24 : nullptr;
    l = values.l;
    h = values.h;
  }
  // A map that cannot be opened or read leaves `map` empty; its cells draw without it.
  if (const std::optional<std::string> mapName = VoxelMapName(name)) maps.LoadMap(*mapName, map);
  return LandscapeStatus::kOk;
}

LandscapeStatus PVoxelTile::Load(const uint8_t* data, size_t size, TileMapSource& maps) {
  return TileBase::Load(data, size, maps);
}

LandscapeStatus PTexturedVoxelTile::Load(const uint8_t* data, size_t size, TileMapSource& maps) {
  return TileBase::Load(data, size, maps);
}

LandscapeStatus UnknownTypeTile::Load(const uint8_t*, size_t, TileMapSource&) {
  tileHeader = nullptr;
  tileFields = nullptr;
  l = 0;
  h = 0;
  return LandscapeStatus::kOk;
}

std::unique_ptr<TileBase> CreateTileForType(const CountedString& typeName) {
  if (typeName.Equals("PVoxelTile")) return std::make_unique<PVoxelTile>();
  if (typeName.Equals("PTexturedVoxelTile")) return std::make_unique<PTexturedVoxelTile>();
  if (typeName.Equals("PFlatTile")) return std::make_unique<PFlatTile>();
  return std::make_unique<UnknownTypeTile>();
}

}  // namespace ql
