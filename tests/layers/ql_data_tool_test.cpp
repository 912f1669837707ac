// The ql_data program as a user runs it: banner and usage, what a pattern converts and
// passes over, output names and contents (read back with Pillow), and bad files and
// failed writes costing their own file only.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/layers/layer_fixtures.h"
#include "tests/layers/pillow_reader.h"
#include "tests/support/test_support.h"

namespace ql {
namespace {

using test::BtmFile;
using test::CaseName;
using test::ListNames;
using test::PaletteColour;
using test::RbtFile;
using test::ScratchDir;
using test::ToolRun;
using test::WriteFileBytes;
using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

// Starts the expected output of each run whose text is checked here, so a change to the banner
// needs changing in this one place. The version comes from the QL_VERSION macro, which keeps the
// text in step with the build.
const std::string kBanner =
    "# ql_data : QUELLAR data ripper\n"
    "# converts landscapes (.lnd), layer maps (.btm) and masks (.rbt) into 32-bit TGA images\n"
    "# version : " QL_VERSION "\n"
    "# web : https://quellar-tools.example.org/\n"
    "# mail : ripper@quellar-tools.example.org\n"
    "#\n";

// Hands the scratch directory to the run as its directory, so bare names such as "a.btm" are found
// there and the images are written there. Tests then list that directory to see what the run left.
ToolRun RunQlData(const ScratchDir& dir, const std::vector<std::string>& arguments) {
  return test::RunTool(QL_PROGRAM_QL_DATA, arguments, dir.path());
}

// A 3 x 2 map, two layers, three palette colours; shown as the images below.
const Bytes kMapPixels = {0, 10, 1, 11, 2, 12, 2, 20, 0, 21, 1, 22};
// Entries are red, green, blue, alpha, while the expected images hold one number a pixel with
// alpha on top: {0x11, 0x22, 0x33, 0x44} is read back as 0x44112233.
const std::vector<PaletteColour> kMapColours = {{0x11, 0x22, 0x33, 0x44}, {0xA1, 0xA2, 0xA3, 0xA4}, {1, 2, 3, 0xFF}};
const std::vector<uint32_t> kMapColourImage = {0x44112233, 0xA4A1A2A3, 0xFF010203,  //
                                               0xFF010203, 0x44112233, 0xA4A1A2A3};
// The second byte of each pixel pair as opaque grey: 10 is 0x0A and gives 0xFF0A0A0A, 20 is 0x14
// and gives 0xFF141414.
const std::vector<uint32_t> kMapHeightImage = {0xFF0A0A0A, 0xFF0B0B0B, 0xFF0C0C0C,  //
                                               0xFF141414, 0xFF151515, 0xFF161616};
// Must stay below kMapPixels and kMapColours: constants at namespace scope are built in the order
// they stand in the file, and this one reads both.
const Bytes kMap = BtmFile(3, 2, 2, kMapPixels, kMapColours);
// A 4 x 2 grey mask: row 0 is 10 20 00 00, row 1 is 00 00 00 9C.
const Bytes kMask = RbtFile(4, {{0x81, 0x10, 0x20, 0x00}, {0xC2, 0x80, 0x9C}});
// Row 0 is a run of two literal bytes and an end byte, which leaves pixels 2 and 3 at zero. In row
// 1, 0xC2 skips three pixels and 0x80 writes one byte, 0x9C. Grey goes into all three colours and
// alpha stays 0.
const std::vector<uint32_t> kMaskImage = {0x00101010, 0x00202020, 0, 0, 0, 0, 0, 0x009C9C9C};

// Compares a written TGA with the expected pixels, top row first, each as alpha, red, green, blue.
// The size check adds what a reader may overlook: a 3 x 2 image has to be 18 + 4 x 6 = 42 bytes
// long.
void ExpectImage(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels) {
  const test::ReadBackImage shown = test::ReadWithPillow(path);
  // A fatal assertion leaves this helper but not the test that called it, so the checks after the
  // call still run.
  ASSERT_EQ(shown.error, "") << path;
  EXPECT_EQ(shown.mode, "RGBA") << path;
  EXPECT_EQ(shown.width, width) << path;
  EXPECT_EQ(shown.height, height) << path;
  EXPECT_EQ(shown.pixels, pixels) << path;
  // Nothing after the pixels: the file is exactly header and pixel data.
  EXPECT_EQ(test::ReadFileBytes(path).size(), 18u + 4u * width * height) << path;
}

// A run without arguments counts as failed: it has to give a nonzero exit code as well as the
// usage text, and it may not create a file.
TEST(QlDataToolTest, NoArgumentPrintsBannerAndUsageOnly) {
  ScratchDir dir;
  const ToolRun run = RunQlData(dir, {});
  EXPECT_EQ(run.output, kBanner +
                            "# USAGE : ql_data.exe <filename.lnd>\n"
                            "#         ql_data.exe <mask.btm>\n"
                            "#         ql_data.exe <mask.rbt>\n"
                            "#         ql_data.exe --help | --version\n"
                            "#   options before the names: --png   PNG images in place of TGA\n"
                            "#                             --palette   the palette of a map or mask as NAME.gpl too\n");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(ListNames(dir.path()), Names{});
}

// "old.btm.tga" has .btm in its name but does not end in it, so it must be neither converted nor
// overwritten. Files passed over get no output line and leave the exit code at 0. The upper-case
// input keeps its name, while its images take the lower-case one.
TEST(QlDataToolTest, PatternConvertsMapsAndMasksAndPassesOverTheRest) {
  ScratchDir dir;
  WriteFileBytes(dir / "A.B.BTM", kMap);
  WriteFileBytes(dir / "x.rbt", kMask);
  test::WriteFileText(dir / "notes.txt", "not an image");
  test::WriteFileText(dir / "old.btm.tga", "not looked at");
  const ToolRun run = RunQlData(dir, {"*.*"});
  EXPECT_EQ(run.output, kBanner + "convert : a.b.btm\nconvert : x.rbt\n");
  EXPECT_EQ(run.exitCode, 0);
  // The expected names follow byte order: capitals come before small letters and '.' comes before
  // '_', which puts "a.b.btm.tga" ahead of "a.b.btm_h.tga".
  EXPECT_EQ(ListNames(dir.path()),
            (Names{"A.B.BTM", "a.b.btm.tga", "a.b.btm_h.tga", "notes.txt", "old.btm.tga", "x.rbt", "x.rbt.tga"}));
  ExpectImage(dir / "a.b.btm.tga", 3, 2, kMapColourImage);
  ExpectImage(dir / "a.b.btm_h.tga", 3, 2, kMapHeightImage);
  ExpectImage(dir / "x.rbt.tga", 4, 2, kMaskImage);
}

// The pattern is in capitals and the file name is not, so this also checks that matching ignores
// case. The mask beside the map must be left without an image.
TEST(QlDataToolTest, PatternForMapsLeavesMasksAlone) {
  ScratchDir dir;
  WriteFileBytes(dir / "m.btm", kMap);
  WriteFileBytes(dir / "x.rbt", kMask);
  const ToolRun run = RunQlData(dir, {"*.BTM"});
  EXPECT_EQ(run.output, kBanner + "convert : m.btm\n");
  EXPECT_EQ(ListNames(dir.path()), (Names{"m.btm", "m.btm.tga", "m.btm_h.tga", "x.rbt"}));
}

// Without a palette the byte itself is the grey level and alpha is full, so 0x80 becomes
// 0xFF808080. Grey masks differ here, as their alpha is 0.
TEST(QlDataToolTest, GreyMapIsOpaqueGrey) {
  ScratchDir dir;
  WriteFileBytes(dir / "g.btm", BtmFile(2, 1, 1, {0x80, 0x07}));
  const ToolRun run = RunQlData(dir, {"g.btm"});
  EXPECT_EQ(run.exitCode, 0);
  ExpectImage(dir / "g.btm.tga", 2, 1, {0xFF808080, 0xFF070707});
}

// The row writes index 1 and then ends, so pixel 0 takes entry 1 with its alpha 0x88. Pixel 1 is
// never written, stays index 0 and takes entry 0, not a blank colour.
TEST(QlDataToolTest, PaletteMaskCarriesEntryAlpha) {
  ScratchDir dir;
  WriteFileBytes(dir / "p.rbt", RbtFile(2, {{0x80, 1, 0x00}}, {{0x11, 0x22, 0x33, 0x44}, {0x55, 0x66, 0x77, 0x88}}));
  const ToolRun run = RunQlData(dir, {"p.rbt"});
  EXPECT_EQ(run.output, kBanner + "convert : p.rbt\n");
  ExpectImage(dir / "p.rbt.tga", 2, 1, {0x88556677, 0x44112233});
}

// One run converts file after file with the same buffers: a smaller file after a larger
// one must not show anything of the larger one.
TEST(QlDataToolTest, EachFileOfARunShowsItselfOnly) {
  // The names fix the order of conversion, and the test depends on it: the 4 x 2 map comes before
  // the 2 x 1 map, and the 3 x 2 mask before the 1 x 1 mask. Renaming them could put the small
  // files first, and then leftovers would go unnoticed.
  ScratchDir dir;
  WriteFileBytes(dir / "a.btm", BtmFile(4, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}));
  WriteFileBytes(dir / "b.btm", BtmFile(2, 1, 1, {0x80, 0x07}));
  WriteFileBytes(dir / "c.rbt", RbtFile(3, {{0x82, 1, 2, 3}, {0x82, 4, 5, 6}}));
  WriteFileBytes(dir / "d.rbt", RbtFile(1, {{0x80, 9}}));
  const ToolRun run = RunQlData(dir, {"*.*"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  ExpectImage(dir / "a.btm.tga", 4, 2, {0xFF010101, 0xFF020202, 0xFF030303, 0xFF040404,  //
                                        0xFF050505, 0xFF060606, 0xFF070707, 0xFF080808});
  ExpectImage(dir / "b.btm.tga", 2, 1, {0xFF808080, 0xFF070707});
  ExpectImage(dir / "c.rbt.tga", 3, 2, {0x00010101, 0x00020202, 0x00030303, 0x00040404, 0x00050505, 0x00060606});
  ExpectImage(dir / "d.rbt.tga", 1, 1, {0x00090909});
}

// One row of the table: `what` becomes the test's name through CaseName, and `expected` is the
// whole directory after the run, input included, in sorted order.
struct LayerCountCase {
  const char* what;
  uint32_t layerCount;
  Names expected;
};

class QlDataLayerCountTest : public ::testing::TestWithParam<LayerCountCase> {};

// The second layer decides whether a height image is written, and a third adds no file. Its
// values, 0x30 and 0x31, appear in neither expected image, so taking the wrong layer would show.
TEST_P(QlDataLayerCountTest, HeightImageOnlyWithASecondLayer) {
  const LayerCountCase& c = GetParam();
  ScratchDir dir;
  // 2 x 1 pixels; layer n of pixel x holds 0x10 x (n + 1) + x.
  Bytes pixels;
  for (uint32_t x = 0; x < 2; ++x) {
    // Layers are interleaved pixel by pixel, so the layer loop has to be the inner one. With three
    // layers the bytes are 0x10, 0x20, 0x30, 0x11, 0x21, 0x31.
    for (uint32_t n = 0; n < c.layerCount; ++n) pixels.push_back(static_cast<uint8_t>(0x10 * (n + 1) + x));
  }
  WriteFileBytes(dir / "t.btm", BtmFile(2, 1, c.layerCount, pixels));
  const ToolRun run = RunQlData(dir, {"t.btm"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ListNames(dir.path()), c.expected);
  ExpectImage(dir / "t.btm.tga", 2, 1, {0xFF101010, 0xFF111111});
  if (c.layerCount > 1) ExpectImage(dir / "t.btm_h.tga", 2, 1, {0xFF202020, 0xFF212121});
}

INSTANTIATE_TEST_SUITE_P(Table, QlDataLayerCountTest,
                         ::testing::Values(LayerCountCase{"one", 1, {"t.btm", "t.btm.tga"}},
                                           LayerCountCase{"two", 2, {"t.btm", "t.btm.tga", "t.btm_h.tga"}},
                                           LayerCountCase{"three", 3, {"t.btm", "t.btm.tga", "t.btm_h.tga"}}),
                         [](const auto& p) { return CaseName(p.param.what); });

// The directory b.btm sorts between two good files, so the run has to get past the error to reach
// c.rbt. The exit code must still tell of the failure although the other two files were converted.
TEST(QlDataToolTest, UnreadableFileInTheMiddleCostsThatFileOnly) {
  ScratchDir dir;
  WriteFileBytes(dir / "a.btm", kMap);
  bool existed = false;
  ASSERT_TRUE(platform::MakeDirectory(dir / "b.btm", existed));  // found, but cannot be read
  WriteFileBytes(dir / "c.rbt", kMask);
  const ToolRun run = RunQlData(dir, {"*.*"});
  EXPECT_EQ(run.output, kBanner + "convert : a.btm\nconvert : b.btm\n# I/O error\n# cannot read : b.btm : is a directory\nconvert : c.rbt\n");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(ListNames(dir.path()), (Names{"a.btm", "a.btm.tga", "a.btm_h.tga", "b.btm", "c.rbt", "c.rbt.tga"}));
  ExpectImage(dir / "c.rbt.tga", 4, 2, kMaskImage);
}

// `name` also chooses the decoder through its extension, and `line` is the full error line with
// its newline, expected straight after the "convert : " line.
struct BadInputCase {
  const char* what;
  const char* name;
  Bytes bytes;
  const char* line;
  bool damaged = true;  // refused whatever the image form (not only for TGA's size limit)
};

// Takes the first `length` bytes of a file. `length` must not exceed the file's size, or the end
// iterator would lie outside the vector.
Bytes Cut(const Bytes& file, size_t length) { return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)); }

// Each file breaks one rule. Cutting 3 bytes off the map leaves its last four-byte palette entry
// with one byte. In the damaged mask, row 1 writes two of its four pixels and then has no byte
// left to go on with. The 65536-wide mask is one pixel over the limit, and an end byte alone keeps
// its row tiny.
std::vector<BadInputCase> BadInputCases() {
  Bytes wideMap = BtmFile(70000, 1, 1, Bytes(70000, 1));
  return {
      {"map cut in its palette", "bad.btm", Cut(kMap, kMap.size() - 3),
       "# bad.btm : palette entries run past the end of the file\n"},
      {"map cut in its header", "bad.btm", Cut(kMap, 20), "# bad.btm : file is shorter than its 56-byte header\n"},
      {"map too wide for TGA", "bad.btm", wideMap, "# bad.btm : image wider or taller than 65535 pixels\n", false},
      {"mask row runs off the data", "bad.rbt", RbtFile(4, {{0x00}, {0x81, 1, 2}}),
       "# bad.rbt : a coded row runs past the end of the row data\n"},
      {"mask too wide for TGA", "bad.rbt", RbtFile(65536, {{0x00}}),
       "# bad.rbt : image wider or taller than 65535 pixels\n", false},
  };
}

class QlDataBadFileTest : public ::testing::TestWithParam<BadInputCase> {};

// Checks three things at once: the message names the file, no image of the bad file appears, and
// the good mask sorted after it is still converted. The run as a whole has to fail all the same.
TEST_P(QlDataBadFileTest, NamesFileAndProblemWritesNothingAndGoesOn) {
  const BadInputCase& c = GetParam();
  ScratchDir dir;
  WriteFileBytes(dir / c.name, c.bytes);
  WriteFileBytes(dir / "z.rbt", kMask);  // after the bad file in search order
  const ToolRun run = RunQlData(dir, {"*.*"});
  EXPECT_EQ(run.output, kBanner + "convert : " + c.name + "\n" + c.line + "convert : z.rbt\n");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(ListNames(dir.path()), (Names{c.name, "z.rbt", "z.rbt.tga"}));
  // Cases that break nothing but the TGA size limit end here, because the refusal they expect does
  // not apply to PNG. Damaged files go on, and must give the same message in both forms.
  if (!c.damaged) return;
  // As PNG too: a mask's rows are all decoded before its image is begun.
  ScratchDir pngDir;
  WriteFileBytes(pngDir / c.name, c.bytes);
  WriteFileBytes(pngDir / "z.rbt", kMask);
  const ToolRun png = RunQlData(pngDir, {"--png", "*.*"});
  EXPECT_EQ(png.output, kBanner + "convert : " + c.name + "\n" + c.line + "convert : z.rbt\n");
  EXPECT_NE(png.exitCode, 0);
  EXPECT_EQ(ListNames(pngDir.path()), (Names{c.name, "z.rbt", "z.rbt.png"}));
}

INSTANTIATE_TEST_SUITE_P(Table, QlDataBadFileTest, ::testing::ValuesIn(BadInputCases()),
                         [](const auto& p) { return CaseName(p.param.what); });

// The two images of a map are written independently: the colour image fails, yet a.btm_h.tga has
// to appear. The directory in the way must survive as a directory and stay empty, so no partial or
// temporary file may be left in it.
TEST(QlDataToolTest, FailedWriteIsReportedAndLeavesNoFileOfThatName) {
  ScratchDir dir;
  WriteFileBytes(dir / "a.btm", kMap);
  bool existed = false;
  // A directory where the colour image should go: the write cannot take its place.
  ASSERT_TRUE(platform::MakeDirectory(dir / "a.btm.tga", existed));
  const ToolRun run = RunQlData(dir, {"a.btm"});
  // rfind with position 0 can match at the start alone, so this is a prefix test. The text after
  // the last " : " is the system's reason and differs between systems.
  EXPECT_EQ(run.output.rfind(kBanner + "convert : a.btm\n# cannot write : a.btm.tga : ", 0), 0u) << run.output;
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(ListNames(dir.path()), (Names{"a.btm", "a.btm.tga", "a.btm_h.tga"}));
  EXPECT_TRUE(platform::Stat(dir / "a.btm.tga").isDirectory);
  EXPECT_EQ(ListNames(dir / "a.btm.tga"), Names{});
}

// Argument and file differ in case, so the name has to be found by a search that ignores case. The
// file itself keeps the name "Mask.RBT"; the printed name and the image name are in small letters.
TEST(QlDataToolTest, FoundNameIsLowerCasedForPrintingAndOutputs) {
  ScratchDir dir;
  WriteFileBytes(dir / "Mask.RBT", kMask);
  const ToolRun run = RunQlData(dir, {"MASK.rbt"});
  EXPECT_EQ(run.output, kBanner + "convert : mask.rbt\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ListNames(dir.path()), (Names{"Mask.RBT", "mask.rbt.tga"}));
}

// An argument that converts nothing says why, and the run fails: a run that did nothing
// must not look like one that did everything. Where the reason is the system's own words
// (which differ between systems), `expected` ends in " : " and only the start is compared.
struct NothingConvertedCase {
  const char* what;
  std::vector<std::string> files;  // created, each holding "x", before the run
  const char* argument;
  const char* expected;  // the one line after the banner
};

class QlDataNothingConvertedTest : public ::testing::TestWithParam<NothingConvertedCase> {};

// Besides the message this checks that the exit code is exactly 1 and that the directory holds the
// files made beforehand and nothing else.
TEST_P(QlDataNothingConvertedTest, OneLineSaysWhyAndTheRunFails) {
  const NothingConvertedCase& c = GetParam();
  ScratchDir dir;
  for (const std::string& name : c.files) test::WriteFileText(dir / name, "x");
  const ToolRun run = RunQlData(dir, {c.argument});
  const std::string expected = c.expected;
  // An expected text ending in " : " stops where the system's reason begins. The length is checked
  // first, so that the subtraction cannot go below zero.
  if (expected.size() > 3 && expected.compare(expected.size() - 3, 3, " : ") == 0) {
    EXPECT_EQ(run.output.rfind(kBanner + expected, 0), 0u) << run.output;
    // The first newline after the banner must be the last character of the output, which proves
    // that exactly one line follows the banner.
    EXPECT_EQ(run.output.find('\n', kBanner.size()), run.output.size() - 1) << run.output;
    // The extra 1 stands for the closing newline, so the output has to hold at least one character
    // of the reason itself.
    EXPECT_GT(run.output.size(), kBanner.size() + expected.size() + 1) << run.output;
  } else {
    EXPECT_EQ(run.output, kBanner + expected);
  }
  EXPECT_EQ(run.exitCode, 1);
  std::vector<std::string> names = c.files;
  // ListNames is compared in sorted order, so the names from the table are sorted too and a case
  // may list its files in any order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(ListNames(dir.path()), names);
}

// The argument is echoed in small letters, "*.BTM" as "*.btm". A missing directory gets a message
// of its own, different from a missing file or a pattern without a match, and both '/' and '\' end
// the directory part.
INSTANTIATE_TEST_SUITE_P(
    Table, QlDataNothingConvertedTest,
    ::testing::Values(
        NothingConvertedCase{"pattern without match", {}, "*.BTM", "# no .btm or .rbt file matches : *.btm\n"},
        NothingConvertedCase{"pattern matching other files only", {"notes.txt"}, "*.*",
                             "# no .btm or .rbt file matches : *.*\n"},
        // A name without a dot is a pattern too; what it finds is passed over.
        NothingConvertedCase{"name without extension", {"data"}, "data", "# no .btm or .rbt file matches : data\n"},
        NothingConvertedCase{"plain name that does not exist", {"y.rbt"}, "X.RBT", "# x.rbt : no such file\n"},
        NothingConvertedCase{"pattern in a missing directory", {}, "none/*.btm", "# cannot read directory : none/ : "},
        NothingConvertedCase{"plain name in a missing directory", {}, "none\\x.btm",
                             "# cannot read directory : none\\ : "},
        NothingConvertedCase{"pattern in a file", {"f.txt"}, "f.txt/*.btm", "# cannot read directory : f.txt/ : "}),
    [](const auto& p) { return CaseName(p.param.what); });

// Landscapes get no pattern search: "*.LND" is taken as the name of one file, so map.lnd is not
// tried although it would match. The message therefore shows the pattern itself in small letters.
TEST(QlDataToolTest, LandscapePatternIsOpenedAsAFileName) {
  ScratchDir dir;
  test::WriteFileText(dir / "map.lnd", "x");
  const ToolRun run = RunQlData(dir, {"*.LND"});
  // The system's reason follows (no such file, or no such name at all on Windows).
  EXPECT_EQ(run.output.rfind(kBanner + "# I/O error\n# cannot read : *.lnd : ", 0), 0u) << run.output;
  EXPECT_NE(run.exitCode, 0);
}

// The directory is named in another case than it has on disk and must still be found. Its part of
// the path is dropped from the printed name and from the image names, so the images land where the
// program runs and not beside the input.
TEST(QlDataToolTest, PatternInAnotherDirectoryConvertsIntoTheCurrentOne) {
  ScratchDir dir;
  bool existed = false;
  ASSERT_TRUE(platform::MakeDirectory(dir / "Maps", existed));
  WriteFileBytes(dir / "Maps/Tile.btm", kMap);
  const ToolRun run = RunQlData(dir, {"maps/*.btm"});
  EXPECT_EQ(run.output, kBanner + "convert : tile.btm\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ListNames(dir.path()), (Names{"Maps", "tile.btm.tga", "tile.btm_h.tga"}));
  ExpectImage(dir / "tile.btm.tga", 3, 2, kMapColourImage);
}

// How many arguments count depends on the platform. Where the shell expands wildcards, all four
// are worked through in the order given, not sorted, and the missing one makes the exit code 1.
// Elsewhere the first alone is converted, so the missing file goes unmentioned and the exit code
// is 0.
TEST(QlDataToolTest, EveryArgumentIsTakenInOrder) {
  ScratchDir dir;
  WriteFileBytes(dir / "a.btm", kMap);
  WriteFileBytes(dir / "b.rbt", kMask);
  WriteFileBytes(dir / "c.btm", kMap);
  const ToolRun run = RunQlData(dir, {"c.btm", "nothing.rbt", "b.rbt", "a.btm"});
  if (platform::ShellExpandsWildcards()) {
    EXPECT_EQ(run.output,
              kBanner + "convert : c.btm\n# nothing.rbt : no such file\nconvert : b.rbt\nconvert : a.btm\n");
    EXPECT_EQ(run.exitCode, 1);
  } else {
    EXPECT_EQ(run.output, kBanner + "convert : c.btm\n");
    EXPECT_EQ(run.exitCode, 0);
  }
}

TEST(QlDataToolTest, LongNamesAndLongArgumentsWork) {
#ifdef _WIN32
  GTEST_SKIP() << "the system's ANSI file calls stop at 260 characters (MAX_PATH)";
#endif
  ScratchDir dir;
  // An argument far beyond 511 characters, and a file name near the system's limit.
  std::string directory;
  // Builds three nested directories of 200 letters each, "ppp.../qqq.../rrr.../", 603 characters
  // in all. Each level is created before the next because a directory needs its parent to exist.
  for (int level = 0; level < 3; ++level) {
    directory += std::string(200, static_cast<char>('p' + level)) + "/";
    bool existed = false;
    ASSERT_TRUE(platform::MakeDirectory(dir / directory, existed));
  }
  // The input name is 244 characters long, and "_h.tga" brings the longest output name to 250,
  // just under the 255 bytes that common file systems allow. Adding more letters could make the
  // write fail for the system's reasons.
  const std::string name = std::string(240, 'L') + ".btm";
  WriteFileBytes(dir / (directory + name), kMap);
  const ToolRun run = RunQlData(dir, {directory + "*.btm"});
  const std::string lowerName = std::string(240, 'l') + ".btm";
  EXPECT_EQ(run.output, kBanner + "convert : " + lowerName + "\n");
  EXPECT_EQ(run.exitCode, 0);
  // The height image is the one checked because its name is the longest the run creates.
  ExpectImage(dir / (lowerName + "_h.tga"), 3, 2, kMapHeightImage);
}

#ifndef _WIN32
// POSIX only: names holding "\", FIFOs and device links exist there alone.

TEST(QlDataPosixTest, NameFromTheListingIsOpenedAsItIs) {
  ScratchDir dir;
  // "a\b.btm" is one file beside the directory "a"; "a/b.btm" must not be read for it.
  WriteFileBytes(dir / "a\\b.btm", kMap);
  bool existed = false;
  ASSERT_TRUE(platform::MakeDirectory(dir / "a", existed));
  WriteFileBytes(dir / "a/b.btm", BtmFile(1, 1, 1, {0x55}));
  const ToolRun run = RunQlData(dir, {"*.btm"});
  EXPECT_EQ(run.output, kBanner + "convert : a\\b.btm\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ListNames(dir.path()), (Names{"a", "a\\b.btm", "a\\b.btm.tga", "a\\b.btm_h.tga"}));
  ExpectImage(dir / "a\\b.btm.tga", 3, 2, kMapColourImage);
  EXPECT_EQ(ListNames(dir / "a"), Names{"b.btm"});
}

// Two inputs whose images would have one name: the later is passed over, naming both, and
// the earlier one's images stay as they were written.
struct ImageClashCase {
  const char* what;
  std::vector<std::string> arguments;
  std::string expectedOutput;
  int expectedExit;
};

class QlDataImageClashTest : public ::testing::TestWithParam<ImageClashCase> {};

// Capitals sort before small letters, so Sky.btm is converted first and owns the name sky.btm.tga.
// The other two maps are single pixels, so if either replaced an image, the 3 x 2 size and the
// colours would no longer fit.
TEST_P(QlDataImageClashTest, ImagesOfTwoInputsNeverMix) {
  ScratchDir dir;
  bool existed = false;
  ASSERT_TRUE(platform::MakeDirectory(dir / "b", existed));
  WriteFileBytes(dir / "Sky.btm", kMap);
  WriteFileBytes(dir / "sky.btm", BtmFile(1, 1, 1, {0x55}));
  WriteFileBytes(dir / "b/Sky.btm", BtmFile(1, 1, 1, {0x66}));
  const ToolRun run = RunQlData(dir, GetParam().arguments);
  EXPECT_EQ(run.output, kBanner + GetParam().expectedOutput);
  EXPECT_EQ(run.exitCode, GetParam().expectedExit);
  ExpectImage(dir / "sky.btm.tga", 3, 2, kMapColourImage);
  ExpectImage(dir / "sky.btm_h.tga", 3, 2, kMapHeightImage);
}

// The exit code is 1 in each case, since passing over an input counts as a failure. The message
// gives the inputs in their own spelling, because in small letters the two names would look alike.
INSTANTIATE_TEST_SUITE_P(
    Table, QlDataImageClashTest,
    ::testing::Values(
        ImageClashCase{"case twins",
                       {"*.btm"},
                       "convert : sky.btm\n"
                       "# sky.btm : passed over, its images sky.btm.tga would replace those of Sky.btm\n",
                       1},
        ImageClashCase{"same name in another directory",
                       {"*.btm", "b/*.btm"},
                       "convert : sky.btm\n"
                       "# sky.btm : passed over, its images sky.btm.tga would replace those of Sky.btm\n"
                       "# b/Sky.btm : passed over, its images sky.btm.tga would replace those of Sky.btm\n",
                       1},
        // The same file reached again is converted again, not taken for a twin.
        ImageClashCase{"one file named twice",
                       {"S*.btm", "./S*.btm"},
                       "convert : sky.btm\n"
                       "# sky.btm : passed over, its images sky.btm.tga would replace those of Sky.btm\n"
                       "convert : sky.btm\n"
                       "# ./sky.btm : passed over, its images sky.btm.tga would replace those of Sky.btm\n",
                       1}),
    [](const auto& p) { return CaseName(p.param.what); });

// `fileName` holds the raw bytes created on disk, and `shownName` is what the output must print
// for them.
struct PrintedNameCase {
  const char* what;
  std::string fileName;
  std::string shownName;
};

class QlDataPrintedNameTest : public ::testing::TestWithParam<PrintedNameCase> {};

// Escaping applies to the printed name and not to the file: the image must carry the original
// bytes plus ".tga". Unescaped, the newline case would print a second line that looks like the
// conversion of b.rbt.
TEST_P(QlDataPrintedNameTest, NamesReachTheTerminalEscapedAndTheImagesTheirBytes) {
  ScratchDir dir;
  WriteFileBytes(dir / GetParam().fileName, kMask);
  const ToolRun run = RunQlData(dir, {"*.rbt"});
  EXPECT_EQ(run.output, kBanner + "convert : " + GetParam().shownName + "\n");
  EXPECT_EQ(run.exitCode, 0);
  ExpectImage(dir / (GetParam().fileName + ".tga"), 4, 2, kMaskImage);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QlDataPrintedNameTest,
    ::testing::Values(PrintedNameCase{"escape sequence", "\x1b[2j.rbt", "\\x1B[2j.rbt"},
                      PrintedNameCase{"newline", "a\nconvert : b.rbt", "a\\x0Aconvert : b.rbt"},
                      PrintedNameCase{"bidi override", "x\xE2\x80\xAEtbr.rbt", "x\\u202Etbr.rbt"},
                      PrintedNameCase{"windows-1252", "caf\xE9.rbt", "caf\\xE9.rbt"}),
    [](const auto& p) { return CaseName(p.param.what); });

struct SpecialFileCase {
  const char* what;
  std::vector<std::string> arguments;
};

class QlDataSpecialFileTest : public ::testing::TestWithParam<SpecialFileCase> {};

TEST_P(QlDataSpecialFileTest, RefusedWithoutWaitingAndTheNextFileIsConverted) {
  ScratchDir dir;
  // Opening a FIFO for reading normally waits until a writer comes, and none does here. If the
  // program opened it that way before checking its type, the run would hang.
  ASSERT_EQ(::mkfifo((dir / "f.rbt").c_str(), 0600), 0);
  // The link has the name of a mask but leads to a device, so the type that counts is that of the
  // target and not of the link.
  std::filesystem::create_symlink("/dev/null", dir / "n.rbt");
  WriteFileBytes(dir / "z.rbt", kMask);
  const ToolRun run = RunQlData(dir, GetParam().arguments);
  EXPECT_EQ(run.output, kBanner +
                            "convert : f.rbt\n# I/O error\n# cannot read : f.rbt : is not a regular file\n"
                            "convert : n.rbt\n# I/O error\n# cannot read : n.rbt : is not a regular file\n"
                            "convert : z.rbt\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ListNames(dir.path()), (Names{"f.rbt", "n.rbt", "z.rbt", "z.rbt.tga"}));
}

// Runs the same three files through both ways in, the search and the plain name, which must refuse
// special files with the same words.
INSTANTIATE_TEST_SUITE_P(Table, QlDataSpecialFileTest,
                         ::testing::Values(SpecialFileCase{"found by a pattern", {"*.rbt"}},
                                           SpecialFileCase{"named", {"f.rbt", "n.rbt", "z.rbt"}}),
                         [](const auto& p) { return CaseName(p.param.what); });
#endif

// --png: every image the TGA run writes comes as PNG instead, holding the same pixels (as
// an independent reader sees both), in the smallest form that holds them exactly.
struct PngOutputCase {
  const char* what;
  const char* name;
  Bytes file;
  std::vector<std::pair<std::string, std::string>> images;  // image name without extension, its PNG mode
};

class QlDataPngTest : public ::testing::TestWithParam<PngOutputCase> {};

// Converts the same file in two directories and takes the TGA result as the reference for the PNG,
// so no pixels have to be listed here. The listing at the end proves that --png leaves no TGA
// beside the PNG images.
TEST_P(QlDataPngTest, SamePixelsAsTheTgaInTheSmallestExactForm) {
  const PngOutputCase& c = GetParam();
  ScratchDir tga, png;
  WriteFileBytes(tga / c.name, c.file);
  WriteFileBytes(png / c.name, c.file);
  // The TGA run has to succeed before anything is compared, so its failure ends the test at once.
  ASSERT_EQ(RunQlData(tga, {c.name}).exitCode, 0);
  const ToolRun run = RunQlData(png, {"--png", c.name});
  EXPECT_EQ(run.output, kBanner + "convert : " + c.name + "\n");
  EXPECT_EQ(run.exitCode, 0);
  Names expected{c.name};
  for (const auto& image : c.images) {
    expected.push_back(image.first + ".png");
    const test::ReadBackImage fromTga = test::ReadWithPillow(tga / (image.first + ".tga"));
    const test::ReadBackImage fromPng = test::ReadWithPillow(png / (image.first + ".png"));
    ASSERT_EQ(fromPng.error, "") << image.first;
    // The mode is compared only when Pillow itself is there to report it; size and pixels are
    // compared either way.
    if (test::HavePillow()) {
      EXPECT_EQ(fromPng.mode, image.second) << image.first;
    }
    EXPECT_EQ(fromPng.width, fromTga.width);
    EXPECT_EQ(fromPng.height, fromTga.height);
    EXPECT_EQ(fromPng.pixels, fromTga.pixels) << image.first;
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListNames(png.path()), expected);
}

// The palette of opaque greys is the case to watch: each entry has equal red, green and blue and
// full alpha, so plain grey holds it exactly. A grey mask cannot use that form, since its pixels
// have alpha 0, and is expected with a palette.
INSTANTIATE_TEST_SUITE_P(
    Table, QlDataPngTest,
    ::testing::Values(
        PngOutputCase{"palette map with heights", "t.btm", kMap, {{"t.btm", "P"}, {"t.btm_h", "L"}}},
        PngOutputCase{"grey map", "g.btm", BtmFile(2, 3, 1, {0x80, 0x07, 0, 255, 9, 9}), {{"g.btm", "L"}}},
        PngOutputCase{"palette map of opaque greys", "o.btm",
                      BtmFile(2, 1, 1, {0, 1}, {{9, 9, 9, 0xFF}, {200, 200, 200, 0xFF}}), {{"o.btm", "L"}}},
        PngOutputCase{"grey mask", "m.rbt", kMask, {{"m.rbt", "P"}}},
        PngOutputCase{"palette mask", "p.rbt", RbtFile(2, {{0x80, 1, 0x00}}, {{0x11, 0x22, 0x33, 0x44}, {0x55, 0x66, 0x77, 0x88}}),
                      {{"p.rbt", "P"}}}),
    [](const auto& p) { return CaseName(p.param.what); });

// The grey map and the grey mask have no palette and so get no .gpl file. In the one that is
// written, 0x11 is printed as 17 and alpha 0x44 as 68, while entry 2 has full alpha and carries no
// alpha note.
TEST(QlDataToolTest, PaletteFileHoldsTheEntriesForPaletteFilesOnly) {
  ScratchDir dir;
  WriteFileBytes(dir / "t.btm", kMap);
  WriteFileBytes(dir / "g.btm", BtmFile(2, 1, 1, {0x80, 0x07}));
  WriteFileBytes(dir / "m.rbt", kMask);
  const ToolRun run = RunQlData(dir, {"--palette", "*.*"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ListNames(dir.path()),
            (Names{"g.btm", "g.btm.tga", "m.rbt", "m.rbt.tga", "t.btm", "t.btm.gpl", "t.btm.tga", "t.btm_h.tga"}));
  const Bytes palette = test::ReadFileBytes(dir / "t.btm.gpl");
  EXPECT_EQ(std::string(palette.begin(), palette.end()),
            "GIMP Palette\nName: t.btm\nColumns: 16\n#\n"
            " 17  34  51\tIndex 0 alpha 68\n"
            "161 162 163\tIndex 1 alpha 164\n"
            "  1   2   3\tIndex 2\n");
}

// The PNG counterpart of the failed TGA write: the colour image cannot replace the directory, the
// height image is still written, and nothing is left inside the directory.
TEST(QlDataToolTest, FailedPngWriteIsReportedAndLeavesNoFileOfThatName) {
  ScratchDir dir;
  WriteFileBytes(dir / "a.btm", kMap);
  bool existed = false;
  ASSERT_TRUE(platform::MakeDirectory(dir / "a.btm.png", existed));
  const ToolRun run = RunQlData(dir, {"--png", "a.btm"});
  EXPECT_EQ(run.output.rfind(kBanner + "convert : a.btm\n# cannot write : a.btm.png : ", 0), 0u) << run.output;
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(ListNames(dir.path()), (Names{"a.btm", "a.btm.png", "a.btm_h.png"}));
  EXPECT_EQ(ListNames(dir / "a.btm.png"), Names{});
}

}  // namespace
}  // namespace ql
