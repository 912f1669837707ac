// The landscape image against a computation of its own: pixels are worked out here straight
// from the .btm bytes the test wrote, and the image is read back with an independent TGA
// reader, so row order, block placement, colours and alpha are all checked end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "QL_data/landscape/landscape.h"
#include "QL_data/landscape/landscape_image.h"
#include "tests/landscape/landscape_cells.h"
#include "tests/landscape/lnd_builder.h"
#include "tests/layers/layer_fixtures.h"
#include "tests/layers/pillow_reader.h"
#include "tests/support/test_support.h"

namespace ql {
namespace {

using test::BtmFile;
using test::CellSpec;
using test::LndBuilder;
using test::LndContent;
using test::PaletteColour;
using test::TileBlockSpec;
using Bytes = std::vector<uint8_t>;

// Maps handed over from memory, by the file name the tile asks for.
class MemoryMaps : public TileMapSource {
 public:
  bool LoadMap(const std::string& fileName, BtmMap& map) override {
    const auto found = files.find(fileName);
    if (found == files.end()) return false;
    return map.Parse(found->second.data(), found->second.size()) == LayerStatus::kOk;
  }
  std::map<std::string, Bytes> files;
};

// A voxel map whose every byte tells its tile, column, row and layer apart.
Bytes VoxelMap(uint32_t width, uint32_t height, uint32_t layers, uint8_t seed, bool withPalette) {
  Bytes pixels;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (uint32_t layer = 0; layer < layers; ++layer) {
        pixels.push_back(static_cast<uint8_t>(seed + x * (3 + 4 * layer) + y * (5 + 6 * layer) + layer * 101));
      }
    }
  }
  std::vector<PaletteColour> palette;
  if (withPalette) {
    for (int i = 0; i < 256; ++i) {
      palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7), 0x12});
    }
  }
  return BtmFile(width, height, layers, pixels, palette);
}

struct TileFixture {
  std::string name;
  int32_t l;
  Bytes map;  // empty: no file
};

// The pixel the image should hold at picture column px, row py (top row 0), worked out
// from the raw map bytes: layer byte n of (x, y) is at 56 + (x + y * width) * layers + n.
uint32_t ExpectedPixel(const LndContent& content, const std::map<std::string, TileFixture>& tiles, uint32_t px, uint32_t py,
                       uint32_t lowest, uint32_t highest) {
  const CellSpec& cell = content.cells[(py / 64) * content.gridWidth + px / 64];
  const TileFixture& tile = tiles.at(cell.tileName);
  const uint32_t x = px % 64;
  const uint32_t y = 128 + py % 64;
  const float scale = 255.0f / static_cast<float>(highest + 256 - lowest);
  uint32_t rgb = 0;
  uint32_t height = cell.baseHeight;
  const Bytes& m = tile.map;
  const auto field = [&m](size_t at) {
    return static_cast<uint32_t>(m[at] | m[at + 1] << 8 | m[at + 2] << 16 | m[at + 3] << 24);
  };
  if (!m.empty() && field(36) >= 64 && field(40) >= 192) {
    const uint32_t width = field(36);
    const uint32_t layers = field(44);
    const size_t at = 56 + (static_cast<size_t>(x) + static_cast<size_t>(y) * width) * layers;
    const uint8_t index = m[at];
    const bool palette = field(24) > 56 + field(48);
    if (palette) {
      const size_t entry = 56 + field(48) + 56 + 12 * static_cast<size_t>(index) + 8;
      rgb = static_cast<uint32_t>(m[entry]) << 16 | static_cast<uint32_t>(m[entry + 1]) << 8 | m[entry + 2];
    } else {
      rgb = index * 0x010101u;
    }
    if (layers > 1) height += static_cast<uint32_t>(m[at + 1] >> (static_cast<uint32_t>(tile.l) % 32));
  }
  double alpha = std::trunc(static_cast<double>(height - lowest) * scale);
  if (alpha > 255) alpha = 255;
  return static_cast<uint32_t>(alpha) << 24 | rgb;
}

// The pixels of `image` that differ from ExpectedPixel; the first few are reported.
size_t WrongPixels(const test::ReadBackImage& image, const LndContent& content,
                   const std::map<std::string, TileFixture>& tiles, uint32_t lowest, uint32_t highest) {
  size_t wrong = 0;
  for (uint32_t py = 0; py < image.height; ++py) {
    for (uint32_t px = 0; px < image.width; ++px) {
      const uint32_t expected = ExpectedPixel(content, tiles, px, py, lowest, highest);
      const uint32_t got = image.pixels[static_cast<size_t>(py) * image.width + px];
      if (got != expected && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << px << ", " << py << "): got " << std::hex << got << " expected " << expected;
      }
    }
  }
  return wrong;
}

// Every kind of tile: palette and two layers, grey and two layers, one layer only, no map, a
// map too short for the sampled rows, an l whose low five bits shift the height byte away.
std::map<std::string, TileFixture> EveryKindOfTile() {
  return {
      {"pal_a", {"pal_a", 1, VoxelMap(128, 192, 2, 9, true)}},
      {"grey_b", {"grey_b", 0, VoxelMap(64, 200, 3, 40, false)}},
      {"one_c", {"one_c", 0, VoxelMap(70, 192, 1, 77, false)}},
      {"none_d", {"none_d", 0, {}}},
      {"short_e", {"short_e", 0, VoxelMap(128, 191, 2, 5, false)}},
      {"away_f", {"away_f", 40, VoxelMap(64, 192, 2, 200, false)}},
  };
}

struct ImageGrid {
  const char* what;
  uint32_t gridWidth;
  uint32_t gridHeight;
  std::vector<std::pair<std::string, uint32_t>> cells;  // tile name and base height, grid order
};

// A grid of `width` x `height` cells over the tiles named, base heights from `base` up.
ImageGrid MixedGrid(const char* what, uint32_t width, uint32_t height, const std::vector<std::string>& names,
                    uint32_t base) {
  ImageGrid grid{what, width, height, {}};
  for (uint32_t k = 0; k < width * height; ++k) grid.cells.push_back({names[(k * 5 + k / 7) % names.size()], base + (k * 37) % 300});
  return grid;
}

class LandscapeImageGridTest : public ::testing::TestWithParam<ImageGrid> {};

TEST_P(LandscapeImageGridTest, PixelsMatchAnIndependentComputation) {
  const ImageGrid& grid = GetParam();
  const std::map<std::string, TileFixture> tiles = EveryKindOfTile();
  LndContent content;
  content.gridWidth = grid.gridWidth;
  content.gridHeight = grid.gridHeight;
  uint32_t lowest = 99999, highest = 0;
  MemoryMaps maps;
  for (const auto& [name, base] : grid.cells) {
    CellSpec cell;
    cell.tileName = name;
    cell.baseHeight = base;
    const TileFixture& tile = tiles.at(name);
    cell.block = TileBlockSpec{0x0770fcf5, {0, tile.l, 77, 0}};
    content.cells.push_back(cell);
    lowest = std::min(lowest, base);
    highest = std::max(highest, base);
    if (!tile.map.empty()) maps.files[*VoxelMapName(name)] = tile.map;
  }
  const Bytes bytes = LndBuilder().Build(content);
  Landscape landscape;
  ASSERT_EQ(landscape.Parse(bytes.data(), bytes.size(), maps), LandscapeStatus::kOk);
  for (size_t k = 0; k < grid.cells.size(); ++k) ASSERT_EQ(test::TileOfCell(landscape, k).l, tiles.at(grid.cells[k].first).l);

  test::ScratchDir dir;
  platform::OsStatus os;
  ASSERT_EQ(landscape.WriteImage(dir / "out.tga", os), LandscapeStatus::kOk) << os.message;
  const test::ReadBackImage image = test::ReadWithPillow(dir / "out.tga");
  ASSERT_EQ(image.error, "");
  ASSERT_EQ(image.width, grid.gridWidth * 64);
  ASSERT_EQ(image.height, grid.gridHeight * 64);
  EXPECT_EQ(WrongPixels(image, content, tiles, lowest, highest), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LandscapeImageGridTest,
    ::testing::Values(
        // Every kind of tile, one shared by cells of other heights (pal_a, grey_b, one_c).
        ImageGrid{"every kind of tile",
                  3,
                  3,
                  {{"pal_a", 1000},
                   {"grey_b", 1100},
                   {"one_c", 1050},
                   {"none_d", 1200},
                   {"short_e", 990},
                   {"away_f", 1010},
                   {"pal_a", 1150},
                   {"one_c", 995},
                   {"grey_b", 1001}}},
        // 70 cells a side make rows of 17,920 bytes: the 256 KiB that one write takes hold
        // 14 of them, so the runs of rows encoded at once end inside grid rows.
        MixedGrid("wider than one write block", 70, 2, {"pal_a", "grey_b", "one_c"}, 1000),
        // Base heights far apart (their alpha tables share nothing), equal, and so high that
        // base + height byte wraps at 32 bits, as does the highest height + 256.
        ImageGrid{"heights far apart and wrapping",
                  5,
                  1,
                  {{"grey_b", 5}, {"pal_a", 4294967290u}, {"grey_b", 3000000000u}, {"one_c", 5}, {"grey_b", 6}}}),
    [](const ::testing::TestParamInfo<ImageGrid>& param) { return test::CaseName(param.param.what); });

TEST(LandscapeImageTest, NonSquareGridGivesSixtyFourPixelsPerCellAndRowOrder) {
  // 3 columns, 2 rows of single-layer grey maps, each cell a different grey: the file's
  // first pixel row is the bottom row of grid row 1.
  LndContent content;
  content.gridWidth = 3;
  content.gridHeight = 2;
  MemoryMaps maps;
  for (int k = 0; k < 6; ++k) {
    CellSpec cell;
    cell.tileName = "g" + std::to_string(k) + "_x";
    content.cells.push_back(cell);
    maps.files[*VoxelMapName(cell.tileName)] = BtmFile(64, 192, 1, Bytes(64 * 192, static_cast<uint8_t>(10 * k + 1)));
  }
  const Bytes bytes = LndBuilder().Build(content);
  Landscape landscape;
  ASSERT_EQ(landscape.Parse(bytes.data(), bytes.size(), maps), LandscapeStatus::kOk);
  test::ScratchDir dir;
  platform::OsStatus os;
  ASSERT_EQ(landscape.WriteImage(dir / "out.tga", os), LandscapeStatus::kOk);
  const Bytes file = test::ReadFileBytes(dir / "out.tga");
  ASSERT_EQ(file.size(), 18u + 192u * 128u * 4u);
  EXPECT_EQ(file[12] | file[13] << 8, 192);
  EXPECT_EQ(file[14] | file[15] << 8, 128);
  // Storage row 0, pixel 0 is grid row 1, column 0 (cell 3); pixel 64 is cell 4.
  EXPECT_EQ(file[18], 31);
  EXPECT_EQ(file[18 + 64 * 4], 41);
  // The last storage row is the top of the picture: grid row 0, cell 2 at its right end.
  EXPECT_EQ(file[file.size() - 4], 21);
  EXPECT_EQ(file[18 + (127u * 192u) * 4u], 1);
}

TEST(LandscapeImageTest, SinglePrecisionScaleAndCap) {
  // 255/258 rounds down in single precision, so 86 above the lowest height is 84, not 85.
  EXPECT_EQ(HeightAlpha(86, 0, HeightScale(258)), 84);
  EXPECT_EQ(HeightAlpha(1086, 1000, HeightScale(258)), 84);
  // A flat landscape: span 256, the highest possible point 255 above it gives 254.
  EXPECT_EQ(HeightAlpha(500 + 255, 500, HeightScale(256)), 254);
  EXPECT_EQ(HeightAlpha(500, 500, HeightScale(256)), 0);
  // Heights beyond the range are capped, not wrapped.
  EXPECT_EQ(HeightAlpha(5000, 0, HeightScale(258)), 255);
  EXPECT_EQ(HeightAlpha(0xFFFFFFFFu, 0, HeightScale(1)), 255);
  // A span of 0 (the highest height wrapped round 2^32): no undefined conversion.
  EXPECT_EQ(HeightAlpha(7, 7, HeightScale(0)), 0);
  EXPECT_EQ(HeightAlpha(8, 7, HeightScale(0)), 255);
}

TEST(LandscapeImageTest, FlatLandscapeHighestPointIs254) {
  LndContent content;
  content.gridWidth = 2;
  content.gridHeight = 1;
  MemoryMaps maps;
  Bytes pixels(64 * 192 * 2, 0);
  pixels[(0 + 128 * 64) * 2 + 1] = 255;  // top-left sample: the highest height byte
  maps.files["f_v.btm"] = BtmFile(64, 192, 2, pixels);
  for (int k = 0; k < 2; ++k) {
    CellSpec cell;
    cell.tileName = "f_1";
    cell.baseHeight = 777;
    content.cells.push_back(cell);
  }
  const Bytes bytes = LndBuilder().Build(content);
  Landscape landscape;
  ASSERT_EQ(landscape.Parse(bytes.data(), bytes.size(), maps), LandscapeStatus::kOk);
  LandscapeImageRows rows(landscape);
  std::vector<uint32_t> top(rows.width());
  ASSERT_EQ(rows.FillRow(rows.height() - 1, top.data()), LandscapeStatus::kOk);
  EXPECT_EQ(top[0] >> 24, 254u);
  EXPECT_EQ(top[1] >> 24, 0u);
  EXPECT_EQ(top[64] >> 24, 254u);  // the second cell shares the tile
}

TEST(LandscapeImageTest, GridWiderThan1023CellsHasNoImage) {
  // 1024 x 1 cells of one tile stored once: the table can be read, the image cannot be made.
  LndContent content;
  content.gridWidth = 1024;
  content.gridHeight = 1;
  CellSpec first;
  first.tileName = "w_1";
  content.cells.push_back(first);
  for (int k = 1; k < 1024; ++k) {
    CellSpec cell;
    cell.namesOf = 0;
    content.cells.push_back(cell);
  }
  const Bytes bytes = LndBuilder().Build(content);
  Landscape landscape;
  MemoryMaps maps;
  ASSERT_EQ(landscape.Parse(bytes.data(), bytes.size(), maps), LandscapeStatus::kOk);
  test::ScratchDir dir;
  platform::OsStatus os;
  EXPECT_EQ(landscape.WriteImage(dir / "out.tga", os), LandscapeStatus::kGridTooLargeForImage);
  EXPECT_FALSE(test::FileExists(dir / "out.tga"));
}

}  // namespace
}  // namespace ql
