// The TGA writer: exact header and pixel bytes, row order, replacement of old files, and
// the images as an independent reader shows them.
#include <gtest/gtest.h>

#include <algorithm>

#include "QL_data/layers/tga_image.h"
#include "tests/layers/pillow_reader.h"
#include "tests/support/test_support.h"

namespace ql {
namespace {

using test::Bytes;
using test::ReadFileBytes;
using test::ScratchDir;

// The length is 18 header bytes plus 3 x 2 pixels of 4 bytes, 18 + 24 = 42, so a footer or row
// padding would show up here.
TEST(TgaImageTest, HeaderOfThreeByTwoImageAndFileLength) {
  TgaImage image;
  ASSERT_TRUE(image.Create(3, 2, 32));
  const Bytes file = image.Encode();
  const Bytes header(file.begin(), file.begin() + 18);
  // Type 2 is uncompressed true colour; 3 and 2 are the sides, low byte first; 0x20 is a depth of
  // 32 bits. The last byte, 0, leaves the top-down bit clear, so readers take the first stored row
  // as the bottom one.
  EXPECT_EQ(header, (Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 0x20, 0}));
  EXPECT_EQ(file.size(), 42u);
}

TEST(TgaImageTest, PixelWordIsStoredBlueGreenRedAlpha) {
  TgaImage image;
  ASSERT_TRUE(image.Create(2, 1, 32));
  image.SetPixel(0, 0, 0x80FF0000);
  image.SetPixel(1, 0, 0x44112233);
  const Bytes file = image.Encode();
  EXPECT_EQ(Bytes(file.begin() + 18, file.end()), (Bytes{0x00, 0x00, 0xFF, 0x80, 0x33, 0x22, 0x11, 0x44}));
}

// Checks the row order twice, in the encoded bytes and through Pillow, because bytes in the
// expected order would still be shown upside down if the descriptor said top-down.
TEST(TgaImageTest, StorageRowZeroComesFirstAndIsShownAtTheBottom) {
  ScratchDir dir;
  TgaImage image;
  ASSERT_TRUE(image.Create(1, 2, 32));
  image.SetPixel(0, 0, 0x01020304);
  image.SetPixel(0, 1, 0xA0B0C0D0);
  const Bytes file = image.Encode();
  EXPECT_EQ(Bytes(file.begin() + 18, file.end()), (Bytes{0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0}));

  ASSERT_TRUE(image.Write(dir / "rows.tga"));
  const test::ReadBackImage shown = test::ReadWithPillow(dir / "rows.tga");
  ASSERT_EQ(shown.error, "");
  // Pillow's rows come top first, so storage row 1 leads here although it is last in the file.
  EXPECT_EQ(shown.pixels, (std::vector<uint32_t>{0xA0B0C0D0, 0x01020304}));
}

TEST(TgaImageTest, TopRowStoredLastStartsAtTheLastStorageRow) {
  // A raster drawn top row first stores its row y at storage row height - 1 - y; its
  // top-left pixel then sits at 18 + 4 x width x (height - 1).
  TgaImage image;
  const uint32_t width = 3, height = 4;
  ASSERT_TRUE(image.Create(width, height, 32));
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) image.SetPixel(x, height - 1 - y, 0x10000000u * (y + 1) + x);
  }
  const Bytes file = image.Encode();
  // For 3 x 4 pixels this is 18 + 4 x 3 x 3 = 54. Raster row 0 went to storage row 3, and its
  // first pixel is 0x10000000, stored as 00 00 00 10.
  const size_t topLeft = 18 + 4 * width * (height - 1);
  EXPECT_EQ(Bytes(file.begin() + topLeft, file.begin() + topLeft + 4), (Bytes{0x00, 0x00, 0x00, 0x10}));
}

struct EmptySide {
  uint32_t width, height;
};

class TgaEmptyImageTest : public ::testing::TestWithParam<EmptySide> {};

// A side of zero leaves no pixels, yet the other side must survive in the header: 7 x 0 still
// stores the width 7.
TEST_P(TgaEmptyImageTest, WritesTheHeaderAlone) {
  ScratchDir dir;
  TgaImage image;
  ASSERT_TRUE(image.Create(GetParam().width, GetParam().height, 32));
  ASSERT_TRUE(image.Write(dir / "empty.tga"));
  const Bytes file = ReadFileBytes(dir / "empty.tga");
  ASSERT_EQ(file.size(), 18u);
  EXPECT_EQ(file[12] | (file[13] << 8), static_cast<int>(GetParam().width));
  EXPECT_EQ(file[14] | (file[15] << 8), static_cast<int>(GetParam().height));
}

INSTANTIATE_TEST_SUITE_P(Sides, TgaEmptyImageTest, ::testing::Values(EmptySide{0, 5}, EmptySide{7, 0}, EmptySide{0, 0}));

// The old file has 1000 bytes and the new one 18 + 4 = 22, so a write that did not truncate would
// leave a tail and fail the comparison.
TEST(TgaImageTest, WriteReplacesTheWholeOldFile) {
  ScratchDir dir;
  test::WriteFileBytes(dir / "old.tga", Bytes(1000, 0x77));
  TgaImage image;
  ASSERT_TRUE(image.Create(1, 1, 32));
  image.SetPixel(0, 0, 0x11223344);
  ASSERT_TRUE(image.Write(dir / "old.tga"));
  EXPECT_EQ(ReadFileBytes(dir / "old.tga"), image.Encode());
}

// The parent directory does not exist. The empty listing shows that the failed write neither
// creates it nor leaves a partial file beside it.
TEST(TgaImageTest, FailedWriteIsReportedAndLeavesNoFile) {
  ScratchDir dir;
  TgaImage image;
  ASSERT_TRUE(image.Create(2, 2, 32));
  const platform::OsStatus status = image.Write(dir / "missing-dir/out.tga");
  EXPECT_FALSE(status);
  EXPECT_NE(status.message, "");
  EXPECT_EQ(test::ListNames(dir.path()), std::vector<std::string>{});
}

TEST(TgaImageTest, SidesBeyondTheSixteenBitFieldsAreRefused) {
  TgaImage image;
  EXPECT_FALSE(image.Create(65536, 1, 32));
  EXPECT_FALSE(image.Create(1, 65536, 32));
  // A refused Create leaves no pixels behind, and the same object can then be created with sides
  // that fit.
  EXPECT_EQ(image.pixels().size(), 0u);
  EXPECT_TRUE(image.Create(65535, 1, 32));
  EXPECT_EQ(image.width(), 65535u);
}

TEST(TgaImageTest, PixelsOutsideTheImageAreIgnored) {
  TgaImage image;
  ASSERT_TRUE(image.Create(2, 2, 32));
  image.SetPixel(2, 0, 0xFFFFFFFF);
  image.SetPixel(0, 2, 0xFFFFFFFF);
  // With two pixels per row, an unchecked x of 2 in row 0 would land on pixel (0, 1), so every
  // word is checked. This also relies on Create filling the image with zeros.
  for (uint32_t word : image.pixels()) EXPECT_EQ(word, 0u);
}

struct StreamSize {
  uint32_t width;
  uint32_t height;
  uint32_t rowsAtOnce;  // rows asked for in one NextRows call; 0: RowsPerBlock(), the most
};

class TgaStreamWriterSizeTest : public ::testing::TestWithParam<StreamSize> {};

// Images of several write blocks, whose rows fill the file's pages in every way: rows of a
// whole page, rows of a few bytes, rows that straddle pages, a row wider than a block's
// page-aligned part. Each write but the last ends on a page boundary, carrying the rest.
// Rows come one at a time (WriteRow) or several at once (NextRows), the last group short.
TEST_P(TgaStreamWriterSizeTest, WritesTheSameBytesAsTheWholeImage) {
  const uint32_t width = GetParam().width, height = GetParam().height;
  ScratchDir dir;
  TgaImage image;
  ASSERT_TRUE(image.Create(width, height, 32));
  for (uint32_t row = 0; row < height; ++row) {
    // Neighbouring pixels and neighbouring rows differ, so a row that is lost, repeated or shifted
    // changes the file. The product may wrap, which is defined for unsigned values.
    for (uint32_t x = 0; x < width; ++x) image.SetPixel(x, row, row * 1000003u + x * 7u);
  }
  TgaStreamWriter writer;
  ASSERT_TRUE(writer.Open(dir / "stream.tga", width, height));
  const uint32_t rowsAtOnce = GetParam().rowsAtOnce == 0 ? writer.RowsPerBlock() : GetParam().rowsAtOnce;
  for (uint32_t row = 0; row < height; row += rowsAtOnce) {
    // The last group takes what remains: 600 rows by 7 make 85 groups and then one of 5.
    const uint32_t count = std::min(rowsAtOnce, height - row);
    if (count == 1) {
      ASSERT_TRUE(writer.WriteRow(image.Row(row)));
      continue;
    }
    uint8_t* room = nullptr;
    // NextRows hands out room that is filled after it returns, so the rows must be encoded there
    // before the writer is called again.
    ASSERT_TRUE(writer.NextRows(count, room));
    // One call encodes the whole group, reading on from the first row, which works because the
    // image's rows lie one after another in memory.
    EncodeTgaPixels(image.Row(row), static_cast<size_t>(width) * count, room);
  }
  ASSERT_TRUE(writer.Finish());
  EXPECT_EQ(ReadFileBytes(dir / "stream.tga"), image.Encode());
}

// Rows of 1024 pixels take 4096 bytes but start 18 bytes into the file because of the header; rows
// of 7 take 28 bytes, and rows of 65535 take 262140.
INSTANTIATE_TEST_SUITE_P(Table, TgaStreamWriterSizeTest,
                         ::testing::Values(StreamSize{300, 1500, 1}, StreamSize{1024, 600, 1}, StreamSize{7, 60000, 1},
                                           StreamSize{65535, 9, 1}, StreamSize{300, 500, 1}, StreamSize{300, 1500, 0},
                                           StreamSize{1024, 600, 0}, StreamSize{1024, 600, 7},
                                           StreamSize{7, 60000, 0}, StreamSize{65535, 9, 0}));

TEST(TgaStreamWriterTest, RowsPastTheBlockOrTheImageAreRefused) {
  ScratchDir dir;
  TgaStreamWriter writer;
  ASSERT_TRUE(writer.Open(dir / "rows.tga", 1024, 600));
  const uint32_t most = writer.RowsPerBlock();
  // Keeps the two limits apart: with fewer than 600 rows to a block, most + 1 rows still fit the
  // image, so the refusal below comes from the block.
  ASSERT_LT(most, 600u);
  uint8_t* room = nullptr;
  EXPECT_FALSE(writer.NextRows(most + 1, room));
  EXPECT_EQ(room, nullptr);
  for (uint32_t row = 0; row < 600; row += most) EXPECT_TRUE(writer.NextRows(std::min(most, 600 - row), room));
  // The loop has handed out all 600 rows, so even one more is refused, and that refusal does not
  // stop Finish from succeeding.
  EXPECT_FALSE(writer.NextRows(1, room));
  EXPECT_TRUE(writer.Finish());
}

TEST(TgaStreamWriterTest, UnfinishedImageIsAbandonedAndOldFileKept) {
  ScratchDir dir;
  test::WriteFileText(dir / "keep.tga", "earlier");
  const uint32_t row[2] = {1, 2};
  {
    // The inner scopes destroy the writer before the directory is examined. Here one row of three
    // was written, so Finish must fail.
    TgaStreamWriter writer;
    ASSERT_TRUE(writer.Open(dir / "keep.tga", 2, 3));
    ASSERT_TRUE(writer.WriteRow(row));
    EXPECT_FALSE(writer.Finish());
  }
  {
    TgaStreamWriter writer;  // dropped without Finish
    ASSERT_TRUE(writer.Open(dir / "keep.tga", 2, 1));
    ASSERT_TRUE(writer.WriteRow(row));
    // The image is complete after one row, so a second is refused. Without a call to Finish, even
    // a complete image must not replace the old file.
    EXPECT_FALSE(writer.WriteRow(row));
  }
  // A single name in the listing means that no temporary file outlives either writer.
  EXPECT_EQ(test::ListNames(dir.path()), std::vector<std::string>{"keep.tga"});
  EXPECT_EQ(ReadFileBytes(dir / "keep.tga"), test::ToBytes("earlier"));
}

TEST(TgaStreamWriterTest, RefusesSidesBeyondSixteenBits) {
  ScratchDir dir;
  TgaStreamWriter writer;
  EXPECT_FALSE(writer.Open(dir / "big.tga", 65536, 1));
  // The refusal comes without a file being left in the directory.
  EXPECT_EQ(test::ListNames(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace ql
