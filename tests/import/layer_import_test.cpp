// Importing images into layer maps and masks: unedited images give the original back byte
// for byte (a table over the kinds of file), edits arrive where they belong, colours a
// file cannot hold go to the nearest it can and are counted, masks are coded afresh only
// when their picture changed, and -r makes the reduced copies worked out by hand below.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "QL_data/layers/rbt_mask.h"
#include "QL_import/layer_import.h"
#include "common/byte_reader.h"
#include "tests/import/import_fixtures.h"
#include "tests/layers/layer_fixtures.h"

namespace ql {
namespace {

using test::BtmFile;
using test::CaseName;
using test::Decoded;
using test::MapPicture;
using test::MaskPicture;
using test::NamedFile;
using test::PaletteColour;
using test::Raster;
using test::RbtFile;
using test::TgaForm;
using test::WithU32;
using test::EditorForms;
using Bytes = std::vector<uint8_t>;

// Components stand in the order red, green, blue, alpha, while a picture word has alpha on top, so
// entry 0 reads back as 0x44112233 and entry 2 as 0xFF010203. The three colours differ, so a pixel
// in one of them points to a single index.
const std::vector<PaletteColour> kThreeColours = {{0x11, 0x22, 0x33, 0x44}, {0xA1, 0xA2, 0xA3, 0xA4}, {1, 2, 3, 0xFF}};

// A map's layer through both sides: ImportBtm with the images ql_data makes of `file`.
ImportStatus ImportMapPictures(const Bytes& file, const Raster& colour, const Raster& height, ImportResult& result,
                               bool rebuild = false) {
  // Both pictures go through a real TGA file and back before the import sees them. The height
  // image is handed over even for a map of one layer; tests that need it absent call ImportBtm
  // themselves with nullptr.
  const ql::Picture colourImage = Decoded(colour);
  const ql::Picture heightImage = Decoded(height);
  ImportOptions options;
  options.rebuildReducedCopies = rebuild;
  return ImportBtm(file.data(), file.size(), colourImage, &heightImage, options, result);
}

// A mask has one picture and takes no options, so the wrapper just decodes the image in the form
// ql_data writes and hands it on.
ImportStatus ImportMaskPicture(const Bytes& file, const Raster& picture, ImportResult& result) {
  const ql::Picture image = Decoded(picture);
  return ImportRbt(file.data(), file.size(), image, result);
}

// A tile map 8 wide: the 8 x 8 square and the rows of its reduced copies beneath; two
// layers, a 16-colour palette, every byte different from its neighbours.
Bytes TileMap() {
  // The sixteen colours are all different (red alone steps by 16), so an index can be found again
  // from its colour without help from the template.
  std::vector<PaletteColour> colours;
  for (uint8_t i = 0; i < 16; ++i) colours.push_back({uint8_t(i * 16), uint8_t(255 - i * 7), uint8_t(i * 5), 0xFF});
  Bytes pixels;
  // The 96 pixels are the 8 rows of the square and 4 rows beneath. Since 7 has no factor in common
  // with 16, the indices run 0, 7, 14, 5 and so on through all sixteen before repeating; 37 is
  // odd, so no two of the 96 height bytes are equal.
  for (uint32_t i = 0; i < 8 * 12; ++i) {
    pixels.push_back(static_cast<uint8_t>((i * 7) % 16));
    pixels.push_back(static_cast<uint8_t>(i * 37));
  }
  return BtmFile(8, 12, 2, pixels, colours);
}

std::vector<NamedFile> MapCases() {
  // The raster needs 2 x 1 bytes, so 0x99 and 0x98 belong to the pixel data but to no pixel. No
  // image shows them, nor the two bytes after the palette, so they can come back only from the
  // template.
  Bytes dataPastRaster = BtmFile(2, 1, 1, {1, 2, 0x99, 0x98}, kThreeColours);
  dataPastRaster.insert(dataPastRaster.end(), {0xDE, 0xAD});  // bytes after the palette block
  Bytes emptyPalette = BtmFile(2, 1, 1, {0, 3});
  // The block is appended by hand because this map is built without colours. The total size at
  // offset 24 then has to be raised to the new length, or the header would not count the block.
  const Bytes block = test::PaletteBlock({});
  emptyPalette.insert(emptyPalette.end(), block.begin(), block.end());
  emptyPalette = WithU32(emptyPalette, 24, static_cast<uint32_t>(emptyPalette.size()));
  // Several cases hold values the images alone cannot give back: the third layer's 7s, which of
  // the equal entries 0 and 2 a pixel used, and indices 7 and 200 in a palette of three. The
  // import has to take these from the template.
  return {
      {"grey one layer", BtmFile(3, 2, 1, {1, 2, 3, 0xFD, 0xFE, 0xFF})},
      {"grey two layers", BtmFile(3, 2, 2, {0, 10, 1, 11, 2, 12, 3, 20, 4, 21, 5, 22})},
      {"palette three layers",
       BtmFile(3, 2, 3, {0, 10, 7, 1, 11, 7, 2, 12, 7, 2, 20, 7, 0, 21, 7, 1, 22, 7}, kThreeColours)},
      {"palette colour shared by two entries",
       BtmFile(4, 1, 1, {0, 2, 1, 2}, {{1, 2, 3, 4}, {5, 6, 7, 8}, {1, 2, 3, 4}})},
      {"index beyond the palette", BtmFile(3, 1, 2, {0, 1, 7, 2, 200, 3}, kThreeColours)},
      {"tile map with reduced copies", TileMap()},
      {"zero wide", BtmFile(0, 3, 2, {})},
      {"data past the raster and trailing bytes", dataPastRaster},
      {"palette block without entries", emptyPalette},
  };
}

// Every kind of map with its images saved in every form an editor may use.
class MapRoundTripTest : public ::testing::TestWithParam<std::tuple<NamedFile, TgaForm>> {};

// Layer 0 supplies the colour image and layer 1 the height image, both saved in the same form.
// Comparing whole files also covers the header, further layers and trailing bytes, and a count of
// 0 means no colour had to be moved to a near one.
TEST_P(MapRoundTripTest, UneditedImagesGiveTheFileBack) {
  const Bytes& file = std::get<0>(GetParam()).bytes;
  const TgaForm& form = std::get<1>(GetParam());
  const ql::Picture colour = Decoded(MapPicture(file, 0), form);
  const ql::Picture height = Decoded(MapPicture(file, 1), form);
  ImportResult result;
  ASSERT_EQ(ImportBtm(file.data(), file.size(), colour, &height, ImportOptions(), result), ImportStatus::kOk);
  EXPECT_EQ(result.file, file);
  EXPECT_EQ(result.changedToFit, 0u);
}

// gtest wants test names unique within a suite and free of spaces, so the file and the form are
// joined first and CaseName gets the whole text, as in "zero wide as ..." plus the form.
std::string FormCaseName(const char* file, const TgaForm& form) {
  return CaseName((std::string(file) + " as " + form.what).c_str());
}

// Combine pairs each map with each form, in the tuple order the test and the naming function read:
// file first, form second. ValuesIn copies the vectors, so passing temporaries is fine.
INSTANTIATE_TEST_SUITE_P(Table, MapRoundTripTest, ::testing::Combine(::testing::ValuesIn(MapCases()), ::testing::ValuesIn(EditorForms())),
                         [](const auto& param) {
                           return FormCaseName(std::get<0>(param.param).name, std::get<1>(param.param));
                         });

// In a coded row, 0x80 + n - 1 is followed by n values, 0xC0 + n - 1 stands for n zeros, and 0x00
// ends the row with the rest zero. So 0x81 0x10 0x20 0x00 in a row of 4 is 0x10, 0x20, 0, 0. Row
// offsets count from byte 56 and include the offset table, so with three rows the first coded row
// is at 12.
std::vector<NamedFile> MaskCases() {
  // Rows 0 and 2 share one coded row.
  const Bytes shared = WithU32(RbtFile(4, {{0x81, 0x10, 0x20, 0x00}, {0x00}, {0xC3}}), 56 + 8, 12);
  Bytes trailing = RbtFile(3, {{0x80, 1, 0x00}, {0x82, 1, 2, 3}}, kThreeColours);
  trailing.insert(trailing.end(), {0xDE, 0xAD});
  // The longest run of either kind is 64: 0xBF brings 64 values and 0xFF 64 zeros. With the two
  // values after 0x81 the row comes to 64 + 64 + 2 = 130, the width used below.
  Bytes longRow = {0xBF};
  for (int i = 0; i < 64; ++i) longRow.push_back(static_cast<uint8_t>(i + 1));
  longRow.insert(longRow.end(), {0xFF, 0x81, 7, 8});
  // Rows that fill the width need no 0x00 at their end. The row not coded canonically spells two
  // zeros as 0xC0 0xC0 where one 0xC1 would do, so recoding it would change bytes though the
  // picture stays the same.
  return {
      {"grey", RbtFile(4, {{0x81, 0x10, 0x20, 0x00}, {0xC2, 0x80, 0x9C}})},
      {"palette", RbtFile(3, {{0x80, 2, 0x00}, {0xC0, 0x81, 1, 0}}, kThreeColours)},
      {"shared rows", shared},
      {"rows ending early", RbtFile(6, {{0x00}, {0x80, 5, 0x00}, {0xC1, 0x00}})},
      {"full rows", RbtFile(3, {{0x82, 1, 2, 3}, {0xC1, 0x80, 9}})},
      {"rows not coded canonically", RbtFile(4, {{0x83, 0, 5, 0, 7}, {0xC0, 0xC0, 0x80, 3, 0x05}})},
      {"runs of 64", RbtFile(130, {longRow, {0xFF, 0xFF, 0xC1}})},
      {"zero wide", RbtFile(0, {{}, {}})},
      {"palette block and trailing bytes", trailing},
  };
}

class MaskRoundTripTest : public ::testing::TestWithParam<std::tuple<NamedFile, TgaForm>> {};

// Equal bytes here mean the rows were not recoded, since shared, oddly coded and unreferenced row
// data would not survive that.
TEST_P(MaskRoundTripTest, UneditedImageGivesTheFileBack) {
  const Bytes& file = std::get<0>(GetParam()).bytes;
  const ql::Picture image = Decoded(MaskPicture(file), std::get<1>(GetParam()));
  ImportResult result;
  ASSERT_EQ(ImportRbt(file.data(), file.size(), image, result), ImportStatus::kOk);
  EXPECT_EQ(result.file, file);
  EXPECT_EQ(result.changedToFit, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, MaskRoundTripTest, ::testing::Combine(::testing::ValuesIn(MaskCases()), ::testing::ValuesIn(EditorForms())),
                         [](const auto& param) {
                           return FormCaseName(std::get<0>(param.param).name, std::get<1>(param.param));
                         });

// One pixel is edited in each layer, at different places, so a mix-up of layers or a flipped row
// order would show as a wrong byte.
TEST(LayerImportTest, EditedPixelsArriveAtTheirIndex) {
  const Bytes file = BtmFile(3, 2, 2, {0, 10, 1, 11, 2, 12, 2, 20, 0, 21, 1, 22}, kThreeColours);
  Raster colour = MapPicture(file, 0);
  Raster height = MapPicture(file, 1);
  colour.at(2, 1) = 0xFF010203;  // entry 2's colour where entry 1 was
  height.at(0, 1) = 0xFF777777;
  ImportResult result;
  ASSERT_EQ(ImportMapPictures(file, colour, height, result), ImportStatus::kOk);
  Bytes expected = file;
  // Pixels start at byte 56 with the layers of a pixel side by side, so layer l of (x, y) is at 56
  // + (y * width + x) * layers + l. The colour edit at (2, 1) lands on byte 66, the height edit at
  // (0, 1) on byte 63.
  expected[56 + (1 * 3 + 2) * 2] = 2;
  expected[56 + (1 * 3 + 0) * 2 + 1] = 0x77;
  EXPECT_EQ(result.file, expected);
  EXPECT_EQ(result.changedToFit, 0u);
}

struct ColourCase {
  const char* what;
  bool withAlpha;  // the picture saved with alpha (32-bit), or without (24-bit)
  bool palette;
  // What the pixel holds in the file before the import. It decides between entries of the same
  // colour: black stays 4 when the template has 4, but becomes 0 when the template has 1.
  uint8_t templateValue;
  uint32_t pixel;
  uint8_t expectedValue;
  // 1 when the pixel's colour could not be held exactly and the nearest was taken, otherwise 0.
  uint64_t expectedCount;
};

// Entries: 0 black, 1 grey 2, 2 a colour with alpha 0, 3 the same colour opaque, 4 black again.
const std::vector<PaletteColour> kMatchColours = {
    {0, 0, 0, 0xFF}, {2, 2, 2, 0xFF}, {0x10, 0x20, 0x30, 0}, {0x10, 0x20, 0x30, 0xFF}, {0, 0, 0, 0xFF}};

class ColourMatchTest : public ::testing::TestWithParam<ColourCase> {};

// The map is a single pixel of one layer, so its value is the byte at 56 and no height image is
// needed. Without a palette the value is a grey level.
TEST_P(ColourMatchTest, PixelBecomesTheExpectedValue) {
  const ColourCase& c = GetParam();
  const Bytes file = c.palette ? BtmFile(1, 1, 1, {c.templateValue}, kMatchColours) : BtmFile(1, 1, 1, {c.templateValue});
  ImportResult result;
  const TgaForm form = test::Form("", c.withAlpha ? TgaForm::Colours::kTrue32 : TgaForm::Colours::kTrue24);
  const ql::Picture image = Decoded(Raster{1, 1, {c.pixel}}, form);
  ASSERT_EQ(ImportBtm(file.data(), file.size(), image, nullptr, ImportOptions(), result), ImportStatus::kOk);
  EXPECT_EQ(result.file.at(56), c.expectedValue);
  EXPECT_EQ(result.changedToFit, c.expectedCount);
}

// In the tie, 0x01 lies one step from both 0 and 2, and index 0 wins although the template holds
// 3. For 0x10102030 alpha is 16 from entry 2 and 239 from entry 3. Grey takes (red + green + blue)
// / 3 to the nearest whole: 0x10, 0x20, 0x30 give 0x20; a sum of 2 gives 1, a sum of 1 gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ColourMatchTest,
    ::testing::Values(
        ColourCase{"exact colour", true, true, 0, 0xFF020202, 1, 0},
        ColourCase{"shared colour keeps the template's index", true, true, 4, 0xFF000000, 4, 0},
        ColourCase{"shared colour else the lowest index", true, true, 1, 0xFF000000, 0, 0},
        ColourCase{"tie goes to the lowest index", true, true, 3, 0xFF010101, 0, 1},
        ColourCase{"alpha counts towards transparent", true, true, 0, 0x10102030, 2, 1},
        ColourCase{"alpha counts towards opaque", true, true, 0, 0xF0102030, 3, 1},
        ColourCase{"grey level", true, false, 0, 0xFF5A5A5A, 0x5A, 0},
        ColourCase{"grey alpha is not looked at", true, false, 0, 0x005A5A5A, 0x5A, 0},
        ColourCase{"grey from a colour is the rounded mean", true, false, 0, 0xFF102030, 0x20, 1},
        ColourCase{"grey mean rounds up", true, false, 0, 0xFF000001 + 0x000100, 0x01, 1},
        ColourCase{"grey mean rounds down", true, false, 0, 0xFF000001, 0x00, 1},
        // Without alpha only red, green and blue tell entries apart: entries 2 and 3 are one
        // colour, and the nearest is measured without alpha.
        ColourCase{"no alpha shared colour keeps the template's entry", false, true, 2, 0x102030, 2, 0},
        ColourCase{"no alpha shared colour else the lowest", false, true, 1, 0x102030, 2, 0},
        ColourCase{"no alpha black keeps the template's entry 4", false, true, 4, 0x000000, 4, 0},
        ColourCase{"no alpha nearest on red green blue", false, true, 0, 0x102031, 2, 1},
        ColourCase{"no alpha grey level", false, false, 7, 0x5A5A5A, 0x5A, 0}),
    [](const auto& param) { return CaseName(param.param.what); });

TEST(LayerImportTest, OffColourPixelThatComesBackToItsValueIsCountedAndLeavesTheMaskAsItWas) {
  // Rows not coded canonically: a mask rewritten for nothing would come back recoded.
  const Bytes file = RbtFile(4, {{0x83, 0, 5, 0, 7}, {0xC0, 0xC0, 0x80, 3, 0x05}});
  Raster picture = MaskPicture(file);
  picture.at(1, 0) = 0x00060505;  // not grey; its nearest grey is the 5 already stored
  ImportResult result;
  ASSERT_EQ(ImportMaskPicture(file, picture, result), ImportStatus::kOk);
  EXPECT_EQ(result.file, file);
  // The mean (6 + 5 + 5) / 3 is 5.33 and becomes 5. The count follows the colour that did not fit,
  // not whether the stored value changed, so it is 1 although the file is the same.
  EXPECT_EQ(result.changedToFit, 1u);
}

TEST(LayerImportTest, EditedMaskIsCodedAfresh) {
  // The worked example of layer_import.cpp.
  const Bytes file = RbtFile(4, {{0x80, 0x7F, 0xC0, 0x81, 0x01, 0x02}, {0x00}});
  Raster picture = MaskPicture(file);
  picture.at(1, 1) = 0x00050505;
  ImportResult result;
  ASSERT_EQ(ImportMaskPicture(file, picture, result), ImportStatus::kOk);
  // The data is 8 bytes of row offsets, 6 of row 0 and 4 of the new row 1, 18 in all; the rows
  // therefore start at 8 and 14. Row 1 is now 0, 5, 0, 0: one zero, one value, then the end byte
  // for the rest.
  Bytes expected = test::HeaderBytes(56 + 18, 4, 2, 0xABCD, 18);
  expected.insert(expected.end(), {8, 0, 0, 0, 14, 0, 0, 0, 0x80, 0x7F, 0xC0, 0x81, 0x01, 0x02, 0xC0, 0x80, 0x05, 0x00});
  EXPECT_EQ(result.file, expected);
}

TEST(LayerImportTest, EditedMaskSharesEqualRowsAndKeepsItsPaletteBlock) {
  Bytes file = RbtFile(3, {{0x80, 1, 0x00}, {0x82, 1, 2, 0}, {0x00}}, kThreeColours);
  file.insert(file.end(), {0xDE, 0xAD});
  // What follows the coded rows: the palette block and the two extra bytes. Offset 48 holds the
  // size of the row data, which starts at 56.
  const uint32_t paletteAndMore = static_cast<uint32_t>(file.size()) - 56 - ByteReader::LoadU32(&file[48]);
  Raster picture = MaskPicture(file);
  for (uint32_t x = 0; x < 3; ++x) picture.at(x, 2) = picture.at(x, 0);  // row 2 as row 0
  // Entry 0 is nearest, its alpha, red, green and blue being 50, 35, 52 and 69 away. That is the
  // index already stored here, so it is the change to row 2 that makes the mask be coded afresh.
  picture.at(2, 1) = 0x12345678;                                         // off the palette
  ImportResult result;
  ASSERT_EQ(ImportMaskPicture(file, picture, result), ImportStatus::kOk);
  EXPECT_EQ(result.changedToFit, 1u);
  const Bytes& out = result.file;
  // Read from the result, because recoding changes the size of the row data and moves all that
  // follows it.
  const uint32_t dataSize = ByteReader::LoadU32(&out[48]);
  // The two bytes were appended after the header was written, so the total size did not include
  // them before and must not include them now.
  EXPECT_EQ(ByteReader::LoadU32(&out[24]), 56 + dataSize + paletteAndMore - 2);  // totalSize keeps its meaning
  EXPECT_EQ(out.size(), 56 + dataSize + paletteAndMore);
  EXPECT_EQ(Bytes(out.end() - paletteAndMore, out.end()), Bytes(file.end() - paletteAndMore, file.end()));
  // The offsets of rows 0, 1 and 2 are at 56, 60 and 64. Equal offsets mean both rows use the same
  // coded bytes.
  EXPECT_EQ(ByteReader::LoadU32(&out[56]), ByteReader::LoadU32(&out[64]));  // rows 0 and 2 share
  // Read back, the mask shows the picture with the off-palette pixel at its nearest entry.
  picture.at(2, 1) = 0x44112233;
  EXPECT_EQ(MaskPicture(out).pixels, picture.pixels);
}

TEST(LayerImportTest, ImagesOfTheWrongSizeOrADamagedFileAreRefused) {
  const Bytes map = BtmFile(3, 2, 2, {0, 10, 1, 11, 2, 12, 2, 20, 0, 21, 1, 22}, kThreeColours);
  const Raster colour = MapPicture(map, 0);
  const Raster height = MapPicture(map, 1);
  // Eight pixels for 4 x 2, so the raster is consistent in itself and only its width disagrees
  // with the map.
  const Raster wider{4, 2, std::vector<uint32_t>(8, 0xFF000000)};
  ImportResult result;
  EXPECT_EQ(ImportMapPictures(map, wider, height, result), ImportStatus::kColourImageSize);
  EXPECT_EQ(ImportMapPictures(map, colour, Raster{3, 1, std::vector<uint32_t>(3)}, result),
            ImportStatus::kHeightImageSize);
  const ql::Picture colourImage = Decoded(colour);
  // This map has two layers, so leaving out the height image is refused; a map of one layer
  // accepts nullptr.
  EXPECT_EQ(ImportBtm(map.data(), map.size(), colourImage, nullptr, ImportOptions(), result),
            ImportStatus::kHeightImageMissing);
  // Sixty bytes keep the 56-byte header and 4 of the 12 pixel bytes. The pictures still have the
  // right size, so the refusal comes from the file, and templateProblem says what was wrong with
  // it.
  const Bytes cut(map.begin(), map.begin() + 60);
  EXPECT_EQ(ImportMapPictures(cut, colour, height, result), ImportStatus::kTemplateDamaged);
  EXPECT_EQ(result.templateProblem, LayerStatus::kPixelDataPastEnd);
  EXPECT_TRUE(result.file.empty());

  const Bytes mask = RbtFile(4, {{0x81, 0x10, 0x20, 0x00}, {0xC2, 0x80, 0x9C}});
  EXPECT_EQ(ImportMaskPicture(mask, Raster{4, 3, std::vector<uint32_t>(12)}, result), ImportStatus::kColourImageSize);
  // Row 1 gives three zeros of four pixels and then the data stops, with neither a further run nor
  // an end byte.
  const Bytes runsOff = RbtFile(4, {{0x81, 0x10, 0x20, 0x00}, {0xC2}});
  EXPECT_EQ(ImportMaskPicture(runsOff, Raster{4, 2, std::vector<uint32_t>(8)}, result),
            ImportStatus::kTemplateDamaged);
  EXPECT_EQ(result.templateProblem, LayerStatus::kRowDataPastEnd);
}

// A grey map 4 wide and 6 high: the square, the copy reduced by 2 at rows 4..5 columns
// 0..1, the copy reduced by 4 at row 4 column 2; bytes outside them are kept.
TEST(ReducedCopiesTest, GreyCopiesAreRoundedMeansStepByStep) {
  // The values 4, 7 and 8 at the end of rows 4 and 5 lie outside both copies and have to come
  // through unchanged, while 1, 2, 5, 6 and 3 are replaced.
  const Bytes file = BtmFile(4, 6, 1,
                             {0, 4, 8, 12,  //
                              4, 8, 12, 16,  //
                              100, 100, 200, 200,  //
                              100, 101, 200, 202,  //
                              1, 2, 3, 4,  //
                              5, 6, 7, 8});
  ImportResult result;
  const Raster picture = MapPicture(file, 0);
  ASSERT_EQ(ImportMapPictures(file, picture, picture, result, true), ImportStatus::kOk);
  EXPECT_EQ(result.reducedCopiesRebuilt, 2u);
  const Bytes rows45(result.file.begin() + 56 + 16, result.file.end());
  // (0+4+4+8+2)/4 = 4, (8+12+12+16+2)/4 = 12, (100+100+100+101+2)/4 = 100,
  // (200+200+200+202+2)/4 = 201; then (4+12+100+201+2)/4 = 79.
  EXPECT_EQ(rows45, (Bytes{4, 12, 79, 4, 100, 201, 7, 8}));
  // Rebuilding writes beneath the square only: the header and the 16 pixels of the square stay as
  // they were.
  EXPECT_EQ(Bytes(result.file.begin(), result.file.begin() + 56 + 16), Bytes(file.begin(), file.begin() + 56 + 16));
}

// The mean is taken over colours, not indices: (0 + 255 + 0 + 255 + 2) / 4 = 128 = 0x80, which is
// exactly entry 2. Averaging the indices 0, 1, 0, 1 would give 1, white.
TEST(ReducedCopiesTest, PaletteCopyIsTheEntryNearestTheMeanColour) {
  // Square black, white / black, white: the mean 0xFF808080 is entry 2, not 3.
  const Bytes file = BtmFile(2, 3, 2, {0, 50, 1, 60, 0, 70, 1, 81, 1, 9, 0, 9},
                             {{0, 0, 0, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}, {0x80, 0x80, 0x80, 0xFF}, {0x70, 0x70, 0x70, 0xFF}});
  ImportResult result;
  ASSERT_EQ(ImportMapPictures(file, MapPicture(file, 0), MapPicture(file, 1), result, true), ImportStatus::kOk);
  // The square takes 2 x 2 pixels of two bytes, so the row beneath starts 8 bytes into the pixels.
  EXPECT_EQ(result.file[56 + 8], 2);   // colour of the copy reduced by 2
  EXPECT_EQ(result.file[56 + 9], 65);  // its height: (50+60+70+81+2)/4
  EXPECT_EQ(result.file[56 + 11], 9);  // outside every copy: kept
  EXPECT_EQ(result.changedToFit, 0u);
}

TEST(ReducedCopiesTest, WithoutTheOptionCopiesComeFromTheImage) {
  const Bytes file = TileMap();
  Raster colour = MapPicture(file, 0);
  colour.at(0, 0) = colour.at(1, 0);  // the square changes, the copies in the image do not
  ImportResult plain;
  ASSERT_EQ(ImportMapPictures(file, colour, MapPicture(file, 1), plain), ImportStatus::kOk);
  // The square takes 8 * 8 * 2 = 128 bytes; all after it must equal the template, since the images
  // still show the old copies.
  EXPECT_EQ(Bytes(plain.file.begin() + 56 + 8 * 8 * 2, plain.file.end()),
            Bytes(file.begin() + 56 + 8 * 8 * 2, file.end()));
  ImportResult rebuilt;
  ASSERT_EQ(ImportMapPictures(file, colour, MapPicture(file, 1), rebuilt, true), ImportStatus::kOk);
  EXPECT_EQ(rebuilt.reducedCopiesRebuilt, 3u);  // 4 x 4, 2 x 2, 1 x 1
  // The stored copies are not means of the square. The height at the top left of the 4 x 4 copy is
  // 64 in the file, but rebuilt it is (0 + 37 + 40 + 77 + 2) / 4 = 39.
  EXPECT_NE(rebuilt.file, plain.file);
}

TEST(ReducedCopiesTest, MapWithoutRoomForCopiesHasNone) {
  // A square of 4 needs two more rows for its 2 x 2 copy, and here there is one. The parentheses
  // matter: Bytes(20, 3) is twenty pixels of value 3, while braces would make two bytes.
  const Bytes file = BtmFile(4, 5, 1, Bytes(20, 3));
  const Raster picture = MapPicture(file, 0);
  const ql::Picture image = Decoded(picture);
  ImportOptions options;
  options.rebuildReducedCopies = true;
  ImportResult result;
  ASSERT_EQ(ImportBtm(file.data(), file.size(), image, nullptr, options, result), ImportStatus::kOk);
  // The mean of equal pixels is the same value, so the file would match even if copies were made;
  // this count is what shows that none were.
  EXPECT_EQ(result.reducedCopiesRebuilt, 0u);
  EXPECT_EQ(result.file, file);
}

}  // namespace
}  // namespace ql
