// The built xtrak program, run as a user runs it: output, exit status and the files it leaves,
// for every command (-l, -e, -t, -v, -c).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/platform.h"
#include "tests/support/test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace ql::test {
namespace {

// This text starts the expected output of each run whose output is compared in full, usage errors
// and failures to open included, so a change to the program's banner is made here once.
const std::string kBanner = "# xtrak : PAK archive extractor (c) 1999\n";
// The usage text follows the banner and is compared byte for byte, tabs and blank lines included.
// It is expected both for an unknown command and for a wrong number of arguments; the two differ
// only in exit status, 0 and 1.
const std::string kUsage =
    "[Usage] : xtrak.exe -command filename [filter]\n\n\tcommand\t\tfilter\n\n\t-l : list\t*.* (default)\n"
    "\t-e : extract\t*.extention\n\t\t\tfilename\n\n"
    "\t-t : test\t-v : sizes and methods\n\txtrak.exe -c filename directory [filter] : compare with a directory\n\n"
    "\txtrak.exe --help | --version\n\n"
    "[Usage] : xtrak.exe -p filename list\n\n\t-p : extract the entries that the file list names by position,\n"
    "\t     one a line: N (1 for the first entry), or N, a tab and the file to write\n\n";

// One archive entry as a test wants it. The data are written as given, with no compression done
// here, so a compressed entry is made by supplying bytes and claiming another original size:
// {"m.wav", "imploded", 40} is 8 bytes in the archive that claim to expand to 40.
struct FixtureEntry {
  std::string name;
  std::string data;
  int64_t originalSize = -1;  // -1: stored (same as the data's size); otherwise compressed
};

// Appends the low 32 bits of the value, lowest byte first; higher bits are dropped. 65536 becomes
// 00 00 01 00.
void PutWord(Bytes& out, uint64_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An archive laid out as our builder lays it out: directory, then the data in order.
Bytes MakeArchive(const std::vector<FixtureEntry>& entries) {
  // These are the 16 bytes before the entry count. The count follows at byte 16, so a file header
  // is 20 bytes long; tests that patch archive[16] or cut a file at 19 or 20 bytes rely on this.
  Bytes out = {0x71, 0x6E, 0x00, 0x00, 0xD3, 0xD4, 0x7D, 0x09, 1, 0, 0, 0, 3, 0, 0, 0};
  PutWord(out, entries.size());
  uint64_t offset = 20;
  // The first data offset lies behind the whole directory, so every record must be measured before
  // one is written. A record takes 16 bytes plus its name: the name length, then offset, stored
  // size and original size. For the single entry {"a", "x"} the data start at 20 + 17 = 37 and the
  // archive is 38 bytes long.
  for (const FixtureEntry& e : entries) offset += 16 + e.name.size();
  for (const FixtureEntry& e : entries) {
    PutWord(out, e.name.size());
    out.insert(out.end(), e.name.begin(), e.name.end());
    PutWord(out, offset);
    PutWord(out, e.data.size());
    // Equal sizes are what marks an entry as stored, so a negative originalSize repeats the data's
    // size. The cast is reached only for values of 0 or more.
    PutWord(out, e.originalSize < 0 ? e.data.size() : static_cast<uint64_t>(e.originalSize));
    // Data are packed without gaps, in the order of the second loop below; both loops must walk
    // the entries in the same order or the offsets point at the wrong bytes.
    offset += e.data.size();
  }
  for (const FixtureEntry& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
  return out;
}

// Builds the string from the byte range, so NUL bytes in a file are kept and count in comparisons.
std::string ReadText(const std::string& path) {
  const Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The scratch directory is the program's working directory. Archive names in the arguments are
// therefore relative to it, and extracted files land beside the archive, where ListNames finds
// them.
ToolRun Xtrak(const ScratchDir& dir, const std::vector<std::string>& arguments) {
  return RunTool(QL_PROGRAM_XTRAK, arguments, dir.path());
}

// The order counts: -p cases choose these entries by position, 1 for a.txt to 5 for empty.bin. The
// set mixes upper and lower case extensions, one compressed entry and one empty one, so a single
// archive serves the filter, wrapper and zero-length cases.
const std::vector<FixtureEntry> kMixed = {
    {"a.txt", "hello"},
    {"song.wav", "RIFF-data-1"},
    {"b.WAV", "upper"},
    {"m.wav", "imploded", 40},  // compressed: sizes differ
    {"empty.bin", ""},
};

struct CommandCase {
  const char* what;
  std::vector<std::string> arguments;
  std::string output;  // after the banner
  // The status is 1 when the archive was processed, even if a filter matched nothing, and 0 when
  // it could not be opened or the command is unknown. A status of 2 means that something failed
  // along the way; no row of this table expects it.
  int exitCode;
  std::vector<std::string> filesAfter;  // every name in the directory afterwards
};

class XtrakCommandTest : public ::testing::TestWithParam<CommandCase> {};

// Every case gets a fresh directory holding only data.pak, so a file left by one case cannot hide
// or cause a failure in another.
TEST_P(XtrakCommandTest, PrintsWritesAndExitsAsDocumented) {
  const CommandCase& c = GetParam();
  ScratchDir dir;
  WriteFileBytes(dir / "data.pak", MakeArchive(kMixed));
  const ToolRun run = Xtrak(dir, c.arguments);
  EXPECT_EQ(run.output, kBanner + c.output) << c.what;
  EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
  // Comparing the full listing also catches files that should not be there, such as a leftover
  // temporary file. Vectors compare in order, so the rows give their names sorted by byte value,
  // with "b.WAV" before "data.pak".
  EXPECT_EQ(ListNames(dir.path()), c.filesAfter) << c.what;
}

const std::string kAllNames = "a.txt\nsong.wav\nb.WAV\nm.wav\nempty.bin\n";
const std::vector<std::string> kArchiveOnly = {"data.pak"};

// Three rules are easy to miss in these rows. Filters respect letter case ("*.wav" leaves out
// b.WAV), while the archive's own name is found regardless of case. The command is checked before
// the archive, so "-x missing.pak" gives the usage text and not "File not found". A compressed
// entry prints its own name, m.wav, but its file is m.wav.zip.
INSTANTIATE_TEST_SUITE_P(
    Table, XtrakCommandTest,
    ::testing::Values(
        CommandCase{"archive alone lists", {"data.pak"}, kAllNames, 1, kArchiveOnly},
        CommandCase{"-l lists", {"-l", "data.pak"}, kAllNames, 1, kArchiveOnly},
        CommandCase{"-l with *.* lists the same", {"-l", "data.pak", "*.*"}, kAllNames, 1, kArchiveOnly},
        CommandCase{"-l by extension", {"-l", "data.pak", "*.wav"}, "song.wav\nm.wav\n", 1, kArchiveOnly},
        CommandCase{"-l exact name", {"-l", "data.pak", "b.WAV"}, "b.WAV\n", 1, kArchiveOnly},
        CommandCase{"-l filter matching nothing", {"-l", "data.pak", "*.zzz"}, "", 1, kArchiveOnly},
        CommandCase{"-e extracts everything",
                    {"-e", "data.pak"},
                    "a.txt\t Extracted\nsong.wav\t Extracted\nb.WAV\t Extracted\nm.wav\t Extracted\n"
                    "empty.bin\t Extracted\n",
                    1,
                    {"a.txt", "b.WAV", "data.pak", "empty.bin", "m.wav.zip", "song.wav"}},
        CommandCase{"-e by extension, case-sensitive",
                    {"-e", "data.pak", "*.WAV"}, "b.WAV\t Extracted\n", 1, {"b.WAV", "data.pak"}},
        CommandCase{"-e exact name", {"-e", "data.pak", "a.txt"}, "a.txt\t Extracted\n", 1, {"a.txt", "data.pak"}},
        CommandCase{"-e filter matching nothing", {"-e", "data.pak", "nothing"}, "", 1, kArchiveOnly},
        CommandCase{"-E is not a command", {"-E", "data.pak"}, kUsage, 0, kArchiveOnly},
        CommandCase{"-L is not a command", {"-L", "data.pak", "*.*"}, kUsage, 0, kArchiveOnly},
        CommandCase{"unknown command before the archive is opened", {"-x", "missing.pak"}, kUsage, 0, kArchiveOnly},
        CommandCase{"no arguments", {}, kUsage, 1, kArchiveOnly},
        CommandCase{"four arguments", {"-e", "data.pak", "*.*", "extra"}, kUsage, 1, kArchiveOnly},
        CommandCase{"missing archive", {"-e", "missing.pak"}, "File not found : missing.pak\n", 0, kArchiveOnly},
        CommandCase{"archive name found ignoring case", {"-l", "DATA.PAK", "a.txt"}, "a.txt\n", 1, kArchiveOnly},
        CommandCase{"a directory is not an archive", {"-l", "."}, "Cannot open : . : is a directory\n", 0, kArchiveOnly}));

// -p: entries chosen by position from a list file, never by name.
struct PositionCase {
  const char* what;
  std::vector<FixtureEntry> entries;
  std::string list;
  std::string output;  // after the banner
  int exitCode;
  std::vector<std::string> filesAfter;  // besides data.pak and list
};

class XtrakPositionTest : public ::testing::TestWithParam<PositionCase> {};

// Works like the command test, with the list file as a further input. The arguments are the same
// for each case; only the archive and the text of the list change.
TEST_P(XtrakPositionTest, WritesTheChosenEntriesWhereTheListSays) {
  const PositionCase& c = GetParam();
  ScratchDir dir;
  WriteFileBytes(dir / "data.pak", MakeArchive(c.entries));
  WriteFileText(dir / "list", c.list);
  const ToolRun run = Xtrak(dir, {"-p", "data.pak", "list"});
  EXPECT_EQ(run.output, kBanner + c.output) << c.what;
  EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
  std::vector<std::string> expected = c.filesAfter;
  expected.push_back("data.pak");
  expected.push_back("list");
  // The listing is compared in order, and data.pak and list were appended at the end, so the
  // expected names must be sorted again.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListNames(dir.path()), expected) << c.what;
}

// Entry 2 is named like the filter that selects everything, and as a compressed entry its default
// file would be "*.*.zip", the very name of entry 3. Choosing by position with a path of its own
// avoids both: "2\tw2" writes w2 and nothing else. The explicit paths also let the case run on
// Windows, where a file name cannot hold "*".
const std::vector<FixtureEntry> kFilterNames = {
    {"victim", "original"}, {"*.*", "imploded", 40}, {"*.*.zip", "planted"}, {"*.ab", "ab"}};

// A list is checked as a whole before anything is written: "1\na.txt\n" has a good first line, yet
// no file appears and the status is 0. A position past the last entry is no error, but one that
// does not fit in 32 bits is (4294967296 is 2 to the power 32). Naming a position again is refused
// even when the second line gives another path. With a chosen path a wrapper gets no ".zip" added:
// "4\tw1" writes w1.
INSTANTIATE_TEST_SUITE_P(
    Table, XtrakPositionTest,
    ::testing::Values(
        PositionCase{"only the chosen positions", kMixed, "1\n5\n", "a.txt\t Extracted\nempty.bin\t Extracted\n", 1,
                     {"a.txt", "empty.bin"}},
        PositionCase{"a wrapper under the chosen name", kMixed, "4\tw1\n", "m.wav\t Extracted\n", 1, {"w1"}},
        PositionCase{"a stored entry under the chosen name", kMixed, "2\tsong\n", "song.wav\t Extracted\n", 1,
                     {"song"}},
        PositionCase{"names that look like filters are only names", kFilterNames, "2\tw2\n4\tw4\n",
                     "*.*\t Extracted\n*.ab\t Extracted\n", 1, {"w2", "w4"}},
        PositionCase{"list order does not matter; archive order is kept", kMixed, "3\n1\n",
                     "a.txt\t Extracted\nb.WAV\t Extracted\n", 1, {"a.txt", "b.WAV"}},
        PositionCase{"a position beyond the archive selects nothing", kMixed, "9\n", "", 1, {}},
        PositionCase{"an empty list selects nothing", kMixed, "", "", 1, {}},
        PositionCase{"position 0 is no position", kMixed, "0\n",
                     "Bad selection list : list : line 1 is not a position with an optional tab and path\n", 0, {}},
        PositionCase{"a name is no position", kMixed, "1\na.txt\n",
                     "Bad selection list : list : line 2 is not a position with an optional tab and path\n", 0, {}},
        PositionCase{"a tab without a path", kMixed, "1\t\n",
                     "Bad selection list : list : line 1 is not a position with an optional tab and path\n", 0, {}},
        PositionCase{"a position beyond 32 bits", kMixed, "4294967296\n",
                     "Bad selection list : list : line 1 is not a position with an optional tab and path\n", 0, {}},
        PositionCase{"a position twice", kMixed, "2\n2\tx\n",
                     "Bad selection list : list : line 2 names position 2 again\n", 0, {}},
        PositionCase{"a last line without newline", kMixed, "1",
                     "Bad selection list : list : the last line does not end in a newline\n", 0, {}}));

// A chosen file must be new: it can then be no other file, the archive least of all.
TEST(XtrakTest, AChosenFileThatExistsIsLeftAlone) {
  ScratchDir dir;
  WriteFileBytes(dir / "data.pak", MakeArchive(kMixed));
  // Both targets exist already: one is the archive being read, the other the list itself. A stored
  // and a compressed entry are used so that both ways of writing a file are covered.
  WriteFileText(dir / "list", "1\tdata.pak\n4\tlist\n");
  const ToolRun run = Xtrak(dir, {"-p", "data.pak", "list"});
  EXPECT_EQ(run.exitCode, 2);
  // A find result of 0 means that the output starts with this text. The comparison stops before
  // the reason, whose wording is left open. The second check shows that the failure of entry 1
  // does not keep entry 4 from being tried.
  EXPECT_EQ(run.output.find(kBanner + "a.txt\nCannot create : data.pak : data.pak : "), 0u) << run.output;
  EXPECT_NE(run.output.find("\nm.wav\nCannot create : data.pak : list : "), std::string::npos) << run.output;
  EXPECT_EQ(ReadFileBytes(dir / "data.pak"), MakeArchive(kMixed));
  EXPECT_EQ(ReadText(dir / "list"), "1\tdata.pak\n4\tlist\n");
}

TEST(XtrakTest, ExtractedFilesHoldTheEntriesBytes) {
  ScratchDir dir;
  WriteFileBytes(dir / "data.pak", MakeArchive(kMixed));
  // An assertion that ends the test, since the reads below mean nothing if extraction failed.
  ASSERT_EQ(Xtrak(dir, {"-e", "data.pak"}).exitCode, 1);
  EXPECT_EQ(ReadText(dir / "a.txt"), "hello");
  EXPECT_EQ(ReadText(dir / "song.wav"), "RIFF-data-1");
  EXPECT_EQ(ReadText(dir / "b.WAV"), "upper");
  EXPECT_EQ(ReadText(dir / "empty.bin"), "");
  const Bytes wrapper = ReadFileBytes(dir / "m.wav.zip");
  // The ZIP format needs 30 bytes for the local header, 46 for the central directory record and 22
  // for the end record, together 98, and holds the name twice. With a 5-byte name and 8 data bytes
  // that makes 116. The size is asserted first because the next line indexes into the bytes.
  ASSERT_EQ(wrapper.size(), 98u + 2 * 5 + 8);
  // The data follow the 30-byte local header and the 5-byte name, so they take up bytes 35 to 42.
  EXPECT_EQ(std::string(wrapper.begin() + 35, wrapper.begin() + 43), "imploded");
}

TEST(XtrakTest, CompressedMWavGivesTheElevenHundredEightByteWrapper) {
  ScratchDir dir;
  std::string data(1000, '\0');
  // The pattern repeats every 251 bytes, which is no power of two, so a block of 256 or 512 bytes
  // copied to the wrong place would not match by chance.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  WriteFileBytes(dir / "c.pak", MakeArchive({{"m.wav", data, 4000}}));
  const ToolRun run = Xtrak(dir, {"-e", "c.pak"});
  EXPECT_EQ(run.output, kBanner + "m.wav\t Extracted\n");
  const Bytes wrapper = ReadFileBytes(dir / "m.wav.zip");
  // 98 fixed bytes, the 5-byte name twice and 1000 data bytes.
  ASSERT_EQ(wrapper.size(), 1108u);
  EXPECT_EQ(std::string(wrapper.begin() + 30, wrapper.begin() + 35), "m.wav");
  EXPECT_EQ(std::string(wrapper.begin() + 35, wrapper.begin() + 1035), data);
  // The central directory record starts right behind the data, at 35 + 1000 = 1035, and its
  // signature is "PK" 01 02. It is 46 + 5 = 51 bytes long, so the end record, with signature "PK"
  // 05 06, starts at 1086. The first and last byte of each signature are checked.
  EXPECT_EQ(wrapper[1035], 0x50);
  EXPECT_EQ(wrapper[1038], 0x02);
  EXPECT_EQ(wrapper[1086], 0x50);
  EXPECT_EQ(wrapper[1089], 0x06);
}

TEST(XtrakTest, EmptyArchivePrintsTheBannerOnly) {
  ScratchDir dir;
  // With no entries the archive is just the 20-byte header with a count of 0. That is a valid
  // archive, so both commands end with 1, unlike the broken headers of the next test.
  WriteFileBytes(dir / "e.pak", MakeArchive({}));
  for (const char* command : {"-l", "-e"}) {
    const ToolRun run = Xtrak(dir, {command, "e.pak"});
    EXPECT_EQ(run.output, kBanner);
    EXPECT_EQ(run.exitCode, 1);
  }
}

TEST(XtrakTest, NotAnArchiveIsABadFileFormat) {
  ScratchDir dir;
  const Bytes valid = MakeArchive({{"a", "x"}});
  Bytes swapped = valid;
  swapped[2] = 0x01;  // 71 6E 01 00: the signature is the whole word
  WriteFileBytes(dir / "swapped.pak", swapped);
  // One byte less than the 20-byte header, so the entry count is incomplete although the signature
  // is right.
  WriteFileBytes(dir / "short.pak", Bytes(valid.begin(), valid.begin() + 19));
  WriteFileBytes(dir / "empty.pak", {});
  for (const char* name : {"swapped.pak", "short.pak", "empty.pak"}) {
    const ToolRun run = Xtrak(dir, {"-e", name});
    EXPECT_EQ(run.output, kBanner + "Bad file format : " + name + "\n");
    EXPECT_EQ(run.exitCode, 0);
  }
  // The listing is checked once, after all three runs: none of them may leave a file.
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"empty.pak", "short.pak", "swapped.pak"}));
}

TEST(XtrakTest, ExistingFilesAreReplacedAndTheLaterOfTwoSameNamesWins) {
  ScratchDir dir;
  // The old text is longer than "second", so writing over it without shortening the file would
  // leave a tail that the check below sees.
  WriteFileText(dir / "a.txt", "an older and longer file");
  WriteFileText(dir / "m.wav.zip", "old wrapper");
  WriteFileBytes(dir / "d.pak", MakeArchive({{"a.txt", "first"}, {"a.txt", "second"}, {"m.wav", "zz", 9}}));
  const ToolRun run = Xtrak(dir, {"-e", "d.pak"});
  // The earlier entry is lost, so that is said and the status tells something failed.
  EXPECT_EQ(run.output, kBanner + "a.txt\t Extracted\na.txt\t Extracted\n"
                                  "Entry replaced : d.pak : a.txt : its file a.txt was replaced by the later entry a.txt\n"
                                  "m.wav\t Extracted\n");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(ReadText(dir / "a.txt"), "second");
  // 98 fixed bytes, "m.wav" twice and the 2 data bytes make 110; remains of the old wrapper would
  // change the size.
  EXPECT_EQ(ReadFileBytes(dir / "m.wav.zip").size(), 98u + 10 + 2);
}

// Entry names are file names as they are: two names differing only in letter case are two
// files where the file system tells them apart, and one (reported as replaced) on Windows.
TEST(XtrakTest, NamesDifferingInCaseAreTwoFilesWhereTheSystemSaysSo) {
  ScratchDir dir;
  WriteFileBytes(dir / "d.pak", MakeArchive({{"A.wav", "upper"}, {"a.wav", "lower"}}));
  const ToolRun run = Xtrak(dir, {"-e", "d.pak"});
#ifdef _WIN32
  EXPECT_EQ(run.exitCode, 2);
  // The message names the file as a.wav although the lost entry is A.wav, because the reported
  // file is the one the later entry wrote.
  EXPECT_NE(run.output.find("Entry replaced : d.pak : A.wav : its file a.wav was replaced by the later entry a.wav\n"),
            std::string::npos) << run.output;
  EXPECT_EQ(ReadText(dir / "a.wav"), "lower");
#else
  EXPECT_EQ(run.output, kBanner + "A.wav\t Extracted\na.wav\t Extracted\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadText(dir / "A.wav"), "upper");
  EXPECT_EQ(ReadText(dir / "a.wav"), "lower");
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"A.wav", "a.wav", "d.pak"}));
#endif
}

#ifndef _WIN32
// POSIX only: Windows names hold no "\", and FIFOs and /dev/full are POSIX things.
TEST(XtrakPosixTest, BackslashIsPartOfTheName) {
  ScratchDir dir;
  // The directory exists so that a program taking the backslash for a separator would succeed in
  // writing a/b.txt, and the check for an empty directory would show it.
  std::filesystem::create_directory(dir / "a");
  WriteFileBytes(dir / "d.pak", MakeArchive({{"a\\b.txt", "one file"}}));
  const ToolRun run = Xtrak(dir, {"-e", "d.pak"});
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_EQ(ReadText(dir / "a\\b.txt"), "one file");
  EXPECT_TRUE(ListNames(dir / "a").empty());
}

TEST(XtrakPosixTest, AFifoIsRefusedWithoutWaitingForAWriter) {
  ScratchDir dir;
  // Opening a FIFO for reading normally blocks until a writer appears, and this test starts none.
  // A program that opened it in the plain way would hang here instead of failing a comparison.
  ASSERT_EQ(::mkfifo((dir / "f.pak").c_str(), 0600), 0);
  const ToolRun run = Xtrak(dir, {"-l", "f.pak"});
  EXPECT_EQ(run.output, kBanner + "Cannot open : f.pak : is not a regular file\n");
  EXPECT_EQ(run.exitCode, 0);
}

TEST(XtrakPosixTest, AListingThatCannotBeWrittenIsAFailure) {
  ScratchDir dir;
  WriteFileBytes(dir / "data.pak", MakeArchive(kMixed));
  int exitCode = -1;
  // Goes past the Xtrak helper because the output has to be sent to /dev/full, where each write
  // fails with "no space left". The exit status is then the only thing left to check, and it
  // starts at -1 so that an unset value cannot pass.
  ASSERT_TRUE(platform::RunProgram(QL_PROGRAM_XTRAK, {"-l", "data.pak"}, dir.path(), exitCode, "/dev/full"));
  EXPECT_EQ(exitCode, 2);
}

TEST(XtrakPosixTest, AnEntryPathNeverPassesThroughALink) {
  ScratchDir dir, elsewhere;
  // The link leads to a second scratch directory, so a write that followed it would really succeed
  // there. That directory being empty at the end is the actual proof; the entry "ok" shows that
  // extraction goes on after the refusal.
  std::filesystem::create_directory_symlink(elsewhere.path(), dir / "d");
  WriteFileBytes(dir / "l.pak", MakeArchive({{"d/x", "escaped"}, {"ok", "fine"}}));
  const ToolRun run = Xtrak(dir, {"-e", "l.pak"});
  EXPECT_EQ(run.output, kBanner + "d/x\nEntry refused : l.pak : d/x : its path passes through a symbolic link\n"
                                  "ok\t Extracted\n");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(ListNames(elsewhere.path()).empty());
}
#endif

TEST(XtrakTest, NamesLongerThanTheOldBuffersAreWhole) {
  ScratchDir dir;
  const std::string stored(200, 's');
  const std::string compressed(150, 'c');
  // A stored and a compressed entry are used because their file names are formed differently: the
  // second grows from 150 to 154 characters with ".zip".
  WriteFileBytes(dir / "long.pak", MakeArchive({{stored, "one"}, {compressed, "two", 99}}));
  const ToolRun run = Xtrak(dir, {"-e", "long.pak"});
  EXPECT_EQ(run.output, kBanner + stored + "\t Extracted\n" + compressed + "\t Extracted\n");
  EXPECT_EQ(ReadText(dir / stored), "one");
  EXPECT_TRUE(FileExists(dir / (compressed + ".zip")));
}

// The directory is read through a 64 KiB window: records that straddle its edges, a name
// larger than the window, and the longest name accepted all list correctly; a longer one is
// refused by its record number.
TEST(XtrakTest, LargeDirectoriesAndLongNamesList) {
  std::vector<FixtureEntry> entries;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    // Between 0 and 12 trailing x's vary the record length, so that window edges fall on different
    // parts of a record. The numbers do not repeat, because 7919 shares no factor with 100000; a
    // skipped or doubled record therefore shows in the listing.
    entries.push_back({"entry_" + std::to_string(i * 7919 % 100000) + std::string(static_cast<size_t>(i % 13), 'x'), ""});
    // This record takes 16 + 65535 = 65551 bytes, more than the 65536 of one window. It stands in
    // the middle so that ordinary records have to be read correctly after it.
    if (i == 1500) entries.push_back({std::string(65535, 'L'), "long"});
  }
  Bytes archive = MakeArchive(entries);
  // One more record, whose name is a byte too long: patch the count and append it.
  archive[16] = static_cast<uint8_t>((entries.size() + 1) & 0xFF);
  archive[17] = static_cast<uint8_t>((entries.size() + 1) >> 8);
  // The offset at which the last record ends and the data begin, found with the same sum as in
  // MakeArchive. The extra record has to go exactly there.
  const size_t directoryEnd = 20 + [&] {
    size_t total = 0;
    for (const FixtureEntry& e : entries) total += 16 + e.name.size();
    return total;
  }();
  Bytes tooLong;
  PutWord(tooLong, 65536);
  // Adds 65536 name bytes behind the length word; three zero words for offset and sizes complete
  // the record.
  tooLong.resize(tooLong.size() + 65536, 'T');
  for (int i = 0; i < 3; ++i) PutWord(tooLong, 0);
  // The insertion moves the data back without adjusting the offsets in the directory. That does
  // not matter here, as the archive is only listed; extracting from it would read the wrong bytes.
  archive.insert(archive.begin() + static_cast<std::ptrdiff_t>(directoryEnd), tooLong.begin(), tooLong.end());
  for (const FixtureEntry& e : entries) expected += e.name + "\n";
  expected += "Entry refused : big.pak : directory record " + std::to_string(entries.size() + 1) + " of " +
              std::to_string(entries.size() + 1) + " : the entry's name is longer than 65535 bytes\n";

  ScratchDir dir;
  WriteFileBytes(dir / "big.pak", archive);
  const ToolRun run = Xtrak(dir, {"-l", "big.pak"});
  EXPECT_EQ(run.output, kBanner + expected);
  EXPECT_EQ(run.exitCode, 2);
}

// ---------------------------------------------------------------------------------------
// Hostile archives: each bad entry costs itself, the rest is still done, the exit status says so.

// A working directory inside a scratch directory, so that a name escaping it would show.
struct NestedDir {
  // Must stay declared before work, whose initializer uses it: members are initialized in the
  // order of their declaration.
  ScratchDir outer;
  std::string work = outer / "work";
  NestedDir() { std::filesystem::create_directory(work); }
  std::string operator/(const std::string& name) const { return work + "/" + name; }
};

TEST(XtrakHostileTest, NamesThatLeaveTheDirectoryAreRefusedAndCostThemselvesOnly) {
  NestedDir dir;
  const std::string absolute = dir.outer / "abs.txt";
  // Each name tries another way out: parent components with either slash, an absolute path, a
  // drive letter, and a path that goes down before it climbs. The backslash form is refused on
  // every platform, even where a backslash is an ordinary character in a name. The last entry is
  // compressed, to cover the wrapper's path too. The NUL name needs its explicit length, since a
  // plain literal would end at "nul".
  WriteFileBytes(dir / "h.pak", MakeArchive({{"../up.txt", "1"},
                                             {absolute, "2"},
                                             {"C:evil.txt", "3"},
                                             {"..\\back.txt", "4"},
                                             {"sub/../../x.txt", "5"},
                                             {"good.txt", "6"},
                                             {std::string("nul\0byte", 8), "7"},
                                             {"../up.wav", "8", 100}}));
  // Calls RunTool directly because the working directory is the inner one, not the scratch
  // directory that the Xtrak helper would use.
  const ToolRun run = RunTool(QL_PROGRAM_XTRAK, {"-e", "h.pak"}, dir.work);
  const std::string parent = "name with a \"..\" component leaves the output directory\n";
  EXPECT_EQ(run.output, kBanner + "../up.txt\nEntry refused : h.pak : ../up.txt : " + parent + absolute +
                            "\nEntry refused : h.pak : " + absolute +
                            // A Windows absolute path begins with its drive letter.
                            (absolute[1] == ':' ? " : name with a drive letter leaves the output directory\n"
                                                : " : absolute name leaves the output directory\n") +
                            "C:evil.txt\nEntry refused : h.pak : C:evil.txt : name with a drive letter leaves the "
                            "output directory\n"
                            "..\\back.txt\nEntry refused : h.pak : ..\\back.txt : " + parent +
                            "sub/../../x.txt\nEntry refused : h.pak : sub/../../x.txt : " + parent +
                            "good.txt\t Extracted\n"
                            "nul\\x00byte\nEntry refused : h.pak : nul\\x00byte : name holds a NUL byte\n"
                            "../up.wav\nEntry refused : h.pak : ../up.wav : " + parent);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(ListNames(dir.work), (std::vector<std::string>{"good.txt", "h.pak"}));
  // Escaped files such as up.txt or abs.txt would appear beside "work", so the outer directory has
  // to be listed as well as the inner one.
  EXPECT_EQ(ListNames(dir.outer.path()), std::vector<std::string>{"work"});
}

TEST(XtrakHostileTest, DataRunningPastTheEndLeaveNoFile) {
  ScratchDir dir;
  Bytes archive = MakeArchive({{"a", "hello"}, {"b", "world"}, {"c", "zip", 7}});
  // Before the cut the directory ends at 71 and the archive at 84. Afterwards 79 bytes are left,
  // while "b" should end at 81 and "c" at 84, which gives the + 2 and + 5 in the messages.
  archive.resize(archive.size() - 5);  // "c" is gone and "b" loses its last two bytes
  WriteFileBytes(dir / "t.pak", archive);
  const ToolRun run = Xtrak(dir, {"-e", "t.pak"});
  const std::string size = std::to_string(archive.size());
  EXPECT_EQ(run.output, kBanner + "a\t Extracted\nb\nTruncated archive : t.pak : b : its data end at byte " +
                            std::to_string(archive.size() + 2) + ", but the archive has only " + size +
                            " bytes\nc\nTruncated archive : t.pak : c : its data end at byte " +
                            std::to_string(archive.size() + 5) + ", but the archive has only " + size + " bytes\n");
  EXPECT_EQ(run.exitCode, 2);
  // No file "b" may exist, not even with the three bytes that are still there.
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"a", "t.pak"}));
}

TEST(XtrakHostileTest, DirectoryEndingEarlyStopsWithTheRecordNamed) {
  ScratchDir dir;
  Bytes archive = MakeArchive({{"a", "hello"}});
  // The second record would start at byte 37, where the data lie: "hell" is read as a name length
  // of 0x6C6C6568 with a single byte left behind it. The output shows "a" extracted before the
  // error, so entries already read are not lost.
  archive[16] = 3;  // three entries claimed, one record there: the data read as a name length
  WriteFileBytes(dir / "t.pak", archive);
  const ToolRun run = Xtrak(dir, {"-e", "t.pak"});
  EXPECT_EQ(run.output, kBanner + "a\t Extracted\nTruncated archive : t.pak : directory record 2 of 3 : the "
                                  "archive ends inside a directory record\n");
  EXPECT_EQ(run.exitCode, 2);
  // Listing stops the same way.
  EXPECT_EQ(Xtrak(dir, {"-l", "t.pak"}).exitCode, 2);
}

TEST(XtrakHostileTest, AnEntryNeverReplacesTheArchiveBeingRead) {
  ScratchDir dir;
  const Bytes self = MakeArchive({{"self.pak", "junk"}, {"SELF.PAK", "junk"}, {"ok", "fine"}});
  WriteFileBytes(dir / "self.pak", self);
  const ToolRun run = Xtrak(dir, {"-e", "self.pak"});
#ifdef _WIN32
  EXPECT_EQ(run.output, kBanner +
                            "self.pak\nEntry refused : self.pak : self.pak : its file would replace the archive "
                            "being read\nSELF.PAK\nEntry refused : self.pak : SELF.PAK : its file would replace the "
                            "archive being read\nok\t Extracted\n");
#else
  // SELF.PAK is a file of its own here.
  EXPECT_EQ(run.output, kBanner +
                            "self.pak\nEntry refused : self.pak : self.pak : its file would replace the archive "
                            "being read\nSELF.PAK\t Extracted\nok\t Extracted\n");
#endif
  EXPECT_EQ(run.exitCode, 2);
  // Compares the whole archive, because a refusal message alone would not prove that the file was
  // left untouched.
  EXPECT_EQ(ReadFileBytes(dir / "self.pak"), self);

  // The same for a wrapper whose ".zip" name is the archive's.
  const Bytes wrapped = MakeArchive({{"w", "imploded", 50}});
  WriteFileBytes(dir / "w.zip", wrapped);
  EXPECT_EQ(Xtrak(dir, {"-e", "w.zip"}).exitCode, 2);
  EXPECT_EQ(ReadFileBytes(dir / "w.zip"), wrapped);
}

TEST(XtrakHostileTest, AnOutputThatCannotBeCreatedCostsItsEntryOnly) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "sub");
  // Missing parent directories are not created, so nodir/x.txt fails while sub/y.txt works. The
  // entry "sub" fails because a directory of that name is in the way.
  WriteFileBytes(dir / "c.pak", MakeArchive({{"nodir/x.txt", "1"}, {"sub/y.txt", "2"}, {"sub", "3"}}));
  const ToolRun run = Xtrak(dir, {"-e", "c.pak"});
  EXPECT_EQ(run.exitCode, 2);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the system's error text open. The next check ends after "sub" for the same reason.
  EXPECT_EQ(run.output.rfind(kBanner + "nodir/x.txt\nCannot create : c.pak : nodir/x.txt : ", 0), 0u) << run.output;
  EXPECT_NE(run.output.find("\nsub/y.txt\t Extracted\nsub\n"), std::string::npos) << run.output;
  EXPECT_EQ(ReadText(dir / "sub/y.txt"), "2");
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"c.pak", "sub"}));
  EXPECT_EQ(ListNames(dir / "sub"), std::vector<std::string>{"y.txt"});
}

TEST(XtrakHostileTest, ControlBytesInNamesAreShownEscaped) {
  ScratchDir dir;
  // Printed raw, the newline would make one entry look like two lines of the listing.
  WriteFileBytes(dir / "n.pak", MakeArchive({{"a\tb\n\x7F", "x"}}));
  const ToolRun run = Xtrak(dir, {"-l", "n.pak"});
  EXPECT_EQ(run.output, kBanner + "a\\x09b\\x0A\\x7F\n");
}

// Every prefix of a small archive: a clean message and status, and every file that appears is
// complete (no temporary or partial file is ever left).
TEST(XtrakHostileTest, EveryPrefixOfAnArchiveEndsCleanly) {
  const std::vector<FixtureEntry> entries = {{"ab", "xyz"}, {"c.wav", "zipdata", 12}, {"d", "0123456789"}};
  const Bytes archive = MakeArchive(entries);
  // The directory ends at byte 76 and the data at 96, so 97 lengths are tried, from an empty file
  // to the whole archive. Files can appear only once their data are complete: "ab" from 79 bytes
  // on, the wrapper of "c.wav" from 86, "d" at 96.
  for (size_t length = 0; length <= archive.size(); ++length) {
    ScratchDir dir;
    WriteFileBytes(dir / "p.pak", Bytes(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(length)));
    const ToolRun run = Xtrak(dir, {"-e", "p.pak"});
    // Below 20 bytes the header is incomplete and nothing is processed (0). From 20 to 95 at least
    // one entry is cut off (2). Only the full 96 bytes succeed (1).
    const int expected = length < 20 ? 0 : length == archive.size() ? 1 : 2;
    EXPECT_EQ(run.exitCode, expected) << length << "\n" << run.output;
    for (const std::string& name : ListNames(dir.path())) {
      if (name == "p.pak") continue;
      if (name == "c.wav.zip") {
        EXPECT_EQ(ReadFileBytes(dir / name).size(), 98u + 10 + 7) << length;
        EXPECT_NE(run.output.find("c.wav\t Extracted\n"), std::string::npos) << length;
        continue;
      }
      const auto entry = std::find_if(entries.begin(), entries.end(),
                                      [&](const FixtureEntry& e) { return e.name == name; });
      // Stops the test on a name that belongs to no entry, such as a temporary file; without this
      // the next line would dereference the end iterator.
      ASSERT_NE(entry, entries.end()) << "unexpected file " << name << " at length " << length;
      EXPECT_EQ(ReadText(dir / name), entry->data) << length;
      EXPECT_NE(run.output.find(name + "\t Extracted\n"), std::string::npos) << length;
    }
  }
}

// ---------------------------------------------------------------------------------------
// -t, -v and -c, on compressed entries holding small streams of known content

// "AIAIAIAIAIAIA" (13 bytes): plain literals, 1024-byte dictionary.
const std::string kAiaiaStream("\x00\x04\x82\x24\x25\x8F\x80\x7F", 8);
const std::string kAiaia = "AIAIAIAIAIAIA";
// "Z" (1 byte): coded literals, 2048-byte dictionary.
const std::string kZStream("\x01\x05\x20\x12\xF0\x0F", 6);

TEST(XtrakTest, TestReadsEveryEntryAndNamesWhatIsWrongWithTheStream) {
  ScratchDir dir;
  // The entries after "coded" each change one thing about a good stream: it is cut to 5 bytes,
  // gets 2 bytes after its end at byte 8, declares 12 or 14 bytes instead of the real 13, or has 7
  // as its second header byte. Each must give its own message and must not keep the entries after
  // it from being tested.
  WriteFileBytes(dir / "d.pak",
                 MakeArchive({{"plain.txt", "hello"},
                              {"aiaia", kAiaiaStream, 13},
                              {"coded", kZStream, 1},
                              {"short", kAiaiaStream.substr(0, 5), 13},
                              {"trailing", kAiaiaStream + "xy", 13},
                              {"too.big", kAiaiaStream, 12},
                              {"too.small", kAiaiaStream, 14},
                              {"damaged", std::string("\x00\x07", 2) + kAiaiaStream.substr(2), 13}}));
  const ToolRun run = Xtrak(dir, {"-t", "d.pak"});
  EXPECT_EQ(run.output, kBanner +
                            "plain.txt\t OK\n"
                            "aiaia\t OK\n"
                            "coded\t OK\n"
                            "short\t compressed data ends before its end code\n"
                            "trailing\t compressed data ends after byte 8 of the entry's 10 bytes\n"
                            "too.big\t compressed data expands to more bytes than declared\n"
                            "too.small\t compressed data expands to fewer bytes than declared\n"
                            "damaged\t compressed data has an unknown dictionary size (header byte 1 is not 4, 5 or 6)\n");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"d.pak"});  // nothing written
}

TEST(XtrakTest, TestOfAWholeArchiveIsProcessedAndTakesTheFilter) {
  ScratchDir dir;
  // The entry c.wav is bad, holding three bytes that are no valid stream. Selecting b.txt must
  // give 1, which shows that entries outside the filter do not affect the status; "*.wav" takes in
  // the bad one and gives 2.
  WriteFileBytes(dir / "d.pak", MakeArchive({{"a.wav", kAiaiaStream, 13}, {"b.txt", "x"}, {"c.wav", "bad", 9}}));
  const ToolRun good = Xtrak(dir, {"-t", "d.pak", "b.txt"});
  EXPECT_EQ(good.output, kBanner + "b.txt\t OK\n");
  EXPECT_EQ(good.exitCode, 1);
  const ToolRun wav = Xtrak(dir, {"-t", "d.pak", "*.wav"});
  EXPECT_EQ(wav.exitCode, 2) << wav.output;
  EXPECT_EQ(Xtrak(dir, {"-t", "missing.pak"}).exitCode, 0);
}

TEST(XtrakTest, TestFindsDataBeyondTheEndOfTheArchive) {
  ScratchDir dir;
  Bytes archive = MakeArchive({{"a", "0123456789"}, {"z", kAiaiaStream, 13}});
  // Five of the stream's eight bytes remain. The entry before it lies wholly inside the archive
  // and still tests as OK.
  archive.resize(archive.size() - 3);  // the last entry's stream runs past the end
  WriteFileBytes(dir / "d.pak", archive);
  const ToolRun run = Xtrak(dir, {"-t", "d.pak"});
  EXPECT_EQ(run.output, kBanner + "a\t OK\nz\t the entry's data run past the end of the archive\n");
  EXPECT_EQ(run.exitCode, 2);
}

TEST(XtrakTest, VerboseGivesSizesRatioMethodAndTotals) {
  ScratchDir dir;
  // The percentage is stored size over original size: 8 of 13 gives 61.5%, and a stream larger
  // than its content goes above 100, as 6 for 1 gives 600.0%. An empty entry shows 100.0% rather
  // than dividing by zero. The totals 23 and 21 are the sums of the columns, and their 91.3% comes
  // from those sums, not from averaging the rows. "odd" has an unknown header, which shows as "?"
  // but does not make the run fail.
  WriteFileBytes(dir / "d.pak", MakeArchive({{"a.txt", "hello"},
                                             {"aiaia", kAiaiaStream, 13},
                                             {"z.bin", kZStream, 1},
                                             {"odd", std::string("\x02\x04", 2), 4},
                                             {"empty", ""}}));
  const ToolRun run = Xtrak(dir, {"-v", "d.pak"});
  EXPECT_EQ(run.output, kBanner +
                            "5\t5\t100.0%\tstored\ta.txt\n"
                            "13\t8\t61.5%\timplode plain 1024\taiaia\n"
                            "1\t6\t600.0%\timplode coded 2048\tz.bin\n"
                            "4\t2\t50.0%\timplode ?\todd\n"
                            "0\t0\t100.0%\tstored\tempty\n"
                            "23\t21\t91.3%\ttotal\t5 entries\n");
  EXPECT_EQ(run.exitCode, 1);
  const ToolRun one = Xtrak(dir, {"-v", "d.pak", "aiaia"});
  // The totals cover the selected entries only, and the noun turns singular for one entry.
  EXPECT_EQ(one.output, kBanner + "13\t8\t61.5%\timplode plain 1024\taiaia\n13\t8\t61.5%\ttotal\t1 entry\n");
}

struct CompareCase {
  const char* what;
  // Pairs of name and text, written below "dir" before the run. The archive is the same for all
  // cases, so these files alone decide what is reported.
  std::vector<std::pair<std::string, std::string>> files;  // in the compared directory
  std::vector<std::string> arguments;                        // after "-c d.pak dir"
  std::string output;
  int exitCode;
};

class XtrakCompareTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(XtrakCompareTest, SaysWhatIsTheSameAndWhatIsNot) {
  const CompareCase& c = GetParam();
  ScratchDir dir;
  WriteFileBytes(dir / "d.pak", MakeArchive({{"a.txt", "hello"}, {"aiaia", kAiaiaStream, 13}, {"z.bin", kZStream, 1}}));
  std::filesystem::create_directory(dir / "dir");
  // An empty subdirectory is present in every case and no expected output mentions it, so a
  // directory must not be reported as an extra file.
  std::filesystem::create_directory(dir / "dir/sub");
  for (const auto& [name, text] : c.files) WriteFileText(dir / ("dir/" + name), text);
  std::vector<std::string> arguments = {"-c", "d.pak", "dir"};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  const ToolRun run = Xtrak(dir, arguments);
  EXPECT_EQ(run.output, kBanner + c.output) << c.what;
  EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
}

// The files hold the expanded content, since -c compares what an entry decodes to and not its
// stored bytes.
const std::vector<std::pair<std::string, std::string>> kSame = {
    {"a.txt", "hello"}, {"aiaia", "AIAIAIAIAIAIA"}, {"z.bin", "Z"}};

// Entries are reported in archive order and extra files after them. Any line other than "same"
// makes the status 2, a merely extra file included. In the filter case aiaia and z.bin are absent
// from the directory and c.bin is extra, yet none of them is reported because "*.txt" does not
// select them.
INSTANTIATE_TEST_SUITE_P(
    Table, XtrakCompareTest,
    ::testing::Values(
        CompareCase{"all the same", kSame, {}, "a.txt\t same\naiaia\t same\nz.bin\t same\n", 1},
        CompareCase{"a decoded entry differs in its last byte",
                    {{"a.txt", "hello"}, {"aiaia", "AIAIAIAIAIAIB"}, {"z.bin", "Z"}},
                    {},
                    "a.txt\t same\naiaia\t differs\nz.bin\t same\n",
                    2},
        CompareCase{"a stored entry differs, and a file of another size",
                    {{"a.txt", "hellO"}, {"aiaia", "AIAIAIAIAIAIAI"}, {"z.bin", "Z"}},
                    {},
                    "a.txt\t differs\naiaia\t differs\nz.bin\t same\n",
                    2},
        CompareCase{"a missing file and an extra one",
                    {{"a.txt", "hello"}, {"z.bin", "Z"}, {"new.txt", "x"}},
                    {},
                    "a.txt\t same\naiaia\t missing\nz.bin\t same\nnew.txt\t extra\n",
                    2},
        CompareCase{"the filter selects entries and extra files alike",
                    {{"a.txt", "hello"}, {"b.txt", "x"}, {"c.bin", "y"}},
                    {"*.txt"},
                    "a.txt\t same\nb.txt\t extra\n",
                    2}));

TEST(XtrakTest, CompareWithoutItsDirectoryIsNotProcessed) {
  ScratchDir dir;
  WriteFileBytes(dir / "d.pak", MakeArchive({{"a.txt", "hello"}}));
  const ToolRun run = Xtrak(dir, {"-c", "d.pak", "nowhere"});
  // Only the start is compared, as the reason at the end comes without a fixed wording. The status
  // is 0 because the comparison never began, not 2 as for files that differ.
  EXPECT_EQ(run.output.rfind(kBanner + "Cannot read directory : nowhere : ", 0), 0u) << run.output;
  EXPECT_EQ(run.exitCode, 0);
  const ToolRun usage = Xtrak(dir, {"-c", "d.pak"});
  EXPECT_EQ(usage.exitCode, 1);  // -c needs its directory: wrong usage
}

TEST(XtrakTest, CompareOfTheArchivesOwnDirectoryDoesNotCallTheArchiveExtra) {
  ScratchDir dir;
  WriteFileBytes(dir / "d.pak", MakeArchive({{"a.txt", "hello"}}));
  WriteFileText(dir / "a.txt", "hello");
  // The compared directory also holds d.pak, which is no entry of the archive. Counted as an extra
  // file, it would add a line and turn the status into 2.
  const ToolRun run = Xtrak(dir, {"-c", "d.pak", "."});
  EXPECT_EQ(run.output, kBanner + "a.txt\t same\n");
  EXPECT_EQ(run.exitCode, 1);
}

}  // namespace
}  // namespace ql::test
