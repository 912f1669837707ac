// Masks: rows reached through the table, colours, row order in the image, and every way a mask's header can disagree with its bytes.
#include <gtest/gtest.h>

#include "QL_data/layers/rbt_mask.h"
#include "tests/layers/layer_fixtures.h"
#include "tests/layers/pillow_reader.h"
#include "tests/support/test_support.h"

namespace ql {
namespace {

using test::BadFileCase;
using test::CaseName;
using test::HeaderBytes;
using test::NamedFile;
using test::PaletteColour;
using test::RbtFile;
using test::WithU32;
using Bytes = std::vector<uint8_t>;

// The total of 0x4C is the 56-byte header plus 20 bytes of data, and table entries count from the
// start of that data, so 8 is the first byte after the two entries. 0x80 copies one byte, 0xC0
// skips one and 0x81 copies two, which fills the four pixels without an end byte. The six zeros
// after that are not reached.
TEST(RbtMaskTest, WorkedExampleWithSharedRows) {
  // 4 x 2, no palette, both table entries 8: both rows decode the same bytes.
  Bytes file = HeaderBytes(0x4C, 4, 2, 0, 20);
  const Bytes rest = {8, 0, 0, 0, 8, 0, 0, 0, 0x80, 0x7F, 0xC0, 0x81, 0x01, 0x02, 0, 0, 0, 0, 0, 0};
  file.insert(file.end(), rest.begin(), rest.end());
  RbtMask mask;
  ASSERT_EQ(mask.Parse(file.data(), file.size()), LayerStatus::kOk);
  EXPECT_FALSE(mask.HasPalette());
  Bytes raster;
  ASSERT_EQ(mask.Decode(raster), LayerStatus::kOk);
  EXPECT_EQ(raster, (Bytes{0x7F, 0, 1, 2, 0x7F, 0, 1, 2}));
}

// The table sends row 0 to offset 11 and row 1 to offset 8, the reverse of their order in the
// data. A decoder that simply read on from row to row would give B1 B2 first.
TEST(RbtMaskTest, RowsAreReachedThroughTheTableInAnyOrder) {
  // Coded data stored in the order row 1, row 0.
  Bytes file = HeaderBytes(56 + 8 + 6, 2, 2, 0, 8 + 6);
  const Bytes rest = {11, 0, 0, 0, 8, 0, 0, 0, 0x81, 0xB1, 0xB2, 0x81, 0xA1, 0xA2};
  file.insert(file.end(), rest.begin(), rest.end());
  RbtMask mask;
  ASSERT_EQ(mask.Parse(file.data(), file.size()), LayerStatus::kOk);
  Bytes raster;
  ASSERT_EQ(mask.Decode(raster), LayerStatus::kOk);
  EXPECT_EQ(raster, (Bytes{0xA1, 0xA2, 0xB1, 0xB2}));
}

// Row 0 copies three bytes, skips two and ends, so pixels 3 to 7 stay zero. The size is 18 + 4 x 8
// x 2 = 82 bytes.
TEST(RbtMaskTest, GreyPixelsHaveAlphaZeroAndLastRowIsStoredFirst) {
  test::ScratchDir dir;
  const Bytes file = RbtFile(8, {{0x82, 0x10, 0x20, 0x30, 0xC1, 0x00}, {0x80, 0x9C, 0x00}});
  RbtMask mask;
  ASSERT_EQ(mask.Parse(file.data(), file.size()), LayerStatus::kOk);
  platform::OsStatus writeStatus;
  TgaStreamWriter writer;
  ASSERT_EQ(mask.WriteTga(dir / "m.tga", writer, writeStatus), LayerStatus::kOk);
  const Bytes image = test::ReadFileBytes(dir / "m.tga");
  ASSERT_EQ(image.size(), 18u + 4 * 8 * 2);
  // Bytes 12 to 17 of a TGA header are the width and height, low byte first, then the bits per
  // pixel and the descriptor. A descriptor of 0 puts the origin at the bottom left, which is why
  // the last mask row has to come first.
  EXPECT_EQ(Bytes(image.begin() + 12, image.begin() + 18), (Bytes{8, 0, 2, 0, 32, 0}));
  Bytes expected = {0x9C, 0x9C, 0x9C, 0};  // mask row 1 first
  expected.resize(4 * 8, 0);
  expected.insert(expected.end(), {0x10, 0x10, 0x10, 0, 0x20, 0x20, 0x20, 0, 0x30, 0x30, 0x30, 0});
  expected.resize(4 * 16, 0);
  EXPECT_EQ(Bytes(image.begin() + 18, image.end()), expected);
}

// Three kinds of pixel meet here: a written index takes its entry, a skipped or unreached pixel
// takes entry 0, and index 9 in a palette of three takes kMissingColour. Entry 1 has alpha 0 and
// must keep its colour, giving 0x00A1A2A3.
TEST(RbtMaskTest, PaletteColoursAndUnwrittenBytesTakeEntryZero) {
  test::ScratchDir dir;
  const std::vector<PaletteColour> colours = {{0x11, 0x22, 0x33, 0x44}, {0xA1, 0xA2, 0xA3, 0x00}, {1, 2, 3, 0xFF}};
  // Row 0: index 2, a skipped byte, index 1. Row 1: index 9 (no such entry), then the end.
  const Bytes file = RbtFile(3, {{0x80, 2, 0xC0, 0x80, 1}, {0x80, 9, 0x00}}, colours);
  RbtMask mask;
  ASSERT_EQ(mask.Parse(file.data(), file.size()), LayerStatus::kOk);
  EXPECT_TRUE(mask.HasPalette());
  platform::OsStatus writeStatus;
  TgaStreamWriter writer;
  ASSERT_EQ(mask.WriteTga(dir / "p.tga", writer, writeStatus), LayerStatus::kOk);
  const test::ReadBackImage shown = test::ReadWithPillow(dir / "p.tga");
  ASSERT_EQ(shown.error, "");
  EXPECT_EQ(shown.width, 3u);
  EXPECT_EQ(shown.height, 2u);
  EXPECT_EQ(shown.mode, "RGBA");
  EXPECT_EQ(shown.pixels, (std::vector<uint32_t>{0xFF010203, 0x44112233, 0x00A1A2A3,  //
                                                  Palette::kMissingColour, 0x44112233, 0x44112233}));
}

// Parse accepts the file because the row codes are read later, so the error comes up while the
// image is being written. The earlier file of that name must keep its contents, and no temporary
// file may stay beside it.
TEST(RbtMaskTest, RowThatFailsLeavesNoImage) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "bad.tga", "earlier");
  // Row 0 is fine, row 1's literal run lacks its bytes; row 1 is written first.
  const Bytes file = RbtFile(2, {{0x81, 1, 2}, {0x81, 1}});
  RbtMask mask;
  ASSERT_EQ(mask.Parse(file.data(), file.size()), LayerStatus::kOk);
  platform::OsStatus writeStatus;
  TgaStreamWriter writer;
  EXPECT_EQ(mask.WriteTga(dir / "bad.tga", writer, writeStatus), LayerStatus::kRowDataPastEnd);
  EXPECT_EQ(test::ListNames(dir.path()), std::vector<std::string>{"bad.tga"});
  EXPECT_EQ(test::ReadFileBytes(dir / "bad.tga"), test::ToBytes("earlier"));
}

// An empty image is valid: width 0 and height 2 go into the header as they are, and no pixel bytes
// follow its 18.
TEST(RbtMaskTest, MaskZeroWideWritesTheHeaderAlone) {
  test::ScratchDir dir;
  const Bytes file = RbtFile(0, {{}, {}});
  RbtMask mask;
  ASSERT_EQ(mask.Parse(file.data(), file.size()), LayerStatus::kOk);
  platform::OsStatus writeStatus;
  TgaStreamWriter writer;
  ASSERT_EQ(mask.WriteTga(dir / "z.tga", writer, writeStatus), LayerStatus::kOk);
  const Bytes image = test::ReadFileBytes(dir / "z.tga");
  ASSERT_EQ(image.size(), 18u);
  EXPECT_EQ(Bytes(image.begin() + 12, image.begin() + 16), (Bytes{0, 0, 2, 0}));
}

// The directories in the path do not exist. The status says that writing failed, and the system's
// reason comes back separately through writeStatus, which must hold a message.
TEST(RbtMaskTest, UnwritableImageIsReported) {
  test::ScratchDir dir;
  const Bytes file = RbtFile(1, {{0x80, 1}});
  RbtMask mask;
  ASSERT_EQ(mask.Parse(file.data(), file.size()), LayerStatus::kOk);
  platform::OsStatus writeStatus;
  TgaStreamWriter writer;
  EXPECT_EQ(mask.WriteTga(dir / "no/such/dir.tga", writer, writeStatus), LayerStatus::kWriteFailed);
  EXPECT_FALSE(writeStatus);
  EXPECT_NE(writeStatus.message, "");
}

// Both files are valid until one field or the length is changed. WithU32 sets the 32-bit value at
// a byte offset: 24 is the total size, 36 the width, 40 the height, 48 the data size, and 56 and
// 60 the two table entries. Most values miss by little: with 14 bytes of data, 15 is one too many,
// and a height of 4 needs a 16-byte table. The offset 0xFFFFFFFF would wrap to 55 if 56 were added
// in 32 bits, and must still be refused.
std::vector<BadFileCase> BadFileCases() {
  const Bytes plain = RbtFile(4, {{0x83, 1, 2, 3, 4}, {0x00}});  // dataSize 8 + 6
  const Bytes coloured = RbtFile(4, {{0x83, 1, 2, 3, 4}, {0x00}}, {{1, 2, 3, 4}});
  return {
      {"empty file", {}, LayerStatus::kShorterThanHeader},
      {"header cut", Bytes(plain.begin(), plain.begin() + 50), LayerStatus::kShorterThanHeader},
      {"dataSize past the end", WithU32(plain, 48, 15), LayerStatus::kPixelDataPastEnd},
      {"totalSize below data", WithU32(plain, 24, 56 + 13), LayerStatus::kTotalSizeBelowData},
      {"too wide", WithU32(plain, 36, 65536), LayerStatus::kTooLargeForImage},
      {"too tall", WithU32(plain, 40, 65536), LayerStatus::kTooLargeForImage},
      {"table past the data", WithU32(plain, 40, 4), LayerStatus::kRowTablePastEnd},
      {"row starts past the data", WithU32(plain, 60, 15), LayerStatus::kRowOffsetPastEnd},
      {"row offset huge", WithU32(plain, 56, 0xFFFFFFFF), LayerStatus::kRowOffsetPastEnd},
      {"palette promised, none there", WithU32(plain, 24, 56 + 14 + 56), LayerStatus::kPaletteMissing},
      {"palette entry cut", Bytes(coloured.begin(), coloured.end() - 1), LayerStatus::kPaletteEntriesPastEnd},
  };
}

class BadMaskTest : public ::testing::TestWithParam<BadFileCase> {};

// A refused file must leave the mask empty, so width and height are 0 and not the values read from
// the bad header.
TEST_P(BadMaskTest, IsRejected) {
  const BadFileCase& c = GetParam();
  RbtMask mask;
  EXPECT_EQ(mask.Parse(c.file.data(), c.file.size()), c.expected) << c.what;
  EXPECT_EQ(mask.width(), 0u);
  EXPECT_EQ(mask.height(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, BadMaskTest, ::testing::ValuesIn(BadFileCases()),
                         [](const auto& p) { return CaseName(p.param.what); });

// Parse checks where rows start and not what they hold, so the fault shows in Decode. Row 0 is
// good, yet the raster must come back empty and not half filled.
TEST(RbtMaskTest, RowRunningOffTheDataIsRejectedWhenDecoded) {
  // The last row starts at the data's last byte, a literal run whose byte is not there.
  const Bytes file = RbtFile(3, {{0x80, 7, 0x00}, {0x80}});
  RbtMask mask;
  ASSERT_EQ(mask.Parse(file.data(), file.size()), LayerStatus::kOk);
  Bytes raster;
  EXPECT_EQ(mask.Decode(raster), LayerStatus::kRowDataPastEnd);
  EXPECT_TRUE(raster.empty());
}

// After two of four pixels the next byte in the file is 9, from the palette. It exists, so a check
// against the file's length would let it through; the limit has to be the end of the row data.
TEST(RbtMaskTest, RowCodeMayNotReadIntoThePalette) {
  // Row 0 ends without an end byte right where the palette block begins.
  const Bytes file = RbtFile(4, {{0x81, 1, 2}}, {{9, 9, 9, 9}});
  RbtMask mask;
  ASSERT_EQ(mask.Parse(file.data(), file.size()), LayerStatus::kOk);
  Bytes raster;
  EXPECT_EQ(mask.Decode(raster), LayerStatus::kRowDataPastEnd);
}

class RbtTruncationTest : public ::testing::TestWithParam<NamedFile> {};

// Tries each length from 0 up to one byte short. A prefix may be refused by Parse or by Decode,
// and Decode is called only after Parse succeeds. The whole file is then read without error, which
// shows that the missing bytes were the cause.
TEST_P(RbtTruncationTest, EveryShorterPrefixIsRejected) {
  const Bytes& file = GetParam().bytes;
  for (size_t length = 0; length < file.size(); ++length) {
    const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
    RbtMask mask;
    const LayerStatus parsed = mask.Parse(prefix.data(), prefix.size());
    Bytes raster;
    const LayerStatus decoded = parsed == LayerStatus::kOk ? mask.Decode(raster) : parsed;
    EXPECT_NE(decoded, LayerStatus::kOk) << "length " << length;
  }
  RbtMask mask;
  ASSERT_EQ(mask.Parse(file.data(), file.size()), LayerStatus::kOk);
  Bytes raster;
  EXPECT_EQ(mask.Decode(raster), LayerStatus::kOk);
}

// The third file has no end bytes at all: each row is exactly two pixels, written by one run of
// two, skipped by 0xC1, or written by two runs of one.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, RbtTruncationTest,
    ::testing::Values(NamedFile{"Grey", RbtFile(8, {{0x82, 0x10, 0x20, 0x30, 0xC1, 0x00}, {0x80, 0x9C, 0x00}})},
                      NamedFile{"Palette", RbtFile(3, {{0x80, 2, 0xC0, 0x80, 1}, {0x80, 9, 0x00}},
                                                   {{0x11, 0x22, 0x33, 0x44}, {1, 2, 3, 4}})},
                      NamedFile{"FullRowsNoEndByte", RbtFile(2, {{0x81, 1, 2}, {0xC1}, {0x80, 3, 0x80, 4}})}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace ql
