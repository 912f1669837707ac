// The TGA reader: the writer's images read back in both row orders, the forms editors save
// that we refuse (each with its own status), and every cut-short image rejected cleanly.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "QL_data/layers/tga_image.h"
#include "QL_data/layers/tga_reader.h"
#include "tests/layers/layer_fixtures.h"

namespace ql {
namespace {

using Bytes = std::vector<uint8_t>;

// A 3 x 2 picture, top row first, with distinct channels in every pixel.
const std::vector<uint32_t> kPicture = {0x01020304, 0x11121314, 0x21222324,  //
                                        0x31323334, 0x41424344, 0xFF515253};

// The picture as our writer stores it: bottom row first, descriptor 0.
Bytes WrittenImage() {
  TgaImage image;
  image.Create(3, 2);
  for (uint32_t y = 0; y < 2; ++y) {
    // Row y of the picture goes to storage row 1 - y, so the top row, y = 0, is stored last.
    // Without this flip the reader would return the two rows swapped.
    for (uint32_t x = 0; x < 3; ++x) image.SetPixel(x, 1 - y, kPicture[y * 3 + x]);
  }
  return image.Encode();
}

// The same picture stored top row first (descriptor bit 5), with 8 attribute bits, an
// image ID and an extension footer after the pixels, as an editor may save it.
Bytes EditorImage() {
  const Bytes written = WrittenImage();
  Bytes out(written.begin(), written.begin() + 18);
  // Byte 0 is the length of the image ID. The reader must skip these 3 bytes after the header, so
  // the pixels start at 21 and not at 18.
  out[0] = 3;
  // 0x28 is 0x20, the top-row-first bit, plus 8 attribute bits in the low four bits.
  out[17] = 0x28;
  for (const char c : {'I', 'D', '!'}) out.push_back(static_cast<uint8_t>(c));
  // The test comes before the decrement, so the body sees row 1 and then row 0. A condition of row
  // >= 0 would never end, because size_t is unsigned. Storage row 1 is the top of the picture and
  // is therefore copied first.
  for (size_t row = 2; row-- > 0;) {
    // A row is 3 pixels x 4 bytes = 12 bytes, so row 1 starts at 30 and row 0 at 18 in the written
    // image.
    const size_t start = 18 + row * 12;
    for (size_t i = start; i < start + 12; ++i) out.push_back(written[i]);
  }
  // The zero bytes are added as counted strings because a literal converted to std::string stops
  // at its first zero. The footer is 8 + 17 + 1 = 26 bytes long, and the reader must leave it out
  // of the pixels.
  for (const char c : std::string(8, '\0') + "TRUEVISION-XFILE." + std::string(1, '\0')) {
    out.push_back(static_cast<uint8_t>(c));
  }
  return out;
}

// Collects the pixels through Row, which counts from the top of the picture whatever the storage
// order, so one expected list serves both files.
std::vector<uint32_t> ReadPicture(const TgaView& view) {
  std::vector<uint32_t> pixels;
  for (uint32_t y = 0; y < view.height(); ++y) {
    for (uint32_t x = 0; x < view.width(); ++x) pixels.push_back(TgaView::PixelAt(view.Row(y), x));
  }
  return pixels;
}

struct GoodCase {
  const char* what;
  Bytes file;
};

class TgaReaderGoodTest : public ::testing::TestWithParam<GoodCase> {};

TEST_P(TgaReaderGoodTest, ReadsThePictureTopRowFirst) {
  const Bytes& file = GetParam().file;
  TgaView view;
  ASSERT_EQ(view.Parse(file.data(), file.size()), TgaReadStatus::kOk);
  EXPECT_EQ(view.width(), 3u);
  EXPECT_EQ(view.height(), 2u);
  EXPECT_EQ(ReadPicture(view), kPicture);
}

INSTANTIATE_TEST_SUITE_P(Table, TgaReaderGoodTest,
                         ::testing::Values(GoodCase{"our writer", WrittenImage()},
                                           GoodCase{"editor top down with ID and footer", EditorImage()}),
                         [](const auto& param) { return test::CaseName(param.param.what); });

// With a zero side no pixel bytes are needed, so the 18 header bytes alone are a complete image.
TEST(TgaReaderTest, EmptyImagesAreRead) {
  for (const auto& size : {std::pair<uint16_t, uint16_t>{0, 3}, {5, 0}, {0, 0}}) {
    const auto header = EncodeTgaHeader(size.first, size.second);
    TgaView view;
    ASSERT_EQ(view.Parse(header.data(), header.size()), TgaReadStatus::kOk);
    EXPECT_EQ(view.width(), size.first);
    EXPECT_EQ(view.height(), size.second);
  }
}

// A case changes one byte of a good image, so the status can come only from that byte.
struct BadCase {
  const char* what;
  size_t offset;
  uint8_t value;
  TgaReadStatus expected;
};

class TgaReaderBadTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(TgaReaderBadTest, IsRefused) {
  Bytes file = WrittenImage();
  file[GetParam().offset] = GetParam().value;
  TgaView view;
  EXPECT_EQ(view.Parse(file.data(), file.size()), GetParam().expected);
  // A refused image must leave the view empty, so a caller that misses the status finds no rows to
  // walk.
  EXPECT_EQ(view.width(), 0u);
}

// The last two cases break the lengths. Height 3 asks for 3 x 3 x 4 = 36 pixel bytes where 24
// exist. An ID of 200 bytes would end at 218 in a file of 42, and this counts as a short header,
// not as short pixel data.
INSTANTIATE_TEST_SUITE_P(
    Table, TgaReaderBadTest,
    ::testing::Values(BadCase{"colour map", 1, 1, TgaReadStatus::kColourMapped},
                      BadCase{"colour mapped type", 2, 1, TgaReadStatus::kNotTrueColour},
                      BadCase{"grey type", 2, 3, TgaReadStatus::kNotTrueColour},
                      BadCase{"RLE true colour", 2, 10, TgaReadStatus::kCompressed},
                      BadCase{"RLE grey", 2, 11, TgaReadStatus::kCompressed},
                      BadCase{"24 bits", 16, 24, TgaReadStatus::kNot32Bits},
                      BadCase{"16 bits", 16, 16, TgaReadStatus::kNot32Bits},
                      BadCase{"right to left", 17, 0x10, TgaReadStatus::kUnsupportedOrder},
                      BadCase{"interleaved", 17, 0x40, TgaReadStatus::kUnsupportedOrder},
                      BadCase{"attribute bits 1", 17, 0x01, TgaReadStatus::kUnsupportedAlpha},
                      BadCase{"taller than its pixels", 14, 3, TgaReadStatus::kPixelDataShort},
                      BadCase{"ID runs past the end", 0, 200, TgaReadStatus::kShorterThanHeader}),
    [](const auto& param) { return test::CaseName(param.param.what); });

TEST(TgaReaderTest, EveryCutShortImageIsRefused) {
  for (const Bytes& file : {WrittenImage(), EditorImage()}) {
    // The editor's image is complete at 45 bytes, since losing the footer costs no pixels. Longer
    // prefixes would be read successfully and do not belong in this loop.
    const size_t complete = file[0] == 0 ? file.size() : 18 + 3 + 24;  // the editor's footer may go
    for (size_t length = 0; length < complete; ++length) {
      // The prefix is a copy of its own, so the bytes after the cut are not in the buffer. At
      // length 0 its data pointer may be null, and Parse must accept that with a size of 0.
      const Bytes prefix(file.begin(), file.begin() + length);
      TgaView view;
      const TgaReadStatus status = view.Parse(prefix.data(), prefix.size());
      // The ID counts as part of the header. For the editor's file, lengths 0 to 20 are short
      // headers and 21 to 44 short pixel data; for the writer's file the change comes at 18.
      EXPECT_EQ(status, length < size_t{18} + file[0] ? TgaReadStatus::kShorterThanHeader : TgaReadStatus::kPixelDataShort)
          << length;
    }
  }
}

}  // namespace
}  // namespace ql
