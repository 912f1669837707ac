// Writes the benchmark's input into a directory: big.lnd, a landscape of N x N cells
// (default 256, a 1 GiB image) over T distinct tiles (default 300), and each tile's voxel
// map (128 x 192, two layers, a palette on every other tile). Half the cells store their
// tile's names again, half point at names stored earlier, as real files mix both.
// Usage: make_bench_landscape <directory> [cells-per-side] [tiles]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/landscape/lnd_builder.h"
#include "tests/layers/layer_fixtures.h"

namespace {

bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  ql::platform::OutputFile out;
  ql::platform::OsStatus status = out.Open(path);
  if (status) status = out.Write(bytes.data(), bytes.size());
  if (status) status = out.Commit();
  if (!status) std::fprintf(stderr, "%s: %s\n", path.c_str(), status.message.c_str());
  return status.ok;
}

std::vector<uint8_t> VoxelMap(uint32_t tile) {
  std::vector<uint8_t> pixels;
  pixels.reserve(128 * 192 * 2);
  for (uint32_t y = 0; y < 192; ++y) {
    for (uint32_t x = 0; x < 128; ++x) {
      pixels.push_back(static_cast<uint8_t>(x * 3 + y * 5 + tile));
      pixels.push_back(static_cast<uint8_t>((x ^ y) + tile * 7));
    }
  }
  std::vector<ql::test::PaletteColour> palette;
  if (tile % 2 == 0) {
    for (uint32_t i = 0; i < 256; ++i) {
      palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i), 0xFF});
    }
  }
  return ql::test::BtmFile(128, 192, 2, pixels, palette);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_bench_landscape <directory> [cells-per-side] [tiles]\n");
    return 2;
  }
  const std::string directory = argv[1];
  const uint32_t side = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 256;
  const uint32_t tiles = argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 300;

  ql::test::LndContent content;
  content.gridWidth = side;
  content.gridHeight = side;
  std::vector<int> firstCellOfTile(tiles, -1);
  for (uint32_t k = 0; k < side * side; ++k) {
    const uint32_t tile = (k * 7919u + k / side) % tiles;
    ql::test::CellSpec cell;
    cell.tileName = "t" + std::to_string(tile) + "_x";
    cell.typeName = tile % 3 == 0 ? "PFlatTile" : "PVoxelTile";
    cell.baseHeight = 1000 + (k * 37u) % 500;
    cell.block = ql::test::TileBlockSpec{0x0770fcf5, {1, static_cast<int32_t>(tile % 4), 2, 3}};
    if (firstCellOfTile[tile] >= 0 && k % 2 == 0) {
      cell.namesOf = firstCellOfTile[tile];
      cell.block.reset();
    } else if (firstCellOfTile[tile] < 0) {
      firstCellOfTile[tile] = static_cast<int>(k);
    }
    content.cells.push_back(cell);
  }
  if (!Save(ql::platform::JoinPath(directory, "big.lnd"), ql::test::LndBuilder().Build(content))) return 1;
  for (uint32_t tile = 0; tile < tiles; ++tile) {
    const std::string name = "t" + std::to_string(tile) + "_v.btm";
    if (!Save(ql::platform::JoinPath(directory, name), VoxelMap(tile))) return 1;
  }
  return 0;
}
