// Layer maps and palettes: colours, grey levels, addressing, the layer images, and every
// way a file's header can disagree with its bytes.
#include <gtest/gtest.h>

#include <algorithm>

#include "QL_data/layers/btm_map.h"
#include "tests/layers/layer_fixtures.h"

namespace ql {
namespace {

using test::BadFileCase;
using test::BtmFile;
using test::HeaderBytes;
using test::NamedFile;
using test::PaletteBlock;
using test::PaletteColour;
using test::WithU32;
using Bytes = std::vector<uint8_t>;

// A 3 x 2 map with two layers and a three-entry palette: distinct values everywhere, so
// swapped coordinates, layers or channels change the result.
//   layer 0 (index):  row 0: 0 1 2   row 1: 2 0 1
//   layer 1 (height): row 0: 10 11 12   row 1: 20 21 22
const Bytes kPixels3x2 = {0, 10, 1, 11, 2, 12, 2, 20, 0, 21, 1, 22};
// Each entry lists its stored bytes as red, green, blue, alpha, so entry 0 reads back as
// 0x44112233. There are three entries because the indices in layer 0 of kPixels3x2 run from 0 to
// 2.
const std::vector<PaletteColour> kThreeColours = {
    {0x11, 0x22, 0x33, 0x44}, {0xA1, 0xA2, 0xA3, 0xA4}, {0x01, 0x02, 0x03, 0xFF}};

TEST(PaletteTest, StoredBytesBecomeAlphaRedGreenBlue) {
  // One colour makes the smallest useful block: its 68 bytes are the 56-byte palette header plus
  // 12 for the entry. Four different byte values expose any swapped channel.
  const Bytes block = PaletteBlock({{0x11, 0x22, 0x33, 0x44}});
  Palette palette;
  uint32_t consumed = 0;
  ASSERT_EQ(palette.Parse(block.data(), block.size(), consumed), LayerStatus::kOk);
  EXPECT_EQ(consumed, 56u + 12u);
  EXPECT_EQ(palette.Colour(0), 0x44112233u);
}

// Index 2 is the last entry and 3 the first past it, which pins the bound. The largest 32-bit
// index would wrap a byte offset computed in 32 bits back into range.
TEST(PaletteTest, IndexPastTheEntriesIsTransparentBlack) {
  const Bytes block = PaletteBlock(kThreeColours);
  Palette palette;
  uint32_t consumed = 0;
  ASSERT_EQ(palette.Parse(block.data(), block.size(), consumed), LayerStatus::kOk);
  EXPECT_EQ(palette.Colour(2), 0xFF010203u);
  EXPECT_EQ(palette.Colour(3), Palette::kMissingColour);
  EXPECT_EQ(palette.Colour(0xFFFFFFFF), Palette::kMissingColour);
}

// Layers are interleaved per pixel, so a byte sits at (row x width + column) x layerCount + layer.
// Sample(2, 0, 1) reads byte 5, which is 12, and Sample(1, 1, 1) reads byte (3 + 1) x 2 + 1 = 9,
// which is 21.
TEST(BtmMapTest, SampleAddressesColumnRowAndLayer) {
  const Bytes file = BtmFile(3, 2, 2, kPixels3x2, kThreeColours);
  BtmMap map;
  uint32_t consumed = 0;
  ASSERT_EQ(map.Parse(file.data(), file.size(), &consumed), LayerStatus::kOk);
  EXPECT_EQ(consumed, file.size());
  EXPECT_EQ(map.width(), 3u);
  EXPECT_EQ(map.height(), 2u);
  EXPECT_EQ(map.layerCount(), 2u);
  EXPECT_TRUE(map.HasPalette());
  EXPECT_EQ(map.Sample(2, 0, 1), 12);
  EXPECT_EQ(map.Sample(0, 1, 0), 2);
  EXPECT_EQ(map.Sample(1, 1, 1), 21);
}

TEST(BtmMapTest, PaletteColoursLayerZeroOnlyAndGreyIsOpaque) {
  const Bytes file = BtmFile(3, 2, 2, kPixels3x2, kThreeColours);
  BtmMap map;
  ASSERT_EQ(map.Parse(file.data(), file.size()), LayerStatus::kOk);
  // Pixel (1, 0) holds index 1 in layer 0, so the colour comes from entry 1 with its own alpha
  // 0xA4. Greys instead get alpha 0xFF.
  EXPECT_EQ(map.PixelColour(1, 0, 0), 0xA4A1A2A3u);
  EXPECT_EQ(map.PixelColour(0, 1, 0), 0xFF010203u);
  EXPECT_EQ(map.PixelColour(2, 1, 1), 0xFF161616u);  // height 22 stays grey
}

TEST(BtmMapTest, WithoutPaletteLayerZeroIsOpaqueGrey) {
  const Bytes file = BtmFile(2, 1, 1, {0x80, 0x01});
  BtmMap map;
  ASSERT_EQ(map.Parse(file.data(), file.size()), LayerStatus::kOk);
  EXPECT_FALSE(map.HasPalette());
  EXPECT_EQ(map.PixelColour(0, 0, 0), 0xFF808080u);
  EXPECT_EQ(map.PixelColour(1, 0, 0), 0xFF010101u);
}

TEST(BtmMapTest, TotalSizeDecidesWhetherAPaletteFollows) {
  // totalSize at or below 56 + dataSize: no palette, whatever bytes follow the pixels.
  Bytes file = BtmFile(2, 1, 1, {2, 0});
  const Bytes trailer = PaletteBlock(kThreeColours);
  file.insert(file.end(), trailer.begin(), trailer.end());
  // With 2 data bytes the limit is 56 + 2 = 58, so 57 and 58 test both sides of an off-by-one. The
  // first pixel then shows its raw value 2 as grey although a valid palette follows it.
  for (uint32_t totalSize : {0u, 57u, 58u}) {
    StoreU32(&file[24], totalSize);
    BtmMap map;
    ASSERT_EQ(map.Parse(file.data(), file.size()), LayerStatus::kOk) << totalSize;
    EXPECT_FALSE(map.HasPalette()) << totalSize;
    EXPECT_EQ(map.PixelColour(0, 0, 0), 0xFF020202u) << totalSize;
  }
  // 59 is one past the limit and far less than the palette needs, yet the whole palette is read.
  // The field acts as a switch here, while the palette's place comes from dataSize and its length
  // from its own header.
  StoreU32(&file[24], 59);
  BtmMap map;
  uint32_t consumed = 0;
  ASSERT_EQ(map.Parse(file.data(), file.size(), &consumed), LayerStatus::kOk);
  EXPECT_TRUE(map.HasPalette());
  EXPECT_EQ(consumed, file.size());
  EXPECT_EQ(map.PixelColour(0, 0, 0), 0xFF010203u);
}

TEST(BtmMapTest, BytesAfterThePaletteAndPastTheRasterAreIgnored) {
  // dataSize larger than width x height x layerCount: the extra bytes are not pixels.
  Bytes file = BtmFile(1, 1, 1, {2, 9, 9}, kThreeColours);
  // The raster is 1 byte but dataSize is 3, so the palette starts at 56 + 3 = 59, not at 57. The
  // byte added here lies after the palette and must not count as consumed.
  file.push_back(0x99);
  BtmMap map;
  uint32_t consumed = 0;
  ASSERT_EQ(map.Parse(file.data(), file.size(), &consumed), LayerStatus::kOk);
  EXPECT_EQ(consumed, file.size() - 1);
  EXPECT_EQ(map.PixelColour(0, 0, 0), 0xFF010203u);
}

TEST(BtmMapTest, IndexPastThePaletteGivesTheMissingColour) {
  const Bytes file = BtmFile(2, 1, 1, {1, 7}, {{1, 2, 3, 4}, {5, 6, 7, 8}});
  BtmMap map;
  ASSERT_EQ(map.Parse(file.data(), file.size()), LayerStatus::kOk);
  EXPECT_EQ(map.PixelColour(0, 0, 0), 0x08050607u);
  EXPECT_EQ(map.PixelColour(1, 0, 0), Palette::kMissingColour);
}

// Each coordinate needs its own check, since an offset test alone lets neighbours through: column
// 3 of row 0 gives byte 6, the value 2 of row 1, and layer 2 of pixel 0 gives byte 2, the next
// pixel's index. A position outside reads 0, which a grey layer shows as opaque black.
TEST(BtmMapTest, PositionsOutsideTheMapReadZero) {
  const Bytes file = BtmFile(3, 2, 2, kPixels3x2);
  BtmMap map;
  ASSERT_EQ(map.Parse(file.data(), file.size()), LayerStatus::kOk);
  EXPECT_TRUE(map.Holds(2, 1, 1));
  EXPECT_FALSE(map.Holds(3, 0, 0));  // would wrap into row 1
  EXPECT_FALSE(map.Holds(0, 2, 0));
  EXPECT_FALSE(map.Holds(0, 0, 2));
  EXPECT_EQ(map.Sample(3, 0, 0), 0);
  EXPECT_EQ(map.Sample(-1, 0, 0), 0);
  EXPECT_EQ(map.Sample(0, -1, 1), 0);
  EXPECT_EQ(map.Sample(0, 0, 2), 0);
  EXPECT_EQ(map.PixelColour(0, 5, 1), 0xFF000000u);
}

TEST(BtmMapTest, EmptyMapHoldsNothing) {
  BtmMap map;
  EXPECT_TRUE(map.IsEmpty());
  EXPECT_EQ(map.width(), 0u);
  EXPECT_EQ(map.Sample(0, 0, 0), 0);
}

TEST(BtmMapTest, MapZeroWideGivesAnEmptyImageOfItsHeight) {
  const Bytes file = BtmFile(0, 3, 2, {});
  BtmMap map;
  ASSERT_EQ(map.Parse(file.data(), file.size()), LayerStatus::kOk);
  // The map has two layers, so layer 2 is past the last one and still yields an empty image with
  // kOk.
  for (uint8_t layer = 0; layer < 3; ++layer) {
    TgaImage image;
    ASSERT_EQ(map.LayerImage(layer, image), LayerStatus::kOk);
    EXPECT_EQ(image.width(), 0u);
    EXPECT_EQ(image.height(), 3u);
  }
}

TEST(BtmMapTest, LayerImagePutsRowZeroOnTop) {
  const Bytes file = BtmFile(3, 2, 2, kPixels3x2, kThreeColours);
  BtmMap map;
  ASSERT_EQ(map.Parse(file.data(), file.size()), LayerStatus::kOk);
  TgaImage colour;
  ASSERT_EQ(map.LayerImage(0, colour), LayerStatus::kOk);
  // Storage row 0 (first in the file) is the map's last row.
  EXPECT_EQ(colour.pixels(), (std::vector<uint32_t>{0xFF010203, 0x44112233, 0xA4A1A2A3,  //
                                                     0x44112233, 0xA4A1A2A3, 0xFF010203}));
  // Heights 20, 21, 22 of map row 1 come first as 0x14, 0x15, 0x16, followed by row 0 as 0x0A to
  // 0x0C.
  TgaImage height;
  ASSERT_EQ(map.LayerImage(1, height), LayerStatus::kOk);
  EXPECT_EQ(height.pixels(), (std::vector<uint32_t>{0xFF141414, 0xFF151515, 0xFF161616,  //
                                                     0xFF0A0A0A, 0xFF0B0B0B, 0xFF0C0C0C}));
}

// Each case damages one of two valid files, so the expected status belongs to that damage. Header
// fields patched here: 24 totalSize, 36 width, 40 height, 44 layerCount, 48 dataSize. A dataSize
// of 0xFFFFFFF0 plus 56 would wrap to 40 in 32 bits and seem to fit the 68-byte file. A height of
// 3 needs 3 x 3 x 2 = 18 bytes where 12 exist. Three sides of 0xFFFFFFFF multiply to nearly 2^96,
// too much even for 64 bits.
std::vector<BadFileCase> BadFileCases() {
  const Bytes good = BtmFile(3, 2, 2, kPixels3x2, kThreeColours);
  const Bytes plain = BtmFile(3, 2, 2, kPixels3x2);
  Bytes paletteCut(good.begin(), good.end() - 1);
  Bytes paletteHeaderCut(plain);
  // 40 bytes follow the pixels, fewer than the 56 of a palette header.
  paletteHeaderCut.resize(plain.size() + 40, 0);
  // totalSize becomes 168, above 56 + 12 = 68, so Parse expects a palette and finds its header
  // incomplete.
  StoreU32(&paletteHeaderCut[24], static_cast<uint32_t>(plain.size() + 100));
  return {
      {"empty file", {}, LayerStatus::kShorterThanHeader},
      {"55 bytes", Bytes(good.begin(), good.begin() + 55), LayerStatus::kShorterThanHeader},
      {"dataSize past the end", WithU32(plain, 48, 13), LayerStatus::kPixelDataPastEnd},
      {"dataSize near 4 GiB", WithU32(plain, 48, 0xFFFFFFF0), LayerStatus::kPixelDataPastEnd},
      {"no layers", WithU32(plain, 44, 0), LayerStatus::kNoLayers},
      {"raster larger than data", WithU32(plain, 40, 3), LayerStatus::kPixelDataShort},
      {"huge sides, tiny data", WithU32(WithU32(plain, 36, 65535), 40, 65535), LayerStatus::kPixelDataShort},
      {"product overflows", WithU32(WithU32(WithU32(plain, 36, 0xFFFFFFFF), 40, 0xFFFFFFFF), 44, 0xFFFFFFFF),
       LayerStatus::kSizeOverflow},
      {"palette promised, none there", WithU32(plain, 24, 1000), LayerStatus::kPaletteMissing},
      {"palette header cut", paletteHeaderCut, LayerStatus::kPaletteMissing},
      {"last palette entry cut", paletteCut, LayerStatus::kPaletteEntriesPastEnd},
      {"entryCount huge", WithU32(good, 56 + 12 + 52, 0xFFFFFFFF), LayerStatus::kPaletteEntriesPastEnd},
  };
}

class BadMapTest : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(BadMapTest, IsRejectedAndLeavesTheMapEmpty) {
  const BadFileCase& c = GetParam();
  BtmMap map;
  // Starts at a value other than 0, so the last check proves that a failed Parse resets it.
  uint32_t consumed = 99;
  EXPECT_EQ(map.Parse(c.file.data(), c.file.size(), &consumed), c.expected) << c.what;
  EXPECT_TRUE(map.IsEmpty());
  EXPECT_EQ(map.width(), 0u);
  EXPECT_FALSE(map.HasPalette());
  EXPECT_EQ(consumed, 0u);
}

// googletest requires unique parameter names, so the case texts must stay distinct after CaseName.
INSTANTIATE_TEST_SUITE_P(Table, BadMapTest, ::testing::ValuesIn(BadFileCases()),
                         [](const auto& p) { return test::CaseName(p.param.what); });

class BtmTruncationTest : public ::testing::TestWithParam<NamedFile> {};

// Cuts the file at each length from 0 up, so each bounds check in Parse meets a file one byte too
// short. The full file must parse at the end, or a fixture that is broken anyway would pass the
// loop.
TEST_P(BtmTruncationTest, EveryShorterPrefixIsRejected) {
  const Bytes& file = GetParam().bytes;
  for (size_t length = 0; length < file.size(); ++length) {
    const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
    BtmMap map;
    EXPECT_NE(map.Parse(prefix.data(), prefix.size()), LayerStatus::kOk) << "length " << length;
    EXPECT_TRUE(map.IsEmpty());
  }
  BtmMap map;
  EXPECT_EQ(map.Parse(file.data(), file.size()), LayerStatus::kOk);
}

// A fixture added here must end exactly where its pixels or palette end. With spare bytes at the
// end, a shorter prefix would still parse and the test would fail.
INSTANTIATE_TEST_SUITE_P(Fixtures, BtmTruncationTest,
                         ::testing::Values(NamedFile{"TwoLayersPalette", BtmFile(3, 2, 2, kPixels3x2, kThreeColours)},
                                           NamedFile{"TwoLayersGrey", BtmFile(3, 2, 2, kPixels3x2)},
                                           NamedFile{"OneLayerPalette", BtmFile(2, 1, 1, {1, 7}, {{1, 2, 3, 4}, {5, 6, 7, 8}})},
                                           NamedFile{"ThreeLayersGrey", BtmFile(1, 2, 3, {1, 2, 3, 4, 5, 6})}),
                         [](const auto& p) { return test::CaseName(p.param.name); });

TEST(LayerStatusTest, EveryStatusHasItsOwnMessage) {
  std::vector<std::string> seen;
  // The loop relies on the enumerators being consecutive from kOk to kWriteFailed. A status added
  // after kWriteFailed is not covered until this bound moves.
  for (int s = static_cast<int>(LayerStatus::kOk); s <= static_cast<int>(LayerStatus::kWriteFailed); ++s) {
    const std::string message = LayerStatusMessage(static_cast<LayerStatus>(s));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), message), 0) << message;
    seen.push_back(message);
  }
}

}  // namespace
}  // namespace ql
