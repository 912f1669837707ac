// The landscape path of the real ql_data program, run in a scratch directory: what it
// prints (after its banner), its exit status and the files it leaves.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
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
using test::TileBlockSpec;
using Bytes = std::vector<uint8_t>;

// Must equal the number of lines the program prints before its own results. If the banner grows by
// one line, the exact comparisons below see that line as the first line of output and fail.
constexpr size_t kBannerLines = 6;

// What the program printed after its banner.
std::string AfterBanner(const std::string& output) {
  // Each pass moves just past one newline, so after six passes `at` is the start of the seventh
  // line. Output with fewer than six newlines gives an empty string, so a program that died early
  // fails the text comparison instead of causing an out-of-range substr.
  size_t at = 0;
  for (size_t line = 0; line < kBannerLines && at != std::string::npos; ++line) {
    at = output.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? std::string() : output.substr(at);
}

// Runs the program with `directory` as its working directory, so a relative name in `argument` is
// looked up there. It passes exactly one argument; a test that needs an option as well calls
// RunTool itself.
test::ToolRun RunQlData(const std::string& argument, const std::string& directory) {
  return test::RunTool(QL_PROGRAM_QL_DATA, {argument}, directory);
}

const char* const kOkLine = " consist image of map in RGB and height of map in Alpha components\n";

// Fills a cell so that each printed column can be told apart: the six values count up from the
// base height (10 gives 10 to 15), and the four bytes are 1, 0, 0, 200. The flag is the last
// column. No tile block is set, so a caller that wants one adds it afterwards.
CellSpec Cell(const std::string& typeName, const std::string& tileName, uint32_t baseHeight, uint8_t flag) {
  CellSpec cell;
  cell.typeName = typeName;
  cell.tileName = tileName;
  cell.baseHeight = baseHeight;
  cell.flagByte = flag;
  for (int i = 0; i < 6; ++i) cell.values[i] = static_cast<int32_t>(baseHeight) + i;
  cell.bytes[0] = 1;
  cell.bytes[3] = 200;
  return cell;
}

// 2 x 2 cells: a tile with values and a map stored under another letter case, a tile of an
// unknown type, the first tile again, and a tile whose map does not exist.
LndContent SmallLandscape() {
  LndContent content;
  content.gridWidth = 2;
  content.gridHeight = 2;
  // Only this cell carries a tile block. Its second and third fields, 4 and -2, are what the table
  // shows as l and h. The third cell has the same tile name but no block, and its row is still
  // expected to show 4 and -2, while the other two tiles show zeros.
  CellSpec first = Cell("PVoxelTile", "ab_c", 10, 0);
  first.block = TileBlockSpec{0x0ec4f345, {9, 4, -2, 0}};
  content.cells = {first, Cell("Strange", "zz_1", 300, 7), Cell("PFlatTile", "ab_c", 40, 1),
                Cell("PTexturedVoxelTile", "no_map", 20, 0)};
  return content;
}

TEST(QlDataLandscapeTest, TableConvertLineImageAndOkLine) {
  test::ScratchDir dir;
  test::WriteFileBytes(dir / "MAP.LND", LndBuilder().Build(SmallLandscape()));
  Bytes pixels(128 * 192 * 2);
  // The two layers are interleaved, two bytes per pixel: even bytes are layer 0, holding the pixel
  // number modulo 256, and odd bytes are layer 1, a constant 100. Pixel (1, 128) is number 16385,
  // so its grey is 1.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 2 ? 100 : i / 2);
  // The tile "ab_c" is drawn from the map ab_v.btm. Both files are stored under other letter cases
  // than the lower-case names the program prints, so the run also covers finding them regardless
  // of case.
  test::WriteFileBytes(dir / "Ab_V.BTM", BtmFile(128, 192, 2, pixels));

  const test::ToolRun run = RunQlData("MAP.LND", dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(AfterBanner(run.output),
            "tile :       ab_c l=   4 h=  -2    10   11   12   13   14   15    1    0    0  200    0\n"
            "ERR : incorrect tile type\n"
            "tile :       zz_1 l=   0 h=   0   300  301  302  303  304  305    1    0    0  200    7\n"
            "tile :       ab_c l=   4 h=  -2    40   41   42   43   44   45    1    0    0  200    1\n"
            "tile :     no_map l=   0 h=   0    20   21   22   23   24   25    1    0    0  200    0\n"
            "convert : map.lnd\n"
            "ok... map.lnd.tga" +
                std::string(kOkLine));
  const Bytes image = test::ReadFileBytes(dir / "map.lnd.tga");
  // An 18-byte TGA header, then 2 x 2 cells of 64 x 64 pixels at four bytes each. It is an ASSERT
  // because the checks below index straight into the buffer.
  ASSERT_EQ(image.size(), 18u + 128u * 128u * 4u);
  // The top-left pixels (last storage row): cell 0, map (0, 128) and (1, 128): greys 0
  // and 1 from layer 0, height 10 + (100 >> 4) = 16 over the range 10 .. 556, so alpha is
  // 6 x float(255 / 546), truncated: 2.
  const size_t topLeft = 18 + static_cast<size_t>(127) * 128 * 4;
  EXPECT_EQ((Bytes(image.begin() + topLeft, image.begin() + topLeft + 8)), (Bytes{0, 0, 0, 2, 1, 1, 1, 2}));
  // Cell 1 (unknown type) at the top right: colour 0, alpha of base 300: 290 x scale = 135.
  const size_t topRight = topLeft + 127 * 4;
  EXPECT_EQ(image[topRight + 0], 0);
  EXPECT_EQ(image[topRight + 2], 0);
  EXPECT_EQ(image[topRight + 3], 135);
}

TEST(QlDataLandscapeTest, PngImageHoldsTheTgaPixels) {
  // Two directories with identical input, so that neither run can see the other's image and the
  // check for a stray .tga means something.
  test::ScratchDir tga, png;
  Bytes pixels(128 * 192 * 2);
  // A map row is 128 x 2 = 256 bytes, so i / 256 is the row number. Layer 1 therefore changes from
  // row to row, and the heights compared between the two formats are not constant.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 2 ? (i / 256) % 97 : i / 2);
  for (const test::ScratchDir* dir : {&tga, &png}) {
    test::WriteFileBytes(*dir / "map.lnd", LndBuilder().Build(SmallLandscape()));
    test::WriteFileBytes(*dir / "ab_v.btm", BtmFile(128, 192, 2, pixels));
  }
  ASSERT_EQ(RunQlData("map.lnd", tga.path()).exitCode, 0);
  const test::ToolRun run = test::RunTool(QL_PROGRAM_QL_DATA, {"--png", "map.lnd"}, png.path());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // Searches the whole output instead of comparing it, since the tile table comes before these
  // lines and the first test already pins it.
  EXPECT_NE(run.output.find("convert : map.lnd\nok... map.lnd.png" + std::string(kOkLine)), std::string::npos);
  EXPECT_FALSE(platform::Stat(png / "map.lnd.tga").exists);
  const test::ReadBackImage fromTga = test::ReadWithPillow(tga / "map.lnd.tga");
  const test::ReadBackImage fromPng = test::ReadWithPillow(png / "map.lnd.png");
  ASSERT_EQ(fromPng.error, "");
  // The mode is checked only when Pillow is there to report it; the size and pixel comparisons run
  // either way.
  if (test::HavePillow()) {
    EXPECT_EQ(fromPng.mode, "LA");  // a grey tile map: grey levels with heights in alpha
  }
  EXPECT_EQ(fromPng.width, 128u);
  EXPECT_EQ(fromPng.height, 128u);
  // The TGA stores four bytes a pixel and the PNG is grey with alpha, so this equality relies on
  // the reader giving both in one common form.
  EXPECT_EQ(fromPng.pixels, fromTga.pixels);
}

// One way to damage a valid landscape. `damage` edits the bytes in place and finds its target
// through the layout, so the cases keep working when SmallLandscape changes size. `fileName` must
// be lower case, because it is compared with the directory listing and also appears in `expected`.
struct DamagedCase {
  const char* fileName;
  std::function<void(Bytes&, const test::LndLayout&)> damage;
  std::string expected;  // everything printed after the banner
};

class QlDataDamagedLandscapeTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(QlDataDamagedLandscapeTest, OneLineNamingFileAndProblemAndNoImage) {
  const DamagedCase& c = GetParam();
  test::ScratchDir dir;
  test::LndLayout layout;
  Bytes bytes = LndBuilder().Build(SmallLandscape(), &layout);
  // The damage is done in memory, before the file is written, so the program only ever sees the
  // damaged version.
  c.damage(bytes, layout);
  test::WriteFileBytes(dir / c.fileName, bytes);
  const test::ToolRun run = RunQlData(c.fileName, dir.path());
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(AfterBanner(run.output), c.expected);
  // The input must be the only file left: neither an image nor a partly written one may remain.
  EXPECT_EQ(test::ListNames(dir.path()), std::vector<std::string>{c.fileName});
}

// In the first case S3 is the last thing in the file, a 4-byte length and the two letters "s3".
// Cutting three bytes leaves three, so not even its length is whole. In the second, word 13 of
// record 2, at byte 52, is the link to the next record. The message names cell 3, counted from
// zero, because that is the record the broken link should lead to.
INSTANTIATE_TEST_SUITE_P(
    Table, QlDataDamagedLandscapeTest,
    ::testing::Values(
        DamagedCase{"bad.lnd", [](Bytes& b, const test::LndLayout&) { b.resize(b.size() - 3); },
                    "# bad.lnd : bad landscape : third string runs past the end of the file\n"},
        DamagedCase{"chain.lnd",
                    [](Bytes& b, const test::LndLayout& l) { StoreU32(&b[l.recordOffsets[2] + 13 * 4], 0xFFFFFF00u); },
                    "# chain.lnd : bad landscape : cell record lies outside the file (cell 3)\n"}));

TEST(QlDataLandscapeTest, MissingFileIsAnIoErrorThatNamesIt) {
  test::ScratchDir dir;
  const test::ToolRun run = RunQlData("NONE.LND", dir.path());
  EXPECT_NE(run.exitCode, 0);
  // The system's own words for the reason follow.
  const std::string out = AfterBanner(run.output);
  // rfind with position 0 can match only at the start, which makes this a prefix test. The name is
  // reported in lower case although it was typed in capitals.
  EXPECT_EQ(out.rfind("# I/O error\n# cannot read : none.lnd : ", 0), 0u) << out;
  // "# I/O error" is 11 characters, so its newline is at index 11 and the search from 12 finds the
  // end of the second line. That must be the last character, which means exactly two lines were
  // printed.
  EXPECT_EQ(out.find('\n', 12), out.size() - 1) << out;
}

// The image goes beside the landscape under the lower-cased name, whatever letter case
// the directory was typed in.
TEST(QlDataLandscapeTest, ImageGoesBesideTheLandscapeInADirectoryTypedInAnotherCase) {
  test::ScratchDir dir;
  bool existed = false;
  ASSERT_TRUE(platform::MakeDirectory(dir / "Maps", existed));
  test::WriteFileBytes(dir / "Maps/Island.LND", LndBuilder().Build(SmallLandscape()));
  const test::ToolRun run = RunQlData("MAPS/ISLAND.LND", dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string out = AfterBanner(run.output);
  EXPECT_NE(out.find("convert : maps/island.lnd\nok... maps/island.lnd.tga" + std::string(kOkLine)), std::string::npos)
      << out;
  // Still just "Maps": the lower-cased path in the messages must not lead to a second directory
  // called "maps".
  EXPECT_EQ(test::ListNames(dir.path()), std::vector<std::string>{"Maps"});
  EXPECT_EQ(test::ListNames(dir / "Maps"), (std::vector<std::string>{"Island.LND", "island.lnd.tga"}));
  EXPECT_EQ(test::ReadFileBytes(dir / "Maps/island.lnd.tga").size(), 18u + 128u * 128u * 4u);
}

// A tile map that is there but cannot be used is named after the tile table; the image is
// still written, its tiles drawn without the map (colour 0), and the run fails. The map of
// the tile "no_map" does not exist and stays unmentioned.
struct BadTileMapCase {
  // `what` also becomes the test's name through CaseName, so it has to differ between cases.
  // `line` is the complete expected message, including its newline.
  const char* what;
  std::function<void(const test::ScratchDir&)> place;  // puts something at ab_v.btm
  const char* line;
};

class QlDataBadTileMapTest : public ::testing::TestWithParam<BadTileMapCase> {};

TEST_P(QlDataBadTileMapTest, NamedAfterTheTableAndTheImageIsStillWritten) {
  const BadTileMapCase& c = GetParam();
  test::ScratchDir dir;
  test::WriteFileBytes(dir / "map.lnd", LndBuilder().Build(SmallLandscape()));
  c.place(dir);
  const test::ToolRun run = RunQlData("map.lnd", dir.path());
  EXPECT_EQ(run.exitCode, 1);
  const std::string out = AfterBanner(run.output);
  // Starting the tail at the last table row proves that the message comes directly after the
  // table, and that nothing is said about the missing map of "no_map".
  const std::string tail = "tile :     no_map l=   0 h=   0    20   21   22   23   24   25    1    0    0  200    0\n" +
                           std::string(c.line) + "convert : map.lnd\nok... map.lnd.tga" + kOkLine;
  // Must come before the substr: with shorter output the unsigned subtraction would wrap round and
  // substr would throw.
  ASSERT_GE(out.size(), tail.size()) << out;
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
  const Bytes image = test::ReadFileBytes(dir / "map.lnd.tga");
  ASSERT_EQ(image.size(), 18u + 128u * 128u * 4u);
  const size_t topLeft = 18 + static_cast<size_t>(127) * 128 * 4;
  // Three bytes only, the colour; the fourth is the height in alpha, which is not part of this
  // check.
  EXPECT_EQ((Bytes(image.begin() + topLeft, image.begin() + topLeft + 3)), (Bytes{0, 0, 0}));
}

std::vector<BadTileMapCase> BadTileMapCases() {
  std::vector<BadTileMapCase> cases = {
      {"cut in its header", [](const test::ScratchDir& d) { test::WriteFileBytes(d / "AB_V.btm", Bytes(20, 0)); },
       "# ab_v.btm : file is shorter than its 56-byte header\n"},
      {"pixels missing",
       [](const test::ScratchDir& d) {
         Bytes map = BtmFile(64, 64, 1, Bytes(64 * 64, 1));
         // The header still announces 4096 bytes of pixels, but only 3996 are left after it.
         map.resize(map.size() - 100);
         test::WriteFileBytes(d / "ab_v.btm", map);
       },
       "# ab_v.btm : data size reaches past the end of the file\n"},
      {"a directory",
       [](const test::ScratchDir& d) {
         bool existed = false;
         platform::MakeDirectory(d / "ab_v.btm", existed);
       },
       "# cannot read : ab_v.btm : is a directory\n"},
  };
#ifndef _WIN32
  // POSIX only: FIFOs exist there alone.
  cases.push_back({"a FIFO", [](const test::ScratchDir& d) { ::mkfifo((d / "ab_v.btm").c_str(), 0600); },
                   "# cannot read : ab_v.btm : is not a regular file\n"});
#endif
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, QlDataBadTileMapTest, ::testing::ValuesIn(BadTileMapCases()),
                         [](const auto& p) { return test::CaseName(p.param.what); });

#ifndef _WIN32
// POSIX only: FIFOs exist there alone.
TEST(QlDataLandscapePosixTest, AFifoIsRefusedWithoutWaiting) {
  test::ScratchDir dir;
  // Nothing opens the FIFO for writing, so an ordinary blocking open for reading would never
  // return. The program has to find out what kind of file it is first.
  ASSERT_EQ(::mkfifo((dir / "f.lnd").c_str(), 0600), 0);
  const test::ToolRun run = RunQlData("f.lnd", dir.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(AfterBanner(run.output), "# I/O error\n# cannot read : f.lnd : is not a regular file\n");
}
#endif

TEST(QlDataLandscapeTest, GridTooWideForAnImagePrintsTableThenALine) {
  test::ScratchDir dir;
  LndContent content;
  // One cell too many: TGA keeps the width in 16 bits, at most 65535. At 64 pixels a cell, 1023
  // cells give 65472, which fits, and 1024 give 65536, which does not.
  content.gridWidth = 1024;
  content.gridHeight = 1;
  content.cells.push_back(Cell("PVoxelTile", "w_1", 5, 0));
  for (int k = 1; k < 1024; ++k) {
    CellSpec cell = Cell("PVoxelTile", "", 5, 0);
    // Every later cell points at the names stored for cell 0, so the empty tile name passed above
    // is never written.
    cell.namesOf = 0;
    content.cells.push_back(cell);
  }
  test::WriteFileBytes(dir / "wide.lnd", LndBuilder().Build(content));
  const test::ToolRun run = RunQlData("wide.lnd", dir.path());
  EXPECT_NE(run.exitCode, 0);
  const std::string out = AfterBanner(run.output);
  const std::string tail =
      "convert : wide.lnd\n# wide.lnd.tga : grid is larger than 1023 cells a side, too large for a TGA image\n";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  EXPECT_EQ(out.find("ok... "), std::string::npos);
  size_t lines = 0;
  for (char c : out) lines += c == '\n';
  // One table row for each of the 1024 cells, then the convert line and the error line. The type
  // is a known one, so no extra error lines come between the rows.
  EXPECT_EQ(lines, 1024u + 2u);
  EXPECT_FALSE(test::FileExists(dir / "wide.lnd.tga"));
}

TEST(QlDataLandscapeTest, ImageThatCannotBeWrittenIsReportedWithoutOkLine) {
  test::ScratchDir dir;
  test::WriteFileBytes(dir / "map.lnd", LndBuilder().Build(SmallLandscape()));
  // A directory where the image should go: the rename into place fails.
  bool existed = false;
  ASSERT_TRUE(platform::MakeDirectory(dir / "map.lnd.tga", existed));
  const test::ToolRun run = RunQlData("map.lnd", dir.path());
  EXPECT_NE(run.exitCode, 0);
  const std::string out = AfterBanner(run.output);
  EXPECT_NE(out.find("convert : map.lnd\n# map.lnd.tga : image could not be written : "), std::string::npos) << out;
  EXPECT_EQ(out.find("ok... "), std::string::npos);
  // Besides the input there is only the directory made above, so the failed write must not leave a
  // temporary file behind.
  EXPECT_EQ(test::ListNames(dir.path()), (std::vector<std::string>{"map.lnd", "map.lnd.tga"}));
}

TEST(QlDataLandscapeTest, TileNameWithADirectoryLoadsNoMap) {
  // The map ab_v.btm lies one directory up; a tile named "../ab_c" must not reach it.
  test::ScratchDir dir;
  bool existed = false;
  ASSERT_TRUE(platform::MakeDirectory(dir / "run", existed));
  // Each map is filled with a single value, so one byte shows which was used: 0x77 for the one in
  // the parent directory, 0x33 for the one beside the landscape, 0 for none.
  test::WriteFileBytes(dir / "ab_v.btm", BtmFile(64, 192, 1, Bytes(64 * 192, 0x77)));
  test::WriteFileBytes(dir / "run/ab_v.btm", BtmFile(64, 192, 1, Bytes(64 * 192, 0x33)));
  LndContent content;
  content.gridWidth = 2;
  content.gridHeight = 1;
  content.cells = {Cell("PVoxelTile", "../ab_c", 0, 0), Cell("PVoxelTile", "ab_c", 0, 0)};
  test::WriteFileBytes(dir / "run/up.lnd", LndBuilder().Build(content));
  const test::ToolRun run = RunQlData("up.lnd", dir / "run");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const Bytes image = test::ReadFileBytes(dir / "run/up.lnd.tga");
  // Two cells side by side make an image 128 wide and 64 high. The first stored row runs through
  // both, so cell 1 starts 64 pixels after cell 0.
  ASSERT_EQ(image.size(), 18u + 128u * 64u * 4u);
  EXPECT_EQ(image[18 + 0], 0x00);       // "../ab_c": no map, colour 0
  EXPECT_EQ(image[18 + 64 * 4], 0x33);  // "ab_c": the map beside the landscape
}

}  // namespace
}  // namespace ql
