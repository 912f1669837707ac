#include "QL_data/landscape/tiles.h"

#include <algorithm>
#include <vector>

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
// read is checked against the whole file, since the offsets may point anywhere in it.
LandscapeStatus ReadTileBlock(LandscapeBytes& bytes, uint64_t blockOffset, TileBlockValues& values) {
  values = TileBlockValues{};
  uint32_t typeId = 0;
  if (!bytes.U32(blockOffset + 4, typeId)) return LandscapeStatus::kTileBlockPastEnd;
  if (typeId != kTileTypeIdA && typeId != kTileTypeIdB) return LandscapeStatus::kOk;
  uint32_t fieldCount = 0;
  if (!bytes.U32(blockOffset + 16, fieldCount)) return LandscapeStatus::kTileBlockPastEnd;
  if (fieldCount < 3) return LandscapeStatus::kOk;  // no third-last entry: l and h stay 0

  // Entry i of the field table starts 24 + 8 i bytes into the block; in 64 bits so that n
  // near 2^32 cannot wrap.
  const uint64_t lEntry = blockOffset + 24 + 8 * (static_cast<uint64_t>(fieldCount) - 3);
  uint32_t lOffset = 0;
  uint32_t hOffset = 0;
  if (!bytes.U32(lEntry, lOffset) || !bytes.U32(lEntry + 8, hOffset)) return LandscapeStatus::kTileBlockPastEnd;
  uint32_t l = 0;
  uint32_t h = 0;
  if (!bytes.U32(lOffset, l) || !bytes.U32(hOffset, h)) return LandscapeStatus::kTileValuePastEnd;
  values.l = static_cast<int32_t>(l);
  values.h = static_cast<int32_t>(h);
  return LandscapeStatus::kOk;
}

namespace {

// Does the map hold the whole sample block (and its height layer, when it has one)?
// A map narrower than 64 pixels would wrap into the next row, so it does not count.
bool MapHoldsBlock(const BtmMap& map) {
  if (map.IsEmpty() || map.width() < kCellBlockSide || map.layerCount() == 0) return false;
  const uint32_t lastLayer = map.layerCount() >= 2 ? 1 : 0;
  return map.Holds(kCellBlockSide - 1, kSampleTop + kCellBlockSide - 1, lastLayer);
}

}  // namespace

TileSamples SampleVoxelMap(const BtmMap& map, int32_t l) {
  TileSamples samples;
  if (!MapHoldsBlock(map)) return samples;
  const bool hasHeight = map.layerCount() >= 2;
  const uint32_t shift = static_cast<uint32_t>(l) & 31;
  const ColourTable colours = map.LayerColours(0);
  const ColourTable heightBytes = GreyColourTable(0);  // a byte v as the word 0x00vvvvvv
  uint32_t colourRow[kCellBlockSide];
  uint32_t heightRow[kCellBlockSide] = {};
  samples.words.resize(kCellBlockSide * kCellBlockSide);
  for (uint32_t k = 0; k < kCellBlockSide; ++k) {
    map.LayerRow(0, kSampleTop + k, colours, colourRow, kCellBlockSide);
    if (hasHeight) map.LayerRow(1, kSampleTop + k, heightBytes, heightRow, kCellBlockSide);
    uint32_t* words = &samples.words[(kCellBlockSide - 1 - k) * kCellBlockSide];  // map row 128 + k is on top
    for (uint32_t x = 0; x < kCellBlockSide; ++x) {
      const uint32_t height = (heightRow[x] & 0xFF) >> shift;
      samples.highestSample = std::max(samples.highestSample, height);
      words[x] = (colourRow[x] & 0x00FFFFFFu) | height << 24;
    }
  }
  return samples;
}

LandscapeStatus TileBase::Load(LandscapeBytes& bytes, TileMapSource& maps) {
  l = 0;
  h = 0;
  if (tileBlock) {
    TileBlockValues values;
    const LandscapeStatus status = ReadTileBlock(bytes, *tileBlock, values);
    if (status != LandscapeStatus::kOk) return status;
    l = values.l;
    h = values.h;
  }
  // A map that cannot be opened or read leaves `map` empty and no samples; its cells draw
  // without it.
  if (const std::optional<std::string> mapName = VoxelMapName(name)) {
    maps.LoadMap(*mapName, map);
    samples = SampleVoxelMap(map, l);
  }
  return LandscapeStatus::kOk;
}

LandscapeStatus PVoxelTile::Load(LandscapeBytes& bytes, TileMapSource& maps) { return TileBase::Load(bytes, maps); }

LandscapeStatus PTexturedVoxelTile::Load(LandscapeBytes& bytes, TileMapSource& maps) {
  return TileBase::Load(bytes, maps);
}

LandscapeStatus UnknownTypeTile::Load(LandscapeBytes&, TileMapSource&) {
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
