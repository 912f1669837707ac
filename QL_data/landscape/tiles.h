// Tile objects: the pieces of terrain that the cells of a landscape name.
//
// Each distinct tile name of a landscape becomes one tile object. Its class comes from the
// tile's type name in the file; its voxel map (colour and height layers) lies in a .btm file
// named after the tile: the character after the first "_" of the name becomes "v" and
// ".btm" is appended, so the tile "abc_x12" has the voxel map "abc_v12.btm".
//
// The tile block may follow the tile's name in the landscape file (offsets count from the
// first byte of the file, all integers little-endian):
//   +4  type id; 0x0770fcf5 and 0x0ec4f345 carry l and h
//   +16 n, the number of field-table entries
//   +24 field table: n entries of 8 bytes, the first word of each the offset of a value
// With a carrying type id, l is the signed word at the offset in entry n - 3 and h the one
// at the offset in entry n - 2. Example: with n = 5, entry 2 (block bytes 40..43) holds
// the offset of l and entry 3 (bytes 48..51) that of h.
//
// Beside its voxel map a tile keeps what the landscape image draws of it, taken once when
// the map is loaded: the sample block of columns 0-63 and rows 128-191 (in a map 128
// pixels wide, the copy reduced by 2), each pixel's colour from layer 0 and its height
// byte from layer 1 shifted right by the low five bits of l.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QL_data/landscape/cell_pixels.h"
#include "QL_data/landscape/counted_string.h"
#include "QL_data/landscape/landscape_bytes.h"
#include "QL_data/landscape/landscape_status.h"
#include "QL_data/layers/btm_map.h"

namespace ql {

constexpr uint32_t kTileTypeIdA = 0x0770fcf5;
constexpr uint32_t kTileTypeIdB = 0x0ec4f345;
constexpr uint32_t kSampleTop = 128;     // first map row of the sample block

// Where tiles find their voxel maps. The ripper's source opens them in the current
// directory; tests hand maps over from memory.
class TileMapSource {
 public:
  virtual ~TileMapSource() = default;
  // Fills `map` from the voxel map file `fileName`; false (map left empty) when there is
  // no usable file of that name.
  virtual bool LoadMap(const std::string& fileName, BtmMap& map) = 0;
};

// A voxel map that is there but could not be used, and why.
struct MapProblem {
  std::string fileName;
  std::string reason;       // the system's words, or the map's format problem
  bool unreadable = false;  // the reason is the system's: the file could not be read
};

// Opens voxel maps in the current directory through the platform layer, whose name
// resolution ignores letter case where the file system does not. A map that does not
// exist is passed over in silence; one that exists but cannot be read or is malformed is
// kept in problems() for the caller to report.
class CurrentDirectoryMaps : public TileMapSource {
 public:
  bool LoadMap(const std::string& fileName, BtmMap& map) override;
  const std::vector<MapProblem>& problems() const { return problems_; }

 private:
  std::vector<MapProblem> problems_;  // in the order the maps were loaded
};

// The voxel map's file name for a tile name, or none when the name gives no map: a name
// without "_" or whose first "_" is its last character, and a name that could reach
// outside the current directory (a path separator, a drive letter, "..").
std::optional<std::string> VoxelMapName(const std::string& tileName);

// l and h of the tile block at `blockOffset` of the landscape file. A block whose type id
// carries no values, or whose n is below 3, gives 0 and 0.
struct TileBlockValues {
  int32_t l = 0;
  int32_t h = 0;
};
LandscapeStatus ReadTileBlock(LandscapeBytes& bytes, uint64_t blockOffset, TileBlockValues& values);

// A tile's sample block, one word a pixel: the colour in bits 0-23 and the height byte,
// already shifted by l, in bits 24-31. Its rows run in the image's storage order (the
// block's bottom row, map row 191, first), so that a run of storage rows reads one stretch
// of it. No words when the map is missing or does not hold the whole block.
struct TileSamples {
  std::vector<uint32_t> words;
  uint32_t highestSample = 0;  // the largest height byte in the block
};
// The sample block of `map` for a tile of that l.
TileSamples SampleVoxelMap(const BtmMap& map, int32_t l);

class TileBase {
 public:
  virtual ~TileBase() = default;

  // Reads l and h from the tile block (when there is one) and samples the voxel map.
  // A failure is a tile block that points outside the buffer.
  virtual LandscapeStatus Load(LandscapeBytes& bytes, TileMapSource& maps);
  // The type name of the class, as landscape files store it.
  virtual const char* TypeName() const { return "TileBase"; }
  // False only for the stand-in of a tile whose type name matched no class.
  virtual bool KnownType() const { return true; }

  std::optional<uint64_t> tileBlock;  // offset of the tile block in the file, or none; set by the reader
  std::string name;                   // the tile's name; set by the reader
  BtmMap map;                         // the voxel map; empty when none could be loaded
  TileSamples samples;                // of `map`; no words when it could not be used
  int32_t l = 0;                      // height samples are shifted right by its low 5 bits
  int32_t h = 0;                      // printed in the tile table only
};

class PVoxelTile : public TileBase {
 public:
  LandscapeStatus Load(LandscapeBytes& bytes, TileMapSource& maps) override;
  const char* TypeName() const override { return "PVoxelTile"; }
};

class PTexturedVoxelTile : public TileBase {
 public:
  LandscapeStatus Load(LandscapeBytes& bytes, TileMapSource& maps) override;
  const char* TypeName() const override { return "PTexturedVoxelTile"; }
};

class PFlatTile : public PVoxelTile {
 public:
  const char* TypeName() const override { return "PFlatTile"; }
};

// Stands in for a tile whose type name matched none of the classes: it keeps the name so
// that its cells print and later cells of that name share it, but it reads no tile block
// and samples no voxel map, so l and h stay 0 and its cells draw as tiles without a map.
class UnknownTypeTile : public TileBase {
 public:
  LandscapeStatus Load(LandscapeBytes& bytes, TileMapSource& maps) override;
  const char* TypeName() const override { return "unknown"; }
  bool KnownType() const override { return false; }
};

// The class a stored type name selects, tried in the order PVoxelTile, PTexturedVoxelTile,
// PFlatTile with CountedString::Equals; an UnknownTypeTile when none matches.
std::unique_ptr<TileBase> CreateTileForType(const CountedString& typeName);

}  // namespace ql
