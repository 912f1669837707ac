// PNG reading and writing: every colour type and depth PNG allows, interlaced or not,
// decodes to the pixels its samples stand for; what the writer makes reads back exactly in
// each of its forms; the form chosen for layer pictures is the smallest exact one; damaged
// files, cut at every length, are refused with their own status before any pixel.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "QL_data/layers/png_reader.h"
#include "QL_data/layers/png_writer.h"
#include "tests/layers/layer_fixtures.h"
#include "tests/layers/png_forms.h"

namespace ql {
namespace {

using Bytes = std::vector<uint8_t>;
using test::PngForm;

// Goes through Row for each line, so it does not depend on how a picture lays its rows out in
// memory. A picture of height 0 gives an empty vector.
std::vector<uint32_t> Pixels(const Picture& picture) {
  std::vector<uint32_t> pixels;
  for (uint32_t y = 0; y < picture.height(); ++y) {
    pixels.insert(pixels.end(), picture.Row(y), picture.Row(y) + picture.width());
  }
  return pixels;
}

// Interlacing comes before transparency, so a tRNS form that is not interlaced has to spell out
// the false.
PngForm Form(const char* what, uint8_t colourType, uint8_t depth, bool interlaced = false, bool transparency = false) {
  return PngForm{what, colourType, depth, interlaced, transparency};
}

class PngFormTest : public ::testing::TestWithParam<PngForm> {};

TEST_P(PngFormTest, DecodesThePixelsTheSamplesStandFor) {
  const PngForm& form = GetParam();
  // 11 x 7: not square, odd, and small enough that some interlace passes are empty.
  for (const auto& size : {std::array<uint32_t, 2>{11, 7}, std::array<uint32_t, 2>{1, 1}}) {
    std::vector<uint32_t> expected;
    // One call makes both the file and the pixels to expect from it. At 1 x 1 an interlaced form
    // has its pixel in the first pass and the other six passes are empty.
    const Bytes file = test::EncodePngForm(form, size[0], size[1], expected);
    PngInfo info;
    ASSERT_EQ(ReadPngInfo(file.data(), file.size(), info), PngReadStatus::kOk);
    EXPECT_EQ(info.width, size[0]);
    EXPECT_EQ(info.height, size[1]);
    Picture picture;
    ASSERT_EQ(DecodePng(file.data(), file.size(), picture), PngReadStatus::kOk);
    // Alpha follows from the form, not from the pixels found. The 1 x 1 "grey 8 tRNS" picture
    // holds level 0 while level 3 is the transparent one, so its only pixel is opaque and hasAlpha
    // must still be true.
    EXPECT_EQ(picture.hasAlpha(), form.colourType == 4 || form.colourType == 6 || form.transparency);
    EXPECT_EQ(Pixels(picture), expected);
  }
}

// The text of each form also becomes the test's name through CaseName, and GoogleTest needs these
// names to differ within the suite.
INSTANTIATE_TEST_SUITE_P(
    EveryForm, PngFormTest,
    ::testing::Values(Form("grey 1", 0, 1), Form("grey 2", 0, 2), Form("grey 4", 0, 4), Form("grey 8", 0, 8),
                      Form("grey 16", 0, 16), Form("grey 8 tRNS", 0, 8, false, true),
                      Form("grey 2 tRNS", 0, 2, false, true), Form("grey 16 tRNS", 0, 16, false, true),
                      Form("grey alpha 8", 4, 8), Form("grey alpha 16", 4, 16), Form("RGB 8", 2, 8),
                      Form("RGB 16", 2, 16), Form("RGB 8 tRNS", 2, 8, false, true),
                      Form("RGB 16 tRNS", 2, 16, false, true), Form("RGBA 8", 6, 8), Form("RGBA 16", 6, 16),
                      Form("palette 1", 3, 1), Form("palette 2", 3, 2), Form("palette 4", 3, 4),
                      Form("palette 8", 3, 8), Form("palette 8 tRNS", 3, 8, false, true),
                      Form("palette 4 tRNS", 3, 4, false, true), Form("interlaced grey 1", 0, 1, true),
                      Form("interlaced grey 16", 0, 16, true), Form("interlaced RGBA 8", 6, 8, true),
                      Form("interlaced RGBA 16", 6, 16, true), Form("interlaced palette 2 tRNS", 3, 2, true, true),
                      Form("interlaced grey alpha 8", 4, 8, true)),
    [](const ::testing::TestParamInfo<PngForm>& param) { return test::CaseName(param.param.what); });

// A picture through the writer in `format` and back.
std::vector<uint32_t> RoundTrip(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height,
                                const PngFormat& format, const std::vector<uint8_t>* indices = nullptr) {
  // The checks here are EXPECT and not ASSERT because ASSERT leaves a function with a bare return,
  // which one that returns a value cannot have. After a failure the caller still gets a vector,
  // and its own comparison fails as well.
  PngEncoder encoder;
  Bytes file;
  // The encoder is driven in a fixed order, Start, AddRow once for each row from the top, then
  // Finish, with the same `file` passed throughout.
  EXPECT_TRUE(encoder.Start(width, height, format, file));
  std::vector<uint8_t> samples(size_t{width} * PngBytesPerPixel(format.type));
  for (uint32_t y = 0; y < height; ++y) {
    if (indices) {
      // Palette samples are the indices themselves, one byte a pixel, so they are copied as they
      // are and `pixels` is not read on this path.
      std::copy(indices->begin() + size_t{y} * width, indices->begin() + size_t{y + 1} * width, samples.begin());
    } else {
      WordsToSamples(pixels.data() + size_t{y} * width, width, format.type, samples.data());
    }
    EXPECT_TRUE(encoder.AddRow(samples.data(), file));
  }
  EXPECT_TRUE(encoder.Finish(file));
  Picture picture;
  EXPECT_EQ(DecodePng(file.data(), file.size(), picture), PngReadStatus::kOk);
  return Pixels(picture);
}

TEST(PngWriterTest, EachWordFormReadsBackExactly) {
  // 70 x 40, enough rows for every filter to win somewhere: gradients, noise and edges.
  const uint32_t width = 70, height = 40;
  struct Case {
    PngColourType type;
    uint32_t mask;  // the bits the form keeps; the rest is set (opaque alpha, grey copies)
  };
  for (const Case& c : {Case{PngColourType::kRgba, 0}, Case{PngColourType::kRgb, 0xFF000000u},
                        Case{PngColourType::kGreyAlpha, 0}, Case{PngColourType::kGrey, 0xFF000000u}}) {
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        // Red grows with the square of x and so changes fast, green is constant along a row, and
        // blue jumps from 70 at x = 35 to 200 at x = 36, which makes the edge.
        uint32_t word = ((x * 3 + y) & 0xFF) << 24 | ((x * x + y * 7) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 |
                        ((x > 35 ? 200 : x * 2) & 0xFF);
        if (c.type == PngColourType::kGrey || c.type == PngColourType::kGreyAlpha) {
          // Copies blue into red and green and leaves alpha alone, so 0x12345678 becomes
          // 0x12787878. Without this a grey form could not hold the word exactly.
          word = (word & 0xFF0000FFu) | (word & 0xFF) * 0x010100u;
        }
        // ORing the mask in makes alpha 0xFF for RGB and grey, which have no place to store it.
        // With mask 0 the word stays as made, and its varying alpha must survive the round trip.
        pixels.push_back(word | c.mask);
      }
    }
    PngFormat format;
    format.type = c.type;
    // The type's number is printed on failure because all four forms run inside one test.
    EXPECT_EQ(RoundTrip(pixels, width, height, format), pixels) << int(c.type);
  }
}

TEST(PngWriterTest, PaletteFormKeepsEveryEntryAlphaIncluded) {
  // The last entries opaque: tRNS stops at the last entry that is not.
  PngFormat format;
  format.type = PngColourType::kPalette;
  format.palette = {0x00000000, 0x80102030, 0xFFFFFFFF, 0xFF405060};
  // Twelve indices for 4 x 3 pixels, with each of the four entries used, so a lost colour or alpha
  // value in any entry shows in the comparison.
  const std::vector<uint8_t> indices = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2};
  std::vector<uint32_t> expected;
  for (const uint8_t i : indices) expected.push_back(format.palette[i]);
  EXPECT_EQ(RoundTrip(expected, 4, 3, format, &indices), expected);
}

TEST(PngWriterTest, RefusesSizesPngCannotHoldAndRowsBeyondTheImage) {
  PngEncoder encoder;
  Bytes out;
  PngFormat grey;
  grey.type = PngColourType::kGrey;
  EXPECT_FALSE(encoder.Start(0, 3, grey, out));
  // 0x80000000 is one more than the largest side PNG allows, 2^31 - 1.
  EXPECT_FALSE(encoder.Start(3, 0x80000000u, grey, out));
  PngFormat noPalette;
  noPalette.type = PngColourType::kPalette;
  // A palette form with no entries is refused at Start, before any row could refer to one.
  EXPECT_FALSE(encoder.Start(3, 3, noPalette, out));
  ASSERT_TRUE(encoder.Start(2, 1, grey, out));
  const uint8_t row[2] = {1, 2};
  EXPECT_FALSE(encoder.Finish(out));  // a row missing
  // Starting again after the failed Finish must work, so one encoder can serve several images. The
  // height is 1, which makes the second AddRow below the one too many.
  ASSERT_TRUE(encoder.Start(2, 1, grey, out));
  EXPECT_TRUE(encoder.AddRow(row, out));
  EXPECT_FALSE(encoder.AddRow(row, out));
}

struct IndexedCase {
  const char* what;
  std::array<uint32_t, 256> colours;
  // The values that occur in the picture. Each case includes 5, because the test looks up what 5
  // is stored as.
  std::vector<uint8_t> used;
  PngColourType type;
  // 0 for the grey forms, which carry no palette.
  size_t paletteSize;
  uint8_t sampleOf5;  // what value 5 is stored as
};

// Takes a plain function pointer, so the lambdas in the table below must not capture anything.
std::array<uint32_t, 256> Table(uint32_t (*colour)(uint32_t)) {
  std::array<uint32_t, 256> table{};
  for (uint32_t v = 0; v < 256; ++v) table[v] = colour(v);
  return table;
}

class IndexedFormatTest : public ::testing::TestWithParam<IndexedCase> {};

// `colours` has an entry for all 256 values, but the form has to be exact only for those marked in
// `used`. `samples` is filled by the call and maps a value to the byte stored for it.
TEST_P(IndexedFormatTest, ChoosesTheSmallestExactForm) {
  const IndexedCase& c = GetParam();
  std::array<bool, 256> used{};
  for (const uint8_t v : c.used) used[v] = true;
  std::array<uint8_t, 256> samples{};
  const PngFormat format = ChooseIndexedFormat(c.colours, used, samples);
  EXPECT_EQ(format.type, c.type);
  EXPECT_EQ(format.palette.size(), c.paletteSize);
  // Entries keep their positions, so unused ones below the highest used value are compared too:
  // with 2 and 5 used the palette has six entries, 0 to 5.
  for (size_t i = 0; i < format.palette.size(); ++i) EXPECT_EQ(format.palette[i], c.colours[i]);
  EXPECT_EQ(samples[5], c.sampleOf5);
}

// In the second case value 5 has the colour 0xFF0F0F0F, so it is stored as grey level 15 and not
// as 5. The mask greys have alpha 0, which plain grey cannot hold, so they need a palette, up to
// value 7 and thus eight entries. In the last case value 9 is blue, and that one used entry rules
// grey out.
INSTANTIATE_TEST_SUITE_P(
    Tables, IndexedFormatTest,
    ::testing::Values(
        IndexedCase{"opaque grey levels", Table([](uint32_t v) { return 0xFF000000u | v * 0x010101u; }), {0, 5, 255},
                    PngColourType::kGrey, 0, 5},
        IndexedCase{"palette of opaque greys stored as levels",
                    Table([](uint32_t v) { return 0xFF000000u | ((v * 3) & 0xFF) * 0x010101u; }), {5, 9},
                    PngColourType::kGrey, 0, 15},
        IndexedCase{"mask greys with alpha 0", Table([](uint32_t v) { return v * 0x010101u; }), {0, 5, 7},
                    PngColourType::kPalette, 8, 5},
        IndexedCase{"colours up to the highest used", Table([](uint32_t v) { return 0xFF000000u | v << 16; }), {5, 2},
                    PngColourType::kPalette, 6, 5},
        IndexedCase{"one non-grey entry makes a palette",
                    Table([](uint32_t v) { return v == 9 ? 0xFF0000FFu : 0xFF000000u | v * 0x010101u; }), {5, 9},
                    PngColourType::kPalette, 10, 5}),
    [](const ::testing::TestParamInfo<IndexedCase>& param) { return test::CaseName(param.param.what); });

// A sound 3 x 2 RGBA file from the test encoder, to damage.
Bytes SoundFile() {
  // The encoder needs somewhere to put the pixels; they are dropped, since this file is made to be
  // damaged.
  std::vector<uint32_t> expected;
  return test::EncodePngForm(Form("RGBA", 6, 8), 3, 2, expected);
}

// The file with chunk `type`'s data replaced (CRC made right again).
Bytes WithChunk(const char* type, const Bytes& data, const Bytes& file = SoundFile()) {
  // Copies the file chunk by chunk and swaps the data of each chunk named `type`. A chunk is a
  // 4-byte length, a 4-byte name, the data and a 4-byte CRC, hence the steps of 12 + length after
  // the 8-byte signature. `file` must be well formed, because the lengths found in it decide what
  // is copied.
  Bytes out = test::PngSignature();
  size_t at = 8;
  while (at + 12 <= file.size()) {
    const uint32_t length = uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 | uint32_t{file[at + 2]} << 8 | file[at + 3];
    const std::string name(file.begin() + at + 4, file.begin() + at + 8);
    Bytes body(file.begin() + at + 8, file.begin() + at + 8 + length);
    // PutChunk works out length and CRC anew, so a case built this way is refused for its data and
    // not with kBadCrc.
    test::PutChunk(out, name.c_str(), name == type ? data : body);
    at += 12 + length;
  }
  return out;
}

// A file of the given chunks after the signature.
Bytes Chunks(std::initializer_list<std::pair<const char*, Bytes>> chunks) {
  // Keeps the order given and checks nothing, which lets a case leave a chunk out or put it in the
  // wrong place while every CRC is right.
  Bytes out = test::PngSignature();
  for (const auto& chunk : chunks) test::PutChunk(out, chunk.first, chunk.second);
  return out;
}

struct DamagedCase {
  const char* what;
  Bytes file;
  PngReadStatus expected;
};

class DamagedPngTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedPngTest, IsRefusedWithItsOwnStatus) {
  const DamagedCase& c = GetParam();
  Picture picture;
  EXPECT_EQ(DecodePng(c.file.data(), c.file.size(), picture), c.expected);
  // The picture must stay empty also when the damage lies in the pixel data and is found only
  // after the header was accepted.
  EXPECT_EQ(picture.width(), 0u);
}

Bytes FlippedCrc() {
  Bytes file = SoundFile();
  // 8 signature bytes, 8 for the chunk's length and name and 13 of header data put the CRC at
  // offset 29. One changed bit there leaves all the data sound.
  file[8 + 8 + 13] ^= 1;  // IHDR's CRC
  return file;
}

// The leading 0 is the row's filter type and 1, 2, 3 are the samples. A 3 x 2 grey image needs
// eight such bytes, so these four also serve as data that is a row short.
const Bytes kIdat3x1 = test::Zlib({0, 1, 2, 3});  // grey 3 x 1, unfiltered

// In the index cases the palette has two entries, 0 and 1. At 8 bits the last index is 5; at 2
// bits 0x1B unpacks to 0, 1, 2, 3, so the last two are beyond it. 0x79 ends in 9, where a zlib
// header has 8 for deflate. "interlace 2" spells out its bytes because IhdrData takes only a bool.
// The huge image has sides PNG allows, so it must give kTooLarge and not kBadHeader.
INSTANTIATE_TEST_SUITE_P(
    Tables, DamagedPngTest,
    ::testing::Values(
        DamagedCase{"TGA bytes", {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 32, 0}, PngReadStatus::kNotPng},
        DamagedCase{"CRC flipped", FlippedCrc(), PngReadStatus::kBadCrc},
        DamagedCase{"IEND missing", Chunks({{"IHDR", test::IhdrData(3, 1, 8, 0, false)}, {"IDAT", kIdat3x1}}),
                    PngReadStatus::kCutShort},
        DamagedCase{"IHDR not first", Chunks({{"IDAT", kIdat3x1}, {"IHDR", test::IhdrData(3, 1, 8, 0, false)}, {"IEND", {}}}),
                    PngReadStatus::kBadHeader},
        DamagedCase{"depth 3", WithChunk("IHDR", test::IhdrData(3, 2, 3, 0, false)), PngReadStatus::kBadHeader},
        DamagedCase{"colour type 5", WithChunk("IHDR", test::IhdrData(3, 2, 8, 5, false)), PngReadStatus::kBadHeader},
        DamagedCase{"16-bit palette", WithChunk("IHDR", test::IhdrData(3, 2, 16, 3, false)), PngReadStatus::kBadHeader},
        DamagedCase{"width 0", WithChunk("IHDR", test::IhdrData(0, 2, 8, 6, false)), PngReadStatus::kBadHeader},
        DamagedCase{"interlace 2", WithChunk("IHDR", {0, 0, 0, 3, 0, 0, 0, 2, 8, 6, 0, 0, 2}),
                    PngReadStatus::kBadHeader},
        DamagedCase{"palette missing", Chunks({{"IHDR", test::IhdrData(3, 1, 8, 3, false)}, {"IDAT", kIdat3x1}, {"IEND", {}}}),
                    PngReadStatus::kPaletteMissing},
        DamagedCase{"unknown critical chunk",
                    Chunks({{"IHDR", test::IhdrData(3, 1, 8, 0, false)}, {"ZZZZ", {1}}, {"IDAT", kIdat3x1}, {"IEND", {}}}),
                    PngReadStatus::kUnknownCritical},
        DamagedCase{"no IDAT", Chunks({{"IHDR", test::IhdrData(3, 1, 8, 0, false)}, {"IEND", {}}}),
                    PngReadStatus::kNoPixelData},
        DamagedCase{"pixel data not zlib", WithChunk("IDAT", {1, 2, 3, 4, 5, 6, 7, 8}), PngReadStatus::kPixelDataDamaged},
        DamagedCase{"pixel data a row short",
                    Chunks({{"IHDR", test::IhdrData(3, 2, 8, 0, false)}, {"IDAT", kIdat3x1}, {"IEND", {}}}),
                    PngReadStatus::kPixelDataDamaged},
        DamagedCase{"palette index beyond the entries",
                    Chunks({{"IHDR", test::IhdrData(3, 1, 8, 3, false)}, {"PLTE", {1, 2, 3, 4, 5, 6}},
                            {"IDAT", test::Zlib({0, 0, 1, 5})}, {"IEND", {}}}),
                    PngReadStatus::kPixelDataDamaged},
        DamagedCase{"2-bit palette index beyond the entries",
                    Chunks({{"IHDR", test::IhdrData(4, 1, 2, 3, false)}, {"PLTE", {1, 2, 3, 4, 5, 6}},
                            {"IDAT", test::Zlib({0, 0x1B})}, {"IEND", {}}}),
                    PngReadStatus::kPixelDataDamaged},
        DamagedCase{"tRNS longer than the palette",
                    Chunks({{"IHDR", test::IhdrData(3, 1, 8, 3, false)}, {"PLTE", {1, 2, 3}}, {"tRNS", {0, 0}},
                            {"IDAT", test::Zlib({0, 0, 0, 0})}, {"IEND", {}}}),
                    PngReadStatus::kBadHeader},
        DamagedCase{"zlib header not deflate", WithChunk("IDAT", {0x79, 0x9C, 1, 2, 3}), PngReadStatus::kPixelDataDamaged},
        DamagedCase{"huge declared size, tiny data",
                    Chunks({{"IHDR", test::IhdrData(0x7FFFFFFF, 0x7FFFFFFF, 8, 6, false)}, {"IDAT", kIdat3x1}, {"IEND", {}}}),
                    PngReadStatus::kTooLarge}),
    [](const ::testing::TestParamInfo<DamagedCase>& param) { return test::CaseName(param.param.what); });

TEST(PngReaderTest, EveryFileCutShortIsRefusedCleanly) {
  std::vector<uint32_t> expected;
  // This form has PLTE and tRNS chunks besides IHDR, IDAT and IEND, so the cuts fall inside each
  // of these kinds.
  const Bytes file = test::EncodePngForm(Form("interlaced palette", 3, 4, true, true), 9, 6, expected);
  for (size_t length = 0; length < file.size(); ++length) {
    // Lengths run from 0 to one byte less than the file, so losing only the last byte of IEND's
    // CRC must be refused too. The copy ends exactly at the cut, so a read past it would leave the
    // vector.
    const Bytes prefix(file.begin(), file.begin() + length);
    Picture picture;
    // Only kOk is ruled out, because the status may differ with where the cut falls. The length is
    // printed to show which cut got through.
    EXPECT_NE(DecodePng(prefix.data(), prefix.size(), picture), PngReadStatus::kOk) << length;
  }
}

TEST(PngReaderTest, TheDeclaredSizeIsKnownBeforeAnyPixelIsDecoded) {
  // A header declaring 2^31 - 1 square gives its size without asking for its memory.
  const Bytes file = Chunks({{"IHDR", test::IhdrData(0x7FFFFFFF, 5, 8, 6, false)}, {"IDAT", kIdat3x1}, {"IEND", {}}});
  // The IDAT unpacks to four bytes, far too few for this size, and ReadPngInfo must still return
  // kOk with both sides as declared.
  PngInfo info;
  ASSERT_EQ(ReadPngInfo(file.data(), file.size(), info), PngReadStatus::kOk);
  EXPECT_EQ(info.width, 0x7FFFFFFFu);
  EXPECT_EQ(info.height, 5u);
}

}  // namespace
}  // namespace ql
