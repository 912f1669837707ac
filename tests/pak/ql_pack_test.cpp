// The built ql_pack program (and its write step in-process, for files that change under it):
// archive bytes, output, exit status, and what is left on disk when a run fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "pak_builder/ql_pack.h"
#include "tests/support/test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace ql::test {
namespace {

const std::string kBanner = "# ql_pack : PAK archive builder (c) 1999\n";
const std::string kXtrakBanner = "# xtrak : PAK archive extractor (c) 1999\n";
const Bytes kOldArchive = {'o', 'l', 'd'};  // an earlier archive that a failed run must keep

const std::string kUsage =
    "# USAGE : ql_pack.exe directoryname\n"
    "#         ql_pack.exe -c directoryname    compressed entries (-cf: faster, packs less tightly)\n"
    "#         ql_pack.exe [-c|-cf|-s] -u archive directoryname    replaces and adds entries\n"
    "#         ql_pack.exe -d archive name...  deletes entries\n"
    "#         ql_pack.exe --help | --version\n";

// Runs the program with the scratch directory as its working directory, so archive names in its
// messages are relative, such as "d.pak".
ToolRun Pack(const ScratchDir& dir, const std::vector<std::string>& arguments) {
  return RunTool(QL_PROGRAM_QL_PACK, arguments, dir.path());
}

void MakeDir(const std::string& path) { std::filesystem::create_directories(path); }

// Five little-endian words, the last being the entry count. The count is a single byte here, so
// this serves archives of up to 255 entries.
Bytes Header(uint8_t count) { return {0x71, 0x6E, 0, 0, 0xD3, 0xD4, 0x7D, 0x09, 1, 0, 0, 0, 3, 0, 0, 0, count, 0, 0, 0}; }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(QlPackTest, TwoFilesGiveTheSixtyByteArchive) {
  ScratchDir dir;
  MakeDir(dir / "d");
  WriteFileText(dir / "d/a", "abc");
  WriteFileText(dir / "d/bb", "de");
  const ToolRun run = Pack(dir, {"d"});
  EXPECT_EQ(run.output, kBanner + "\npack : a\npack : bb\n\nDone\n\n");
  EXPECT_EQ(run.exitCode, 0);
  // The directory takes 20 + 17 + 18 = 55 bytes, so "a" starts at 55 and "bb" at 55 + 3 = 58, and
  // the archive ends at 60. A record is the name's length, the name without a terminator, the
  // offset, the stored size and the original size, the last two equal because nothing is
  // compressed.
  const Bytes expected = Concat({Header(2),
                                 {1, 0, 0, 0, 'a', 55, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0},
                                 {2, 0, 0, 0, 'b', 'b', 58, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0},
                                 {'a', 'b', 'c', 'd', 'e'}});
  EXPECT_EQ(ReadFileBytes(dir / "d.pak"), expected);
}

TEST(QlPackTest, OneFileGivesTheFortySixByteArchive) {
  ScratchDir dir;
  MakeDir(dir / "one");
  WriteFileText(dir / "one/a.txt", "hello");
  ASSERT_EQ(Pack(dir, {"one"}).exitCode, 0);
  // One record of 16 + 5 bytes puts the data at 20 + 21 = 41, and five bytes of data end the
  // archive at 46.
  const Bytes expected = Concat({Header(1),
                                 {5, 0, 0, 0, 'a', '.', 't', 'x', 't', 41, 0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0},
                                 {'h', 'e', 'l', 'l', 'o'}});
  EXPECT_EQ(ReadFileBytes(dir / "one.pak"), expected);
}

struct EmptyCase {
  const char* what;
  std::vector<std::string> subdirectories;  // made inside "d" (none: "d" itself is not made)
  // Both rows of the table set this. With false and no subdirectories "d" would not exist, which
  // is a failure and not an empty archive; QlPackUnlistableTest covers it.
  bool makeDirectory;
};

class QlPackEmptyTest : public ::testing::TestWithParam<EmptyCase> {};

// No regular file: the archive is the 20-byte header, by design.
TEST_P(QlPackEmptyTest, GivesTheHeaderAlone) {
  const EmptyCase& c = GetParam();
  ScratchDir dir;
  if (c.makeDirectory) MakeDir(dir / "d");
  for (const std::string& sub : c.subdirectories) {
    MakeDir(dir / ("d/" + sub));
    // The file inside makes a descent visible: if subdirectories were searched, a "pack" line and
    // an entry would appear.
    WriteFileText(dir / ("d/" + sub + "/inner.txt"), "not packed");
  }
  const ToolRun run = Pack(dir, {"d"});
  EXPECT_EQ(run.output, kBanner + "\n\nDone\n\n") << c.what;
  EXPECT_EQ(run.exitCode, 0) << c.what;
  EXPECT_EQ(ReadFileBytes(dir / "d.pak"), Header(0)) << c.what;
}

// "x.dat" is a directory with a file's name, so the choice has to rest on the type and not on the
// extension.
INSTANTIATE_TEST_SUITE_P(Table, QlPackEmptyTest,
                         ::testing::Values(EmptyCase{"empty directory", {}, true},
                                           EmptyCase{"only subdirectories", {"sub", "x.dat"}, true}));

// `ql_pack .` writes "..pak" into the very directory it packs: the second run must not pack
// the first run's archive into the new one.
TEST(QlPackTest, TheArchiveIsNeverAnEntryOfItself) {
  ScratchDir dir;
  WriteFileText(dir / "a", "abc");
  ASSERT_EQ(Pack(dir, {"."}).exitCode, 0);
  const Bytes first = ReadFileBytes(dir / "..pak");
  // The archive of the first run is now in the listing. Packing it would make the archive grow
  // with each run, while skipping it gives the same bytes again.
  const ToolRun again = Pack(dir, {"."});
  EXPECT_EQ(again.output, kBanner + "\nskip : ..pak : the archive being written\npack : a\n\nDone\n\n");
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir / "..pak"), first);
}

#ifndef _WIN32
// POSIX only: names holding "\", FIFOs and /proc exist there alone.
Bytes Word(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

// One directory record of a stored entry.
Bytes Entry(const std::string& name, uint32_t offset, uint32_t size) {
  return Concat({Word(static_cast<uint32_t>(name.size())), ToBytes(name), Word(offset), Word(size), Word(size)});
}

TEST(QlPackPosixTest, NamesFromTheListingAreOpenedAsTheyAre) {
  ScratchDir dir;
  MakeDir(dir / "d");
  // The bait: if the backslash in "..\x" were taken as a separator, this file would be opened in
  // place of the one inside "d", and its text would end up in the archive.
  WriteFileText(dir / "x", "outside the directory");
  WriteFileText(dir / "d/..\\x", "inside");
  WriteFileText(dir / "d/a\\b.txt", "backslash");
  const ToolRun run = Pack(dir, {"d"});
  EXPECT_EQ(run.output, kBanner + "\npack : ..\\x\npack : a\\b.txt\n\nDone\n\n");
  EXPECT_EQ(run.exitCode, 0);
  // The records take 16 + 4 and 16 + 7 bytes, so the data begin at 20 + 20 + 23 = 63, and the
  // second file follows the six bytes of "inside" at 69.
  EXPECT_EQ(ReadFileBytes(dir / "d.pak"), Concat({Header(2), Entry("..\\x", 63, 6), Entry("a\\b.txt", 69, 9),
                                                  ToBytes("insidebackslash")}));
}

TEST(QlPackPosixTest, SpecialFilesAreSkippedWithoutWaiting) {
  ScratchDir dir;
  MakeDir(dir / "d");
  WriteFileText(dir / "d/a", "abc");
  ASSERT_EQ(::mkfifo((dir / "d/fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/null", dir / "d/null");
  std::filesystem::create_symlink("user@host.1234", dir / "d/.#notes.txt");  // an editor's lock
  const ToolRun run = Pack(dir, {"d"});
  // The scan, which finds them, comes before the first file is packed.
  EXPECT_EQ(run.output, kBanner +
                            "\nskip : .#notes.txt : a symbolic link to nothing\n"
                            "skip : fifo : not a regular file\nskip : null : not a regular file\npack : a\n"
                            "\nDone\n\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir / "d.pak"), Concat({Header(1), Entry("a", 37, 3), ToBytes("abc")}));
}

class QlPackFullOutputTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(QlPackFullOutputTest, AReportThatCannotBeWrittenIsAFailure) {
  ScratchDir dir;
  MakeDir(dir / "d");
  WriteFileText(dir / "d/a", "abc");
  int exitCode = -1;
  ASSERT_TRUE(platform::RunProgram(QL_PROGRAM_QL_PACK, GetParam(), dir.path(), exitCode, "/dev/full"));
  EXPECT_EQ(exitCode, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, QlPackFullOutputTest,
                         ::testing::Values(std::vector<std::string>{"d"}, std::vector<std::string>{"-c", "d"}));

TEST(QlPackPosixTest, AFileThatHoldsMoreThanItsSizeFails) {
  ScratchDir dir;
  MakeDir(dir / "d");
  // The scan sees 0 bytes and a second look at the size would see 0 again. Only an attempt to read
  // beyond the expected end shows the text.
  std::filesystem::create_symlink("/proc/self/status", dir / "d/status");  // size 0, yet full of text
  WriteFileBytes(dir / "d.pak", kOldArchive);
  const ToolRun run = Pack(dir, {"d"});
  EXPECT_EQ(run.output, kBanner + "\npack : status\nFile changed : d/status : it holds more than the 0 bytes its size "
                                  "says\n\nFailed\n\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadFileBytes(dir / "d.pak"), kOldArchive);
}
#endif

TEST(QlPackTest, PacksHiddenAndDotlessFilesButNotSubdirectoriesInSearchOrder) {
  ScratchDir dir;
  MakeDir(dir / "d/sub");
  WriteFileText(dir / "d/sub/deep.txt", "left out");
  WriteFileText(dir / "d/Zeta", "z");
  WriteFileText(dir / "d/.hidden", "h");
  WriteFileText(dir / "d/alpha.TXT", "a");
  WriteFileText(dir / "d/empty", "");
  const ToolRun run = Pack(dir, {"d"});
  // The search's order: names compared ignoring case.
  EXPECT_EQ(run.output, kBanner + "\npack : .hidden\npack : alpha.TXT\npack : empty\npack : Zeta\n\nDone\n\n");
  // The extractor lists entries in directory order, so this checks that the order in the archive
  // is the one that was printed.
  const ToolRun list = RunTool(QL_PROGRAM_XTRAK, {"d.pak"}, dir.path());
  EXPECT_EQ(list.output, kXtrakBanner + ".hidden\nalpha.TXT\nempty\nZeta\n");
}

TEST(QlPackTest, ZeroLengthFileSharesTheNextOffset) {
  ScratchDir dir;
  MakeDir(dir / "d");
  WriteFileText(dir / "d/a", "");
  WriteFileText(dir / "d/b", "xy");
  ASSERT_EQ(Pack(dir, {"d"}).exitCode, 0);
  const Bytes archive = ReadFileBytes(dir / "d.pak");
  // Records of 17 bytes each from 20; D = 54. Both offsets are 54.
  ASSERT_EQ(archive.size(), 56u);
  // In a record with a one-byte name the offset word starts at byte 5 and the stored size at byte
  // 9. Checking the low byte is enough to tell these small values apart.
  EXPECT_EQ(archive[20 + 5], 54);
  EXPECT_EQ(archive[20 + 9], 0);
  EXPECT_EQ(archive[37 + 5], 54);
  EXPECT_EQ(archive[37 + 9], 2);
}

TEST(QlPackTest, TrailingSeparatorPacksBesideTheDirectory) {
  ScratchDir dir;
  MakeDir(dir / "d");
  WriteFileText(dir / "d/f", "1");
  // A trailing backslash has to count as a separator too, on every platform. If one were left on
  // the name, the archive would not be found at "d.pak".
  for (const char* argument : {"d/", "d//", "d\\"}) {
    // Without this the archive of the previous round would satisfy the check below. In the first
    // round there is nothing to remove, which std::filesystem::remove does not treat as an error.
    std::filesystem::remove(dir / "d.pak");
    const ToolRun run = Pack(dir, {argument});
    EXPECT_EQ(run.exitCode, 0) << argument;
    EXPECT_TRUE(FileExists(dir / "d.pak")) << argument;
    // Shows that no archive was written inside the directory, as appending ".pak" to "d/" would
    // do.
    EXPECT_EQ(ListNames(dir / "d"), std::vector<std::string>{"f"}) << argument;
  }
}

TEST(QlPackTest, SecondRunReplacesTheFirstAndSameTreeGivesSameBytes) {
  ScratchDir dir;
  MakeDir(dir / "d");
  WriteFileText(dir / "d/a", "first version, long");
  ASSERT_EQ(Pack(dir, {"d"}).exitCode, 0);
  const Bytes first = ReadFileBytes(dir / "d.pak");
  WriteFileText(dir / "d/a", "second");
  ASSERT_EQ(Pack(dir, {"d"}).exitCode, 0);
  const Bytes second = ReadFileBytes(dir / "d.pak");
  EXPECT_NE(first, second);
  // The first archive was 20 + 17 + 19 = 56 bytes long and the second is 43, so a tail left over
  // from the longer one would show.
  EXPECT_EQ(second.size(), 20u + 17 + 6);
  ASSERT_EQ(Pack(dir, {"d"}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir / "d.pak"), second);
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"d", "d.pak"}));
}

TEST(QlPackTest, NoArgumentOrAnEmptyOnePrintsTheUsage) {
  ScratchDir dir;
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{""}}) {
    const ToolRun run = Pack(dir, arguments);
    EXPECT_EQ(run.output, kBanner + kUsage);
    EXPECT_EQ(run.exitCode, 1);
  }
  EXPECT_TRUE(ListNames(dir.path()).empty());
}

TEST(QlPackTest, RoundTripThroughXtrakGivesEveryFileBack) {
  ScratchDir dir;
  MakeDir(dir / "src");
  std::vector<std::pair<std::string, Bytes>> files;
  Bytes binary(70000);
  // The low byte of i * 131 repeats every 256 bytes. Mixing in i >> 8 makes the 256-byte blocks
  // differ within each 64 KiB, so a block that was swapped or copied twice would be noticed.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<uint8_t>((i * 131) ^ (i >> 8));
  files.push_back({"binary.dat", binary});
  files.push_back({"empty", {}});
  files.push_back({".hidden.cfg", ToBytes("x=1\n")});
  files.push_back({std::string(200, 'n') + ".long", ToBytes("long name")});
  files.push_back({"with space.txt", ToBytes("spaced")});
  for (const auto& [name, bytes] : files) WriteFileBytes(dir / ("src/" + name), bytes);
  ASSERT_EQ(Pack(dir, {"src"}).exitCode, 0);

  MakeDir(dir / "out");
  // The extractor writes into its working directory, so the archive is moved away from "src" to
  // keep the extracted files apart from the sources they are compared with.
  std::filesystem::copy_file(dir / "src.pak", dir / "out/src.pak");
  const ToolRun run = RunTool(QL_PROGRAM_XTRAK, {"-e", "src.pak"}, dir / "out");
  // 1 is the extractor's status for a run in which everything succeeded.
  EXPECT_EQ(run.exitCode, 1) << run.output;
  for (const auto& [name, bytes] : files) EXPECT_EQ(ReadFileBytes(dir / ("out/" + name)), bytes) << name;
  // The extra name is the copied src.pak; a leftover temporary file would make the count too high.
  EXPECT_EQ(ListNames(dir / "out").size(), files.size() + 1);
}

// ---------------------------------------------------------------------------------------
// Failures: a clear line, "Failed", status 1, no temporary file, and the earlier archive as it was.

void ExpectOldArchiveAlone(const ScratchDir& dir, const std::string& name, const std::vector<std::string>& others) {
  EXPECT_EQ(ReadFileBytes(dir / name), kOldArchive);
  std::vector<std::string> expected = others;
  expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListNames(dir.path()), expected);
}

TEST(QlPackFailureTest, FileOfFourGibibytesIsRefusedBeforeAnythingIsWritten) {
  ScratchDir dir;
  MakeDir(dir / "d");
  // "a" comes first and could be packed, yet the expected output has no "pack : a" line: sizes are
  // checked for the whole list before the first copy.
  WriteFileText(dir / "d/a", "fine");
  WriteFileText(dir / "d/big", "");
  // 0x100000000 is 4294967296, one more than the largest value a 32-bit size word can hold.
  std::filesystem::resize_file(dir / "d/big", 0x100000000ull);  // sparse: costs no disk
  WriteFileBytes(dir / "d.pak", kOldArchive);
  const ToolRun run = Pack(dir, {"d"});
  EXPECT_EQ(run.output,
            kBanner + "\nCannot pack : d/big : a file of 4 GiB or more cannot be an archive entry\n\nFailed\n\n");
  EXPECT_EQ(run.exitCode, 1);
  ExpectOldArchiveAlone(dir, "d.pak", {"d"});
}

TEST(QlPackFailureTest, DataBeyondThirtyTwoBitOffsetsAreRefusedBeforeAnythingIsWritten) {
  ScratchDir dir;
  MakeDir(dir / "d");
  // Each file of 0x80000000 bytes fits a size word, but not both together. The directory takes 20
  // + 2 * 21 = 62 bytes, so half2 would start at 2147483710, which still fits, and end at
  // 4294967358, beyond 4294967295. The end of the data is what has to be checked, not just where
  // it starts.
  for (const char* name : {"d/half1", "d/half2"}) {
    WriteFileText(dir / name, "");
    std::filesystem::resize_file(dir / name, 0x80000000ull);
  }
  WriteFileBytes(dir / "d.pak", kOldArchive);
  const ToolRun run = Pack(dir, {"d"});
  EXPECT_EQ(run.output, kBanner + "\nCannot pack : d/half2 : the data would reach beyond the archive's 32-bit "
                                  "offsets\n\nFailed\n\n");
  EXPECT_EQ(run.exitCode, 1);
  ExpectOldArchiveAlone(dir, "d.pak", {"d"});
}

TEST(QlPackFailureTest, InputThatCannotBeOpenedLeavesTheOldArchive) {
  ScratchDir dir;
  MakeDir(dir / "d");
  WriteFileText(dir / "d/a", "abc");
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need privileges on Windows";
#endif
  std::filesystem::create_symlink("b", dir / "d/b");  // found by the search, cannot be opened
  WriteFileBytes(dir / "d.pak", kOldArchive);
  const ToolRun run = Pack(dir, {"d"});
  EXPECT_EQ(run.output.rfind(kBanner + "\npack : a\npack : b\nCannot read : d/b : ", 0), 0u) << run.output;
  EXPECT_NE(run.output.find("\n\nFailed\n\n"), std::string::npos);
  EXPECT_EQ(run.exitCode, 1);
  ExpectOldArchiveAlone(dir, "d.pak", {"d"});
}

// A directory that cannot be listed used to give an empty archive over the earlier one.
struct UnlistableCase {
  const char* what;
  void (*make)(const ScratchDir& dir);
  const char* argument;
};

class QlPackUnlistableTest : public ::testing::TestWithParam<UnlistableCase> {};

TEST_P(QlPackUnlistableTest, IsReportedAndKeepsTheOldArchive) {
  const UnlistableCase& c = GetParam();
  ScratchDir dir;
  c.make(dir);
  const std::string archive = std::string(c.argument) + ".pak";
  WriteFileBytes(dir / archive, kOldArchive);
  const ToolRun run = Pack(dir, {c.argument});
  const std::string lead = kBanner + "\nCannot pack : " + c.argument + " : ";
  EXPECT_EQ(run.output.rfind(lead, 0), 0u) << c.what << ": " << run.output;
  // The output has to end in "\nFailed\n\n", which is 9 characters, so the newline that closes the
  // reason must be the 10th from the end. Finding the first newline after the lead exactly there
  // proves that the reason is a single line, whatever the system's wording.
  EXPECT_EQ(run.output.find('\n', lead.size()), run.output.size() - 10) << c.what << ": " << run.output;
  EXPECT_EQ(run.output.substr(run.output.size() - 9), "\nFailed\n\n") << c.what;
  EXPECT_EQ(run.exitCode, 1) << c.what;
  EXPECT_EQ(ReadFileBytes(dir / archive), kOldArchive) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, QlPackUnlistableTest,
                         ::testing::Values(UnlistableCase{"missing directory", [](const ScratchDir&) {}, "d"},
                                           UnlistableCase{"a file, not a directory",
                                                          [](const ScratchDir& dir) { WriteFileText(dir / "f", "x"); },
                                                          "f"}));

TEST(QlPackFailureTest, ArchiveThatCannotBeCreatedIsReported) {
  ScratchDir dir;
  // The directory's name fits the system's limit; the archive's, four bytes longer, does not.
  const std::string name(253, 'd');
  MakeDir(dir / name);
  WriteFileText(dir / (name + "/a"), "abc");
  const ToolRun run = Pack(dir, {name});
  EXPECT_NE(run.output.find(".pak : "), std::string::npos) << run.output;
  EXPECT_EQ(run.output.substr(run.output.size() - 9), "\nFailed\n\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{name});
}

TEST(QlPackFailureTest, ArchiveThatCannotBeRenamedIntoPlaceLeavesNoTemporary) {
  ScratchDir dir;
  MakeDir(dir / "d");
  WriteFileText(dir / "d/a", "abc");
  // A file cannot be renamed over a directory. The "inside" entry also keeps the directory from
  // being empty, and its presence afterwards shows that nothing was cleared away to make room.
  MakeDir(dir / "d.pak/inside");  // a directory where the archive should go
  const ToolRun run = Pack(dir, {"d"});
  // "pack : a" comes first, so this failure strikes after the data have been written, when a
  // temporary file exists and has to be removed.
  EXPECT_EQ(run.output.rfind(kBanner + "\npack : a\nWrite error : d.pak : ", 0), 0u) << run.output;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"d", "d.pak"}));
  EXPECT_EQ(ListNames(dir / "d.pak"), std::vector<std::string>{"inside"});
}

struct ChangedCase {
  const char* what;
  uint64_t scannedSize;  // what the scan saw; the file really holds "abcde"
};

class QlPackChangedFileTest : public ::testing::TestWithParam<ChangedCase> {};

// A file whose size changed between the scan and the copy would make the archive disagree with
// its directory: the run fails instead.
TEST_P(QlPackChangedFileTest, FailsAndKeepsTheOldArchive) {
  ScratchDir dir;
  MakeDir(dir / "d");
  WriteFileText(dir / "d/a", "12");
  WriteFileText(dir / "d/f", "abcde");
  WriteFileBytes(dir / "d.pak", kOldArchive);
  testing::internal::CaptureStdout();
  // WritePak is called directly with a handwritten scan result, so the size of "f" is wrong on
  // every run without having to change the file at the right moment.
  const int status = pak::WritePak(dir / "d", dir / "d.pak", {{"a", 2}, {"f", GetParam().scannedSize}});
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, pak::kPackFailed);
  // The expected path is built with JoinPath because the separator in the message depends on the
  // platform.
  EXPECT_EQ(output, "pack : a\npack : f\nFile changed : " + platform::JoinPath(dir / "d", "f") + " : its size went from " +
                        std::to_string(GetParam().scannedSize) + " to 5 bytes after the directory was scanned\n"
                        "\nFailed\n\n");
  ExpectOldArchiveAlone(dir, "d.pak", {"d"});
}

// The names describe the file as seen from the scan: 3 bytes expected and 5 found is "grew", 9
// expected and 5 found is "shrank".
INSTANTIATE_TEST_SUITE_P(Table, QlPackChangedFileTest,
                         ::testing::Values(ChangedCase{"grew", 3}, ChangedCase{"shrank", 9}));

}  // namespace
}  // namespace ql::test
