// The ql_import program as a modder runs it after ql_data: unedited images give every file
// back byte for byte, whatever TGA form an editor saved them in (our test encoder's forms,
// and Pillow's own writer), an edit arrives, problems cost their own file only, and nothing
// is ever written over an original.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QL_data/layers/tga_reader.h"
#include "platform/platform.h"
#include "tests/layers/layer_fixtures.h"
#include "tests/layers/pillow_reader.h"
#include "tests/layers/tga_forms.h"
#include "tests/support/test_support.h"

namespace ql {
namespace {

using test::BtmFile;
using test::ListNames;
using test::PaletteColour;
using test::RbtFile;
using test::ReadFileBytes;
using test::ScratchDir;
using test::ToolRun;
using test::WriteFileBytes;
using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

// Expected outputs start from this text, so a changed banner line fails nearly every test here at
// once. QL_VERSION is a string literal macro that the preprocessor joins in, so a new version
// number needs no edit.
const std::string kBanner =
    "# ql_import : QUELLAR layer import\n"
    "# puts edited TGA and PNG images back into layer maps (.btm) and masks (.rbt)\n"
    "# version : " QL_VERSION "\n"
    "#\n";

// Fields run red, green, blue, alpha, while a pixel is written as 0xAARRGGBB: entry 1 is the pixel
// 0xA4A1A2A3. This has to stay above the files below, because globals of one source file are
// initialised in order and kMap and kMask read it.
const std::vector<PaletteColour> kColours = {{0x11, 0x22, 0x33, 0x44}, {0xA1, 0xA2, 0xA3, 0xA4}, {1, 2, 3, 0xFF}};
// A 3 x 2 map, two layers, palette; a grey map of one layer; a palette mask and a grey one.
const Bytes kMap = BtmFile(3, 2, 2, {0, 10, 1, 11, 2, 12, 2, 20, 0, 21, 1, 22}, kColours);
// Without a palette the bytes themselves are the grey levels, which sends this map down a
// different path from kMap.
const Bytes kGreyMap = BtmFile(2, 2, 1, {5, 6, 7, 8});
// The second row's bytes stand for the pixels 00 01 00. The row is spelled differently from the
// way the importer codes a changed row, so getting it back unchanged shows that unedited rows keep
// their original coding.
const Bytes kMask = RbtFile(3, {{0x80, 2, 0x00}, {0xC0, 0x81, 1, 0}}, kColours);
const Bytes kGreyMask = RbtFile(4, {{0x81, 0x10, 0x20, 0x00}, {0xC2, 0x80, 0x9C}});

// Runs the program with the scratch directory as its working directory, so relative patterns,
// image names and the default output directory all resolve inside it.
ToolRun RunProgram(const char* program, const ScratchDir& dir, const std::vector<std::string>& arguments) {
  return test::RunTool(program, arguments, dir.path());
}

// A directory with the four files and the images ql_data made of them.
void PrepareGame(const ScratchDir& dir) {
  // The mixed-case spellings matter: the images and the printed names are lower case
  // (tile.btm.tga), while an imported file must get back the spelling of its original (Tile.BTM).
  WriteFileBytes(dir / "Tile.BTM", kMap);
  WriteFileBytes(dir / "grey.btm", kGreyMap);
  WriteFileBytes(dir / "mask.rbt", kMask);
  WriteFileBytes(dir / "GREY.RBT", kGreyMask);
  // A failed ASSERT returns from this helper only. The calling test carries on and then fails on
  // its own checks.
  ASSERT_EQ(RunProgram(QL_PROGRAM_QL_DATA, dir, {"*.*"}).exitCode, 0);
}

// Sets the pixel at column x of the picture's row y (0 = top) of a ql_data image.
void PaintPixel(const std::string& path, uint32_t x, uint32_t y, uint32_t colour) {
  // Works only on the uncompressed 32-bit form with an 18-byte header and the bottom row first.
  // Width and height are little-endian words at bytes 12 and 14. For pixel (2, 1) of a 3 x 2 image
  // the offset is 18 + ((2 - 1 - 1) * 3 + 2) * 4 = 26.
  Bytes image = ReadFileBytes(path);
  const uint32_t width = image[12] | (image[13] << 8);
  const uint32_t height = image[14] | (image[15] << 8);
  const size_t at = 18 + (size_t{height - 1 - y} * width + x) * 4;  // bottom row stored first
  // The low byte goes first, giving the blue, green, red, alpha order of a TGA pixel. at() throws
  // if the position lies outside the image, so a wrong coordinate cannot pass silently.
  for (int i = 0; i < 4; ++i) image.at(at + i) = static_cast<uint8_t>(colour >> (8 * i));
  WriteFileBytes(path, image);
}

// An option alone is not enough to start work: without a pattern the program must fail and leave
// the directory empty, with no output directory made.
TEST(QlImportToolTest, NoPatternPrintsTheUsage) {
  ScratchDir dir;
  const ToolRun run = RunProgram(QL_PROGRAM_QL_IMPORT, dir, {"-r"});
  // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
  // usage text may change freely.
  EXPECT_EQ(run.output.rfind(kBanner + "# USAGE : ql_import [-o DIR] [-r] [-m] PATTERN...\n", 0), 0u) << run.output;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ListNames(dir.path()), Names{});
}

TEST(QlImportToolTest, UneditedImagesGiveEveryFileBackUnderItsOwnName) {
  ScratchDir dir;
  PrepareGame(dir);
  const ToolRun run = RunProgram(QL_PROGRAM_QL_IMPORT, dir, {"*.btm", "*.RBT"});
  // Files are reported pattern by pattern in the order given, and sorted by their lower-case names
  // within each pattern.
  EXPECT_EQ(run.output, kBanner +
                            "import : grey.btm\n"
                            "import : tile.btm\n"
                            "import : grey.rbt\n"
                            "import : mask.rbt\n");
  EXPECT_EQ(run.exitCode, 0);
  // This list is in byte order, where capitals come before small letters, so it differs from the
  // order of the printed lines.
  EXPECT_EQ(ListNames(dir / "imported"), (Names{"GREY.RBT", "Tile.BTM", "grey.btm", "mask.rbt"}));
  EXPECT_EQ(ReadFileBytes(dir / "imported/Tile.BTM"), kMap);
  EXPECT_EQ(ReadFileBytes(dir / "imported/grey.btm"), kGreyMap);
  EXPECT_EQ(ReadFileBytes(dir / "imported/mask.rbt"), kMask);
  EXPECT_EQ(ReadFileBytes(dir / "imported/GREY.RBT"), kGreyMask);
  EXPECT_EQ(ReadFileBytes(dir / "Tile.BTM"), kMap);
}

// Runs ql_import on the prepared game and checks that every file came back as it was.
void ExpectEveryFileBack(const ScratchDir& dir) {
  // One pattern takes in maps, masks and images together. The images must not be reported as
  // templates, and the exact output also rules out any "changed to fit" line, so a lossy match
  // that happened to give the right bytes would still fail.
  const ToolRun run = RunProgram(QL_PROGRAM_QL_IMPORT, dir, {"*.*"});
  EXPECT_EQ(run.output, kBanner +
                            "import : grey.btm\n"
                            "import : grey.rbt\n"
                            "import : mask.rbt\n"
                            "import : tile.btm\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir / "imported/Tile.BTM"), kMap);
  EXPECT_EQ(ReadFileBytes(dir / "imported/grey.btm"), kGreyMap);
  EXPECT_EQ(ReadFileBytes(dir / "imported/mask.rbt"), kMask);
  EXPECT_EQ(ReadFileBytes(dir / "imported/GREY.RBT"), kGreyMask);
}

// One test case per TGA form. The parameter is the form itself, which the test uses both to ask
// whether a picture fits and to encode it.
class EditorFormToolTest : public ::testing::TestWithParam<test::TgaForm> {};

TEST_P(EditorFormToolTest, UneditedImagesSavedInTheFormGiveEveryFileBack) {
  ScratchDir dir;
  PrepareGame(dir);
  // Every image saved again in the form, where the form holds it (a colour picture is
  // not saved as grey).
  for (const std::string& name : ListNames(dir.path())) {
    // Leaves the original maps and masks alone. The length check comes first because size() - 4
    // would wrap round for a shorter name and compare() would then throw.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".tga") != 0) continue;
    const Bytes file = ReadFileBytes(dir / name);
    Picture picture;
    ASSERT_EQ(DecodeTga(file.data(), file.size(), picture), TgaReadStatus::kOk) << name;
    // The encoder takes one flat run of pixels, top row first, so the picture's rows are joined
    // here one after another.
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; y < picture.height(); ++y) {
      pixels.insert(pixels.end(), picture.Row(y), picture.Row(y) + picture.width());
    }
    // A skipped image stays as ql_data wrote it, so the import still finds a full set of images
    // and all four files can be checked for every form.
    if (!test::Holds(GetParam(), pixels)) continue;
    WriteFileBytes(dir / name, test::EncodeTga(pixels, picture.width(), picture.height(), GetParam()));
  }
  ExpectEveryFileBack(dir);
}

// GoogleTest accepts only letters, digits and underscores in case names, so the readable
// description goes through CaseName first.
INSTANTIATE_TEST_SUITE_P(Table, EditorFormToolTest, ::testing::ValuesIn(test::EditorForms()),
                         [](const auto& param) { return test::CaseName(param.param.what); });

// One way of saving with Pillow: its image mode (RGBA, RGB, L for 8-bit grey, P for palette) and
// whether the TGA is run-length coded.
struct PillowCase {
  const char* what;
  const char* mode;
  bool rle;
};

class PillowResaveToolTest : public ::testing::TestWithParam<PillowCase> {};

// Pillow is a TGA writer we did not make: its defaults are what many scripts and tools save.
TEST_P(PillowResaveToolTest, UneditedImagesSavedByPillowGiveEveryFileBack) {
  // Pillow is optional on a build machine. GTEST_SKIP returns from the test, so nothing is
  // prepared and the case shows as skipped, not passed.
  if (!test::HavePillow()) GTEST_SKIP() << "no Python with Pillow to run";
  ScratchDir dir;
  PrepareGame(dir);
  // The helper returns its error text, so comparing with an empty string puts the reason into the
  // failure message.
  ASSERT_EQ(test::ResaveWithPillow(dir.path(), GetParam().mode, GetParam().rle), "");
  ExpectEveryFileBack(dir);
}

INSTANTIATE_TEST_SUITE_P(Table, PillowResaveToolTest,
                         ::testing::Values(PillowCase{"RGBA", "RGBA", false}, PillowCase{"RGBA RLE", "RGBA", true},
                                           PillowCase{"RGB", "RGB", false}, PillowCase{"RGB RLE", "RGB", true},
                                           PillowCase{"grey", "L", false}, PillowCase{"grey RLE", "L", true},
                                           PillowCase{"palette", "P", false}, PillowCase{"palette RLE", "P", true}),
                         [](const auto& param) { return test::CaseName(param.param.what); });

// Three kinds of edit are told apart by the count: an exact palette colour and a true grey level
// fit as they are, while the mask's colour has alpha 0xFE against 0xFF in entry 2 and is the only
// one reported.
TEST(QlImportToolTest, EditsArriveAndColoursOffThePaletteAreCounted) {
  ScratchDir dir;
  PrepareGame(dir);
  PaintPixel(dir / "tile.btm.tga", 2, 1, 0xA4A1A2A3);    // entry 1
  PaintPixel(dir / "tile.btm_h.tga", 0, 0, 0xFF777777);  // height 0x77
  PaintPixel(dir / "mask.rbt.tga", 0, 1, 0xFE010203);    // nearest entry 2
  const ToolRun run = RunProgram(QL_PROGRAM_QL_IMPORT, dir, {"-o", "mod", "tile.btm", "mask.rbt"});
  EXPECT_EQ(run.output, kBanner +
                            "import : tile.btm\n"
                            "import : mask.rbt\n"
                            "# mask.rbt : 1 pixels changed to fit\n");
  EXPECT_EQ(run.exitCode, 0);
  // The expected file is built from the original bytes, so any other changed byte fails too.
  // Pixels follow the 56-byte header with their two layer bytes side by side: row 1, column 2 has
  // its palette index at 56 + 5 * 2 = 66, and the first pixel's height is at 57, where 10 becomes
  // 0x77.
  Bytes map = kMap;
  map[56 + (1 * 3 + 2) * 2] = 1;
  map[56 + 1] = 0x77;
  EXPECT_EQ(ReadFileBytes(dir / "mod/Tile.BTM"), map);
  // Row 1 was 00 01 00 and is now 02 01 00, coded afresh; row 0 is coded as before.
  EXPECT_EQ(ReadFileBytes(dir / "mod/mask.rbt"), RbtFile(3, {{0x80, 2, 0x00}, {0x81, 2, 1, 0x00}}, kColours));
}

// Four different failures are mixed with two good files in one run. Each failure must be reported
// under its own file, the good files must still be written, and the exit code must be 1 although
// part of the work succeeded.
TEST(QlImportToolTest, ProblemsCostTheirOwnFileOnly) {
  ScratchDir dir;
  PrepareGame(dir);
  ASSERT_TRUE(platform::RemoveFile(dir / "grey.btm.tga"));
  // Uncompressed pixels labelled RLE: the first pixel's blue byte reads as a packet that
  // runs past the end.
  Bytes mislabelled = ReadFileBytes(dir / "grey.rbt.tga");
  // Byte 2 of a TGA header is the image type, and 10 means run-length coded true colour. The pixel
  // data itself is left as it was.
  mislabelled[2] = 10;
  WriteFileBytes(dir / "grey.rbt.tga", mislabelled);
  // The bad map gets a readable image, so the message can only come from the map being 40 bytes
  // long, less than its header.
  WriteFileBytes(dir / "bad.btm", Bytes(40, 0));
  WriteFileBytes(dir / "bad.btm.tga", ReadFileBytes(dir / "tile.btm.tga"));
  // Here both the map and the image are well formed and only their sizes disagree: 5 x 1 against 3
  // x 2.
  WriteFileBytes(dir / "wide.btm", BtmFile(5, 1, 1, {1, 2, 3, 4, 5}));
  WriteFileBytes(dir / "wide.btm.tga", ReadFileBytes(dir / "tile.btm.tga"));
  const ToolRun run = RunProgram(QL_PROGRAM_QL_IMPORT, dir, {"*.*"});
  EXPECT_EQ(run.output, kBanner +
                            "import : bad.btm\n"
                            "# bad.btm : file is shorter than its 56-byte header\n"
                            "import : grey.btm\n"
                            "# grey.btm : passed over, image grey.btm.tga or grey.btm.png missing\n"
                            "import : grey.rbt\n"
                            "# grey.rbt.tga : TGA image is damaged: an RLE packet runs past the end of the image\n"
                            "import : mask.rbt\n"
                            "import : tile.btm\n"
                            "import : wide.btm\n"
                            "# wide.btm : image is 3 x 2, the file is 5 x 1: edit the image at the file's size\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ListNames(dir / "imported"), (Names{"Tile.BTM", "mask.rbt"}));
}

TEST(QlImportToolTest, NeverWritesOverTheOriginal) {
  ScratchDir dir;
  PrepareGame(dir);
  // The edit is what makes the test able to fail. An unedited import gives the original bytes
  // back, so writing over the original would go unnoticed.
  PaintPixel(dir / "grey.btm.tga", 0, 0, 0xFF000000);
  const ToolRun run = RunProgram(QL_PROGRAM_QL_IMPORT, dir, {"-o", ".", "grey.btm"});
  EXPECT_EQ(run.output, kBanner +
                            "import : grey.btm\n"
                            "# grey.btm : not written, . holds the original; choose another -o directory\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadFileBytes(dir / "grey.btm"), kGreyMap);
  // Named another way, the originals' directory is still refused.
  bool existed = false;
  ASSERT_TRUE(platform::MakeDirectory(dir / "sub", existed));
  WriteFileBytes(dir / "sub/grey.btm", kGreyMap);
  // Images are looked up by file name in the working directory, so sub/grey.btm would also pick up
  // the edited grey.btm.tga. The output directory is spelled with a leading "./" and a trailing
  // slash to show that comparing the path texts is not enough.
  const ToolRun other = RunProgram(QL_PROGRAM_QL_IMPORT, dir, {"-o", "./sub/", "sub/grey.btm"});
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_EQ(ReadFileBytes(dir / "sub/grey.btm"), kGreyMap);
  // The refusal must leave nothing else behind in the directory either, such as a partly written
  // file.
  EXPECT_EQ(ListNames(dir / "sub"), Names{"grey.btm"});
}

TEST(QlImportToolTest, PatternMatchingNothingFails) {
  ScratchDir dir;
  const ToolRun run = RunProgram(QL_PROGRAM_QL_IMPORT, dir, {"*.btm"});
  EXPECT_EQ(run.output, kBanner + "# no .btm or .rbt file matches : *.btm\n");
  EXPECT_EQ(run.exitCode, 1);
  // The output directory must not be made when there is nothing to put into it.
  EXPECT_EQ(ListNames(dir.path()), Names{});
}

// The images of PrepareGame: whether each shows palette colours or grey levels.
struct GameImage {
  const char* name;  // without extension
  bool palette;
};
// The base names of the images ql_data makes. The two-layer map gives two, its colours and, under
// the _h name, its heights as grey levels.
const GameImage kGameImages[] = {
    {"tile.btm", true}, {"tile.btm_h", false}, {"grey.btm", false}, {"mask.rbt", true}, {"grey.rbt", false}};

TEST(QlImportToolTest, PngImagesOfQlDataGiveEveryFileBack) {
  ScratchDir dir;
  // PrepareGame is not used because it also leaves TGA images, and a file that has both a TGA and
  // a PNG image is passed over.
  WriteFileBytes(dir / "Tile.BTM", kMap);
  WriteFileBytes(dir / "grey.btm", kGreyMap);
  WriteFileBytes(dir / "mask.rbt", kMask);
  WriteFileBytes(dir / "GREY.RBT", kGreyMask);
  ASSERT_EQ(RunProgram(QL_PROGRAM_QL_DATA, dir, {"--png", "*.*"}).exitCode, 0);
  ExpectEveryFileBack(dir);
}

// Unedited pictures re-saved by a second PNG writer (Pillow) in the forms editors export:
// every file comes back byte for byte. A form that cannot hold palette colours is used for
// the grey pictures only; the palette pictures then keep RGBA.
struct EditorForm {
  // These three fields give the case name, the form argument handed to the script, and whether
  // that form can carry the palette pictures as well.
  const char* what;
  const char* form;  // save_as.py's FORM
  bool forPalette;
};

class QlImportEditorFormTest : public ::testing::TestWithParam<EditorForm> {};

TEST_P(QlImportEditorFormTest, UneditedPictureGivesTheOriginalBack) {
  const std::string python = test::PythonWithPillow();
  if (python.empty()) GTEST_SKIP() << "no python3 with Pillow";
  const EditorForm& c = GetParam();
  ScratchDir dir;
  WriteFileBytes(dir / "Tile.BTM", kMap);
  WriteFileBytes(dir / "grey.btm", kGreyMap);
  WriteFileBytes(dir / "mask.rbt", kMask);
  WriteFileBytes(dir / "GREY.RBT", kGreyMask);
  // The p form re-saves ql_data's own palette PNGs; the others start from the TGA images.
  const bool fromPng = std::string(c.form) == "p";
  ASSERT_EQ(RunProgram(QL_PROGRAM_QL_DATA, dir, fromPng ? std::vector<std::string>{"--png", "*.*"}
                                                        : std::vector<std::string>{"*.*"})
                .exitCode,
            0);
  const std::string script = std::string(QL_SOURCE_DIR) + "/tests/import/save_as.py";
  for (const GameImage& image : kGameImages) {
    const std::string source = std::string(image.name) + (fromPng ? ".png" : ".tga");
    // The script saves under a name of its own because in the p form the source is already called
    // NAME.png, the name the result has to end up with.
    const std::string saved = std::string(image.name) + ".saved.png";
    // Each round therefore tests the form on the pictures able to hold it, and the rest of the set
    // stays importable.
    const char* form = image.palette && !c.forPalette ? "rgba" : c.form;
    if (fromPng && !image.palette) continue;  // grey pictures stay as ql_data wrote them
    const ToolRun save = RunProgram(python.c_str(), dir, {script, source, saved, form});
    ASSERT_EQ(save.exitCode, 0) << save.output;
    // The source has to go before the result is written. A TGA left beside the new PNG would get
    // the file passed over, and in the p form both have the same name, so removing it afterwards
    // would delete the result.
    ASSERT_TRUE(platform::RemoveFile(dir / source));
    WriteFileBytes(dir / (std::string(image.name) + ".png"), ReadFileBytes(dir / saved));
    ASSERT_TRUE(platform::RemoveFile(dir / saved));
  }
  ExpectEveryFileBack(dir);
}

// "RGB without alpha" is used for palette pictures too. It drops alphas such as 0x44 and 0xA4, yet
// the files must come back with no pixel counted as changed, so a picture without alpha has to be
// matched by colour alone.
INSTANTIATE_TEST_SUITE_P(Table, QlImportEditorFormTest,
                         ::testing::Values(EditorForm{"RGBA", "rgba", true}, EditorForm{"RGB without alpha", "rgb", true},
                                           EditorForm{"grey", "l", false}, EditorForm{"grey and alpha", "la", false},
                                           EditorForm{"16-bit grey", "l16", false},
                                           EditorForm{"palette kept", "p", true}),
                         [](const auto& p) { return test::CaseName(p.param.what); });

TEST(QlImportToolTest, AMapWhoseImageIsBothTgaAndPngIsPassedOver) {
  ScratchDir dir;
  PrepareGame(dir);
  // Adds PNG images for tile.btm only, beside the TGA ones already there. grey.btm keeps a single
  // image and shows that the run goes on after the refusal.
  ASSERT_EQ(RunProgram(QL_PROGRAM_QL_DATA, dir, {"--png", "tile.btm"}).exitCode, 0);
  const ToolRun run = RunProgram(QL_PROGRAM_QL_IMPORT, dir, {"tile.btm", "grey.btm"});
  EXPECT_EQ(run.output, kBanner +
                            "import : tile.btm\n"
                            "# tile.btm : passed over, both tile.btm.tga and tile.btm.png exist; keep one\n"
                            "import : grey.btm\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ListNames(dir / "imported"), Names{"grey.btm"});
}

TEST(QlImportToolTest, MarksShowWherePixelsWereChangedToFit) {
  ScratchDir dir;
  PrepareGame(dir);
  PaintPixel(dir / "tile.btm.tga", 2, 1, 0xFE010203);    // off the palette: nearest entry 2
  // The channels 0x77, 0x77 and 0x78 are 119, 119 and 120. Their mean, 119.33, is stored as 119,
  // and the pixel counts as changed because its channels differ.
  PaintPixel(dir / "tile.btm_h.tga", 0, 0, 0xFF777778);  // not grey: the mean 0x77
  PaintPixel(dir / "tile.btm.tga", 1, 0, 0xA4A1A2A3);    // exactly entry 1: not marked
  const ToolRun run = RunProgram(QL_PROGRAM_QL_IMPORT, dir, {"-m", "-o", "mod", "tile.btm", "grey.btm"});
  // The count covers both layers of the map: one pixel from the colour image and one from the
  // height image. The path goes through JoinPath because the separator depends on the platform.
  EXPECT_EQ(run.output, kBanner +
                            "import : tile.btm\n"
                            "# tile.btm : 2 pixels changed to fit\n"
                            "# tile.btm : changed pixels marked in " + platform::JoinPath("mod", "tile.btm.fit.png") +
                            "\n"
                            "import : grey.btm\n");
  EXPECT_EQ(run.exitCode, 0);
  // grey.btm was imported with -m as well but gets no mark image, since none of its pixels had to
  // change.
  EXPECT_EQ(ListNames(dir / "mod"), (Names{"Tile.BTM", "grey.btm", "tile.btm.fit.png"}));
  const test::ReadBackImage marks = test::ReadWithPillow(dir / "mod/tile.btm.fit.png");
  ASSERT_EQ(marks.error, "");
  EXPECT_EQ(marks.width, 3u);
  EXPECT_EQ(marks.height, 2u);
  // Pixels run row by row from the top. Opaque red marks (0, 0), changed in the heights, and (2,
  // 1), changed in the colours, so one picture gathers the marks of both layers. Everything else
  // is fully transparent.
  EXPECT_EQ(marks.pixels, (std::vector<uint32_t>{0xFFFF0000, 0, 0, 0, 0, 0xFFFF0000}));
}

TEST(QlImportToolTest, MissingPatternDirectoryIsNamed) {
  ScratchDir dir;
  const ToolRun run = RunProgram(QL_PROGRAM_QL_IMPORT, dir, {"none/*.btm"});
  // Only the start is compared because the reason at the end of the line can vary with the system.
  EXPECT_EQ(run.output.rfind(kBanner + "# cannot read directory : none/ : ", 0), 0u) << run.output;
  EXPECT_EQ(run.exitCode, 1);
}

TEST(QlImportToolTest, AnImageThatCannotBeReadIsNamedWithTheReason) {
  ScratchDir dir;
  PrepareGame(dir);
  ASSERT_TRUE(platform::RemoveFile(dir / "grey.btm.tga"));
  bool existed = false;
  // A directory under the image's name exists but cannot be read as a file, which must be reported
  // differently from a missing image. The real image is removed first because the two cannot share
  // a name.
  ASSERT_TRUE(platform::MakeDirectory(dir / "grey.btm.tga", existed));
  const ToolRun run = RunProgram(QL_PROGRAM_QL_IMPORT, dir, {"grey.btm"});
  EXPECT_EQ(run.output, kBanner + "import : grey.btm\n# cannot read : grey.btm.tga : is a directory\n");
  EXPECT_EQ(run.exitCode, 1);
}

TEST(QlImportToolTest, OutputDirectoryIsMadeWithItsParents) {
  ScratchDir dir;
  PrepareGame(dir);
  const ToolRun run = RunProgram(QL_PROGRAM_QL_IMPORT, dir, {"-o", "mod/maps/new", "grey.btm"});
  EXPECT_EQ(run.output, kBanner + "import : grey.btm\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir / "mod/maps/new/grey.btm"), kGreyMap);
}

// Two templates of one run that would read the same images, or write the same file: the
// second is refused, naming both, and the first one's file is the one written.
TEST(QlImportToolTest, TwoTemplatesOfOneNameInTwoDirectories) {
  ScratchDir dir;
  bool existed = false;
  ASSERT_TRUE(platform::MakeDirectory(dir / "a", existed));
  ASSERT_TRUE(platform::MakeDirectory(dir / "b", existed));
  WriteFileBytes(dir / "a/x.btm", kGreyMap);
  // The two maps have the same size but different bytes, so the last check can tell which of them
  // was written.
  WriteFileBytes(dir / "b/x.btm", BtmFile(2, 2, 1, {1, 2, 3, 4}));
  // Exporting from a subdirectory puts x.btm.tga into the working directory without the a/ part.
  // That is why both templates lead to the same image.
  ASSERT_EQ(RunProgram(QL_PROGRAM_QL_DATA, dir, {"a/x.btm"}).exitCode, 0);
  const ToolRun run = RunProgram(QL_PROGRAM_QL_IMPORT, dir, {"a/*.btm", "b/*.btm"});
  EXPECT_EQ(run.output, kBanner +
                            "import : x.btm\n"
                            "# b/x.btm : refused, it shares its images x.btm.tga with a/x.btm\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadFileBytes(dir / "imported/x.btm"), kGreyMap);
}

#ifndef _WIN32
// POSIX only: names that differ in case only, or hold "\", are distinct files there.

TEST(QlImportPosixTest, CaseTwinsNeverShareImages) {
  // Image names are lower case, so Sky.btm and sky.btm both lead to sky.btm.tga. Sky.btm comes
  // first in byte order and keeps the image, and the other must be refused rather than filled with
  // its twin's pixels.
  ScratchDir dir;
  WriteFileBytes(dir / "Sky.btm", kGreyMap);
  WriteFileBytes(dir / "sky.btm", BtmFile(2, 2, 1, {1, 2, 3, 4}));
  RunProgram(QL_PROGRAM_QL_DATA, dir, {"*.btm"});
  const ToolRun run = RunProgram(QL_PROGRAM_QL_IMPORT, dir, {"*.btm"});
  EXPECT_EQ(run.output, kBanner +
                            "import : sky.btm\n"
                            "# sky.btm : refused, it shares its images sky.btm.tga with Sky.btm\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ListNames(dir / "imported"), Names{"Sky.btm"});
  EXPECT_EQ(ReadFileBytes(dir / "imported/Sky.btm"), kGreyMap);
}

TEST(QlImportPosixTest, ImagesAreNamedByTheFoundNamesBytes) {
  ScratchDir dir;
  bool existed = false;
  ASSERT_TRUE(platform::MakeDirectory(dir / "work", existed));
  WriteFileBytes(dir / "work/a\\b.btm", kGreyMap);
  // RunTool is called directly because this run needs the work directory as its working directory,
  // not the scratch root. It comes before ..\x.btm is created, so that map has no image of its
  // own.
  ASSERT_EQ(test::RunTool(QL_PROGRAM_QL_DATA, {"*.btm"}, dir / "work").exitCode, 0);
  // "..\x.btm" must not read the image x.btm.tga of the parent directory.
  WriteFileBytes(dir / "work/..\\x.btm", kGreyMap);
  // This map and its exported image in the parent directory are the bait: if the backslash were
  // taken for a separator, the import below would find x.btm.tga there and succeed.
  WriteFileBytes(dir / "x.btm", kGreyMap);
  ASSERT_EQ(RunProgram(QL_PROGRAM_QL_DATA, dir, {"x.btm"}).exitCode, 0);
  const ToolRun run = test::RunTool(QL_PROGRAM_QL_IMPORT, {"*.btm"}, dir / "work");
  EXPECT_EQ(run.output, kBanner +
                            "import : ..\\x.btm\n"
                            "# ..\\x.btm : passed over, image ..\\x.btm.tga or ..\\x.btm.png missing\n"
                            "import : a\\b.btm\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ListNames(dir / "work/imported"), Names{"a\\b.btm"});
}

TEST(QlImportPosixTest, NamesAreShownEscaped) {
  ScratchDir dir;
  // The name holds the control bytes 0x1B and 0x07, which a terminal would act on if they were
  // printed raw. No image is made for it, so the message has to show the name in the import line,
  // the report and both image names, escaped each time.
  WriteFileBytes(dir / "\x1b]0;x\x07.btm", kGreyMap);
  const ToolRun run = RunProgram(QL_PROGRAM_QL_IMPORT, dir, {"*.btm"});
  EXPECT_EQ(run.output, kBanner +
                            "import : \\x1B]0;x\\x07.btm\n"
                            "# \\x1B]0;x\\x07.btm : passed over, image \\x1B]0;x\\x07.btm.tga or \\x1B]0;x\\x07.btm.png missing\n");
  EXPECT_EQ(run.exitCode, 1);
}
#endif

}  // namespace
}  // namespace ql
