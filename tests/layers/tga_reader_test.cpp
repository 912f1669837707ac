// The TGA reader: a picture in every form editors save reads back as the form keeps it, in
// both row orders; hand-made files from the format's description decode as described; the
// damaged and foreign forms are refused, each with its own status; every cut-short image
// is refused cleanly, and a header cannot ask for memory its data cannot fill.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "QL_data/layers/tga_image.h"
#include "QL_data/layers/tga_reader.h"
#include "tests/layers/layer_fixtures.h"
#include "tests/layers/tga_forms.h"

namespace ql {
namespace {

using Bytes = std::vector<uint8_t>;
using test::TgaForm;

// A 5 x 3 picture, top row first: distinct channels, alpha that varies, and runs of equal
// pixels of several lengths so that RLE forms use run and raw packets, both at row ends.
const std::vector<uint32_t> kColourPicture = {
    0x01020304, 0x01020304, 0x11121314, 0x21222324, 0x21222324,  //
    0x31323334, 0x41424344, 0xFF515253, 0xFF515253, 0xFF515253,  //
    0x80FF0000, 0x8000FF00, 0x800000FF, 0x80FF0000, 0x8000FF00};
// Red, green and blue are equal in each pixel and alpha is 0xFF, so storing one byte per pixel
// loses nothing. In RLE forms the first row becomes a run of 2 and a raw packet of 3, the second a
// raw packet of 2 and a run of 3, and the third a single run of 5.
const std::vector<uint32_t> kGreyPicture = {
    0xFF000000, 0xFF000000, 0xFF7F7F7F, 0xFF808080, 0xFFFFFFFF,  //
    0xFF010101, 0xFF020202, 0xFF030303, 0xFF030303, 0xFF030303,  //
    0xFFFEFEFE, 0xFFFEFEFE, 0xFFFEFEFE, 0xFFFEFEFE, 0xFFFEFEFE};

// EncodeTga needs a picture the form can hold. Grey forms keep just the blue byte, so they get the
// grey picture. The colour picture has 9 distinct colours, which fit a colour map of 256 entries
// even when its first index is 3.
const std::vector<uint32_t>& PictureFor(const TgaForm& form) {
  return form.colours == TgaForm::Colours::kGrey8 ? kGreyPicture : kColourPicture;
}

// Flattens the picture row by row through Row, top row first, so it can be compared with the
// vectors that EncodeTga takes.
std::vector<uint32_t> Pixels(const Picture& picture) {
  std::vector<uint32_t> pixels;
  for (uint32_t y = 0; y < picture.height(); ++y) {
    pixels.insert(pixels.end(), picture.Row(y), picture.Row(y) + picture.width());
  }
  return pixels;
}

class TgaFormTest : public ::testing::TestWithParam<TgaForm> {};

// A round trip: the encoder in tga_forms.h writes the picture and the reader must give it back.
// ReadTgaSize runs on the same bytes first, so the size taken from the header and the size of the
// decoded picture are both checked.
TEST_P(TgaFormTest, ReadsThePictureTopRowFirstAsTheFormKeepsIt) {
  const TgaForm& form = GetParam();
  const Bytes file = test::EncodeTga(PictureFor(form), 5, 3, form);
  uint32_t width = 0, height = 0;
  ASSERT_EQ(ReadTgaSize(file.data(), file.size(), width, height), TgaReadStatus::kOk);
  EXPECT_EQ(width, 5u);
  EXPECT_EQ(height, 3u);
  Picture picture;
  ASSERT_EQ(DecodeTga(file.data(), file.size(), picture), TgaReadStatus::kOk);
  EXPECT_EQ(picture.width(), 5u);
  EXPECT_EQ(picture.height(), 3u);
  EXPECT_EQ(picture.hasAlpha(), test::HasAlpha(form));
  // Forms without alpha cannot return the original alpha, so the expected pixels go through
  // AsKept: 0x01020304 stored in 24 bits comes back as 0xFF020304.
  EXPECT_EQ(Pixels(picture), test::AsKept(PictureFor(form), form));
}

// Tries every proper prefix of the file, from no bytes up to one byte short. An uncompressed
// 32-bit file without an ID has 18 + 15 x 4 = 78 bytes and so gives 78 prefixes. The status
// depends on where the cut falls, so any status but kOk will do.
TEST_P(TgaFormTest, EveryCutShortImageIsRefusedAndLeavesThePictureEmpty) {
  const TgaForm& form = GetParam();
  Bytes file = test::EncodeTga(PictureFor(form), 5, 3, form);
  // The extension area takes 495 bytes and the footer 26. With them removed the file ends at its
  // last pixel byte; otherwise a cut inside them would leave the pixels whole and the image would
  // rightly decode.
  if (form.footer) file.resize(file.size() - 495 - 26);  // the footer may go
  Picture picture;
  for (size_t length = 0; length < file.size(); ++length) {
    ASSERT_NE(DecodeTga(file.data(), length, picture), TgaReadStatus::kOk) << length;
    EXPECT_EQ(picture.width(), 0u);
    EXPECT_EQ(picture.height(), 0u);
  }
  // The uncut bytes must decode, which shows that the refusals above came from the cut and not
  // from the file itself.
  EXPECT_EQ(DecodeTga(file.data(), file.size(), picture), TgaReadStatus::kOk);
}

INSTANTIATE_TEST_SUITE_P(Table, TgaFormTest, ::testing::ValuesIn(test::EditorForms()),
                         [](const auto& param) { return test::CaseName(param.param.what); });

// A picture reused for a second image keeps nothing of the first.
TEST(TgaReaderTest, APictureReusedHoldsOnlyTheNewImage) {
  // The first image is larger and has alpha, the second is 1 x 2 grey, so a size, alpha flag or
  // pixel left over from the first would show in the checks.
  Picture picture;
  const TgaForm big = test::Form("", TgaForm::Colours::kTrue32, true);
  const Bytes first = test::EncodeTga(kColourPicture, 5, 3, big);
  ASSERT_EQ(DecodeTga(first.data(), first.size(), picture), TgaReadStatus::kOk);
  const TgaForm grey = test::Form("", TgaForm::Colours::kGrey8);
  const Bytes second = test::EncodeTga({0xFF121212, 0xFF343434}, 1, 2, grey);
  ASSERT_EQ(DecodeTga(second.data(), second.size(), picture), TgaReadStatus::kOk);
  EXPECT_FALSE(picture.hasAlpha());
  EXPECT_EQ(Pixels(picture), (std::vector<uint32_t>{0xFF121212, 0xFF343434}));
}

// Builds the 18 header bytes with an ID length and an origin of zero; the defaults declare no
// colour map. Tests can declare sizes, depths and map fields that do not match the data they
// append, which EncodeTga would not produce.
Bytes Header(uint8_t type, uint16_t width, uint16_t height, uint8_t depth, uint8_t descriptor, uint8_t mapType = 0,
             uint16_t mapFirst = 0, uint16_t mapLength = 0, uint8_t mapBits = 0) {
  // Sixteen-bit fields go low byte first, so a width of 300 becomes 2C 01. The casts are needed
  // because a shift yields an int, which a braced list of bytes does not accept.
  return {0,
          mapType,
          type,
          static_cast<uint8_t>(mapFirst),
          static_cast<uint8_t>(mapFirst >> 8),
          static_cast<uint8_t>(mapLength),
          static_cast<uint8_t>(mapLength >> 8),
          mapBits,
          0,
          0,
          0,
          0,
          static_cast<uint8_t>(width),
          static_cast<uint8_t>(width >> 8),
          static_cast<uint8_t>(height),
          static_cast<uint8_t>(height >> 8),
          depth,
          descriptor};
}

// Takes the first part by value, so the caller's bytes stay as they were and shared constants such
// as kMap2 can be joined repeatedly.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct GoldenCase {
  const char* what;
  Bytes file;
  bool hasAlpha;
  std::vector<uint32_t> expected;  // top row first
};

class TgaGoldenTest : public ::testing::TestWithParam<GoldenCase> {};

// The bytes here are written by hand, so a misreading of the format shared by EncodeTga and the
// reader would still be caught.
TEST_P(TgaGoldenTest, DecodesAsTheFormatDescribes) {
  const GoldenCase& c = GetParam();
  Picture picture;
  ASSERT_EQ(DecodeTga(c.file.data(), c.file.size(), picture), TgaReadStatus::kOk);
  EXPECT_EQ(picture.hasAlpha(), c.hasAlpha);
  EXPECT_EQ(Pixels(picture), c.expected);
}

// A packet byte of 0x80 or more is a run of its low seven bits plus one: 0x82 repeats one pixel 3
// times, while 0x02 is followed by 3 raw pixels. In the mapped case descriptor 0x28 is top-down
// (0x20) with 8 alpha bits, and index 3 means the second entry, 3 - 2 = 1. In the grey case the
// map is one 16-bit entry, the two EE bytes, which must be stepped over to reach the first packet.
INSTANTIATE_TEST_SUITE_P(
    Table, TgaGoldenTest,
    ::testing::Values(
        // 3 x 2 bottom-up: row 1 first: a run of three pixels 10 20 30; then row 0, raw.
        GoldenCase{"RLE 24 bit run then raw",
                   Concat(Header(10, 3, 2, 24, 0), {0x82, 0x10, 0x20, 0x30, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
                   false,
                   {0xFF030201, 0xFF060504, 0xFF090807, 0xFF302010, 0xFF302010, 0xFF302010}},
        // Map entries 2 and 3 (first entry 2), 32 bits each; indices 3, 2, 3, 3 top-down.
        GoldenCase{"colour mapped 32 bit from entry 2",
                   Concat(Header(1, 2, 2, 8, 0x28, 1, 2, 2, 32), {0x11, 0x22, 0x33, 0x44, 0xA1, 0xA2, 0xA3, 0xA4, 3, 2, 3, 3}),
                   true,
                   {0xA4A3A2A1, 0x44332211, 0xA4A3A2A1, 0xA4A3A2A1}},
        // A colour map on a grey image is skipped.
        GoldenCase{"RLE grey with an unused colour map",
                   Concat(Header(11, 4, 1, 8, 0x20, 1, 0, 1, 16), {0xEE, 0xEE, 0x81, 0x40, 0x01, 0x00, 0xFF}),
                   false,
                   {0xFF404040, 0xFF404040, 0xFF000000, 0xFFFFFFFF}}),
    [](const auto& param) { return test::CaseName(param.param.what); });

// With a side of zero the header alone is a complete image. The RLE type is tried too, since its
// decoder must not ask for a packet when there are no pixels to fill.
TEST(TgaReaderTest, EmptyImagesAreRead) {
  for (const auto& size : {std::pair<uint16_t, uint16_t>{0, 3}, {5, 0}, {0, 0}}) {
    for (const uint8_t type : {uint8_t{2}, uint8_t{10}}) {
      const Bytes header = Header(type, size.first, size.second, 32, 8);
      Picture picture;
      ASSERT_EQ(DecodeTga(header.data(), header.size(), picture), TgaReadStatus::kOk);
      EXPECT_EQ(picture.width(), size.first);
      EXPECT_EQ(picture.height(), size.second);
    }
  }
}

// 65535 x 65535 pixels would need 16 GiB: data this short cannot fill them, so nothing is
// asked for.
TEST(TgaReaderTest, AHugeHeaderOverLittleDataIsRefusedBeforeAnyMemoryIsTaken) {
  // RLE types need their own bound, as a few bytes can stand for many pixels. A packet gives at
  // most 128 pixels, so 64 bytes hold at most 32 grey packets, 4096 pixels, against more than four
  // thousand million declared.
  for (const uint8_t type : {uint8_t{2}, uint8_t{10}, uint8_t{11}}) {
    const Bytes file = Concat(Header(type, 0xFFFF, 0xFFFF, type == 11 ? uint8_t{8} : uint8_t{32}, 0), Bytes(64, 0xFF));
    Picture picture;
    EXPECT_EQ(DecodeTga(file.data(), file.size(), picture), TgaReadStatus::kPixelDataShort);
  }
}

struct BadCase {
  const char* what;
  Bytes file;
  TgaReadStatus expected;
};

class TgaReaderBadTest : public ::testing::TestWithParam<BadCase> {};

// Besides the exact status, a refused file must leave the picture with both sides zero, so a
// caller that uses it anyway finds no pixels.
TEST_P(TgaReaderBadTest, IsRefused) {
  const BadCase& c = GetParam();
  Picture picture;
  EXPECT_EQ(DecodeTga(c.file.data(), c.file.size(), picture), c.expected);
  EXPECT_EQ(picture.width(), 0u);
  EXPECT_EQ(picture.height(), 0u);
  uint32_t width = 0, height = 0;
  // When ReadTgaSize refuses the file too, it must give the same status as DecodeTga, so both
  // functions report one reason for one file.
  const TgaReadStatus header = ReadTgaSize(c.file.data(), c.file.size(), width, height);
  // Faults of the header show before decoding; faults of the pixels only while decoding.
  if (header != TgaReadStatus::kOk) {
    EXPECT_EQ(header, c.expected);
  }
}

// Stored blue first, these bytes are the pixel word 0x04030201.
const Bytes kPixel32 = {1, 2, 3, 4};
const Bytes kMap2 = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};  // two 24-bit entries

// With first entry 5 and two entries, the valid indices are 5 and 6, so 4 and 7 fall just outside;
// the pixel before each is valid. Descriptor 0x18 adds the right-to-left bit 0x10 to 8 alpha bits,
// and 0x48 the interleaving bit 0x40. The last two statuses differ by row: in a 2 x 2 image a
// packet of 3 in the first stored row gives kRunPastRow, while a run of 2 with one pixel left in
// the last row gives kRunPastImage.
INSTANTIATE_TEST_SUITE_P(
    Table, TgaReaderBadTest,
    ::testing::Values(
        BadCase{"no image data", Header(0, 1, 1, 32, 0), TgaReadStatus::kUnsupportedType},
        BadCase{"type 32", Concat(Header(32, 1, 1, 32, 0), kPixel32), TgaReadStatus::kUnsupportedType},
        BadCase{"colour map type 2", Concat(Header(2, 1, 1, 32, 0, 2), kPixel32), TgaReadStatus::kUnknownColourMapType},
        BadCase{"colour mapped without a map", Concat(Header(1, 1, 1, 8, 0), {0}), TgaReadStatus::kColourMapMissing},
        BadCase{"16 bit map entries", Concat(Header(9, 1, 1, 8, 0, 1, 0, 1, 16), {0, 0, 0x80, 0}),
                TgaReadStatus::kColourMapEntrySize},
        BadCase{"colour map past the end", Concat(Header(1, 1, 1, 8, 0, 1, 0, 3, 24), kMap2),
                TgaReadStatus::kColourMapPastEnd},
        BadCase{"16 bit true colour", Concat(Header(2, 1, 1, 16, 0), {0, 0}), TgaReadStatus::kUnsupportedDepth},
        BadCase{"16 bit grey", Concat(Header(3, 1, 1, 16, 8), {0, 0}), TgaReadStatus::kUnsupportedDepth},
        BadCase{"16 bit indices", Concat(Header(1, 1, 1, 16, 0, 1, 0, 2, 24), Concat(kMap2, {0, 0})),
                TgaReadStatus::kUnsupportedDepth},
        BadCase{"right to left", Concat(Header(2, 1, 1, 32, 0x18), kPixel32), TgaReadStatus::kUnsupportedOrder},
        BadCase{"interleaved", Concat(Header(2, 1, 1, 32, 0x48), kPixel32), TgaReadStatus::kUnsupportedOrder},
        BadCase{"attribute bits 1", Concat(Header(2, 1, 1, 32, 0x01), kPixel32), TgaReadStatus::kUnsupportedAlpha},
        BadCase{"alpha bits on 24 bit", Concat(Header(2, 1, 1, 24, 0x08), {1, 2, 3}), TgaReadStatus::kUnsupportedAlpha},
        BadCase{"alpha bits on a 24 bit map", Concat(Header(1, 1, 1, 8, 0x08, 1, 0, 2, 24), Concat(kMap2, {0})),
                TgaReadStatus::kUnsupportedAlpha},
        BadCase{"ID past the end", {200, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 32, 0, 1, 2, 3, 4},
                TgaReadStatus::kShorterThanHeader},
        BadCase{"taller than its pixels", Concat(Header(2, 1, 2, 32, 0), kPixel32), TgaReadStatus::kPixelDataShort},
        BadCase{"RLE data ends in the image", Concat(Header(10, 3, 1, 32, 0), {0x81, 1, 2, 3, 4}),
                TgaReadStatus::kPixelDataShort},
        BadCase{"index below the map's first entry", Concat(Header(1, 2, 1, 8, 0, 1, 5, 2, 24), Concat(kMap2, {5, 4})),
                TgaReadStatus::kIndexOutsideMap},
        BadCase{"index past the map's last entry", Concat(Header(1, 2, 1, 8, 0, 1, 5, 2, 24), Concat(kMap2, {6, 7})),
                TgaReadStatus::kIndexOutsideMap},
        BadCase{"RLE index outside the map", Concat(Header(9, 2, 1, 8, 0, 1, 0, 2, 24), Concat(kMap2, {0x81, 2})),
                TgaReadStatus::kIndexOutsideMap},
        // 2 x 2: a run of three in the first row stored would fill the next row too.
        BadCase{"RLE run past its row", Concat(Header(10, 2, 2, 32, 0), Concat({0x82}, Concat(kPixel32, {0x81, 1, 2, 3, 4}))),
                TgaReadStatus::kRunPastRow},
        BadCase{"RLE raw packet past its row", Concat(Header(11, 2, 2, 8, 0), {0x02, 1, 2, 3, 0x01, 4, 5}),
                TgaReadStatus::kRunPastRow},
        BadCase{"RLE run past the image", Concat(Header(11, 2, 2, 8, 0), {0x81, 1, 0x80, 2, 0x81, 3}),
                TgaReadStatus::kRunPastImage}),
    [](const auto& param) { return test::CaseName(param.param.what); });

}  // namespace
}  // namespace ql
