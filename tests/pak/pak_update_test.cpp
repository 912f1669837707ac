// ql_pack -u and -d: the plan of what becomes of each entry, as a table, and the built tool
// changing real archives: kept entries byte for byte, replaced ones as they were stored or
// compressed, added ones at the end, failures leaving the archive as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "pak_builder/pak_update.h"
#include "pak_format/pak_format.h"
#include "tests/support/test_support.h"

namespace ql::test {
namespace {

using pak::PakEntry;
using pak::UpdateAction;
using pak::UpdateCompression;

// Ends its own line, so the newline that tests add behind it makes an empty line; the usage text
// follows without one.
const std::string kBanner = "# ql_pack : PAK archive builder (c) 1999\n";

// Equal sizes mark an entry as stored, 4 of 10 as compressed. The offset can be 0 because plans
// are compared by their steps alone.
PakEntry Stored(const std::string& name) { return {name, 0, 10, 10}; }
PakEntry Compressed(const std::string& name) { return {name, 0, 4, 10}; }

// A step as text, to compare plans at a glance: "keep 0", "replace 1 by 0 compressed",
// "add 2 stored".
std::vector<std::string> Describe(const pak::UpdatePlan& plan) {
  std::vector<std::string> lines;
  for (const pak::UpdateStep& step : plan.steps) {
    const std::string how = step.compress ? " compressed" : " stored";
    switch (step.action) {
      case UpdateAction::kKeep: lines.push_back("keep " + std::to_string(step.entry)); break;
      case UpdateAction::kReplace:
        lines.push_back("replace " + std::to_string(step.entry) + " by " + std::to_string(step.file) + how);
        break;
      case UpdateAction::kAdd: lines.push_back("add " + std::to_string(step.file) + how); break;
    }
  }
  return lines;
}

struct UpdatePlanCase {
  const char* what;
  std::vector<PakEntry> entries;
  std::vector<std::string> files;
  UpdateCompression compression;
  // Passed in by the caller, so both ways of comparing names are tested on any platform.
  bool ignoreCase;
  std::vector<std::string> steps;
};

class UpdatePlanTest : public ::testing::TestWithParam<UpdatePlanCase> {};

TEST_P(UpdatePlanTest, KeepsReplacesAndAdds) {
  const UpdatePlanCase& c = GetParam();
  std::vector<pak::PakInput> files;
  for (const std::string& name : c.files) files.push_back({name, 10});
  EXPECT_EQ(Describe(pak::PlanUpdate(c.entries, files, c.compression, c.ignoreCase)), c.steps) << c.what;
}

// With both kinds present, a replacement that keeps the entry's kind can be told from one that
// follows -c or -s.
const std::vector<PakEntry> kThree = {Stored("a.txt"), Compressed("m.wav"), Stored("z.bin")};

// Entries come first, in directory order, then the files that matched none, in list order. In the
// first row m.wav is file 0 and a.txt file 2, so entry 0 is replaced by 2 and entry 1 by 0; new2
// and new1, files 1 and 3, follow unsorted. An entry without a file is kept, not removed. Where a
// name occurs twice, the earlier entry stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdatePlanTest,
    ::testing::Values(
        UpdatePlanCase{"each replaced as it was stored; added ones stored, at the end in their order",
                       kThree, {"m.wav", "new2", "a.txt", "new1"}, UpdateCompression::kAsBefore, false,
                       {"replace 0 by 2 stored", "replace 1 by 0 compressed", "keep 2", "add 1 stored",
                        "add 3 stored"}},
        UpdatePlanCase{"-c compresses replacing and added files", kThree, {"a.txt", "new"},
                       UpdateCompression::kCompress, false,
                       {"replace 0 by 0 compressed", "keep 1", "keep 2", "add 1 compressed"}},
        UpdatePlanCase{"-s stores them", kThree, {"m.wav", "new"}, UpdateCompression::kStore, false,
                       {"keep 0", "replace 1 by 0 stored", "keep 2", "add 1 stored"}},
        UpdatePlanCase{"another case is another name where names are bytes", kThree, {"M.WAV"},
                       UpdateCompression::kAsBefore, false, {"keep 0", "keep 1", "keep 2", "add 0 stored"}},
        UpdatePlanCase{"and the same name where case is ignored", kThree, {"M.WAV"}, UpdateCompression::kAsBefore,
                       true, {"keep 0", "replace 1 by 0 compressed", "keep 2"}},
        UpdatePlanCase{"of two entries of one name the later, which the game reads, is replaced",
                       {Stored("a"), Compressed("b"), Compressed("a")}, {"a"}, UpdateCompression::kAsBefore, false,
                       {"keep 0", "keep 1", "replace 2 by 0 compressed"}},
        UpdatePlanCase{"an empty directory keeps everything", kThree, {}, UpdateCompression::kCompress, false,
                       {"keep 0", "keep 1", "keep 2"}},
        UpdatePlanCase{"an empty archive gets every file", {}, {"x", "y"}, UpdateCompression::kAsBefore, false,
                       {"add 0 stored", "add 1 stored"}}));

struct DeletePlanCase {
  const char* what;
  std::vector<std::string> names;
  std::vector<size_t> deleted;
  std::vector<std::string> notFound;
};

class DeletePlanTest : public ::testing::TestWithParam<DeletePlanCase> {};

TEST_P(DeletePlanTest, RemovesTheNamedEntries) {
  const DeletePlanCase& c = GetParam();
  // Two names that differ only in case, and one name twice, so that exact match, match ignoring
  // case and duplicates give different answers.
  const std::vector<PakEntry> entries = {Stored("a.txt"), Stored("A.TXT"), Compressed("m.wav"), Stored("m.wav")};
  const pak::UpdatePlan plan = pak::PlanDelete(entries, c.names);
  EXPECT_EQ(plan.deleted, c.deleted) << c.what;
  EXPECT_EQ(plan.notFound, c.notFound) << c.what;
  // An entry is either kept or deleted; the sum catches one that is dropped from both lists or put
  // in both.
  EXPECT_EQ(plan.steps.size() + plan.deleted.size(), entries.size()) << c.what;
  for (const pak::UpdateStep& step : plan.steps) EXPECT_EQ(step.action, UpdateAction::kKeep) << c.what;
}

// An exact match shuts out the other case: A.TXT removes entry 1 alone, while a.TxT, which matches
// nothing exactly, removes 0 and 1. A missing name does not empty the rest of the plan, so whoever
// carries it out has to look at notFound first.
INSTANTIATE_TEST_SUITE_P(
    Table, DeletePlanTest,
    ::testing::Values(DeletePlanCase{"an exact name, every entry of it", {"m.wav"}, {2, 3}, {}},
                      DeletePlanCase{"an exact name before another case", {"A.TXT"}, {1}, {}},
                      DeletePlanCase{"another case when no exact name", {"M.Wav"}, {2, 3}, {}},
                      DeletePlanCase{"ignoring case, every entry of it", {"a.TxT"}, {0, 1}, {}},
                      DeletePlanCase{"a name not there", {"a.txt", "gone"}, {0}, {"gone"}}));

// ---------------------------------------------------------------------------------------
// The tool

void MakeDir(const std::string& path) { std::filesystem::create_directories(path); }

// Compressible text that is not one plain repetition: successive copies lack their first 0 to 4
// letters, so "added " gives added, dded, ded, ed, d and then begins again. The words need at
// least four characters, or a copy would start beyond their end.
Bytes Text(size_t size, const std::string& words) {
  Bytes bytes;
  for (size_t i = 0; bytes.size() < size; ++i) {
    bytes.insert(bytes.end(), words.begin() + static_cast<std::ptrdiff_t>(i % 5), words.end());
  }
  bytes.resize(size);
  return bytes;
}

// Runs in the scratch directory, so the tests can give relative names and the messages repeat them
// without a path that changes from run to run.
ToolRun Pack(const ScratchDir& dir, const std::vector<std::string>& arguments) {
  return RunTool(QL_PROGRAM_QL_PACK, arguments, dir.path());
}

std::vector<PakEntry> Directory(const Bytes& archive) {
  MemoryRandomAccess source(archive.data(), archive.size());
  std::vector<PakEntry> entries;
  uint32_t failed = 0;
  // EXPECT and not ASSERT, because ASSERT works only in a function returning void. This call also
  // checks each entry's data against the archive's size, which is what lets DataOf take its range
  // unchecked.
  EXPECT_EQ(pak::ReadPakDirectory(source, entries, failed), pak::PakStatus::kOk);
  return entries;
}

// The bytes as they lie in the archive, still compressed if they are. The entry has to come from
// the directory of this same archive, since the range is not checked.
Bytes DataOf(const Bytes& archive, const PakEntry& entry) {
  return Bytes(archive.begin() + entry.offset, archive.begin() + entry.offset + entry.storedSize);
}

std::vector<std::string> Names(const std::vector<PakEntry>& entries) {
  std::vector<std::string> names;
  for (const PakEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// d.pak packed with -c from: text (compressed), noise (stored), more text (compressed),
// a large text file (compressed by the writer, not the pool), an empty file.
class QlPackUpdateTest : public ::testing::Test {
 protected:
  // The entries come out as a.txt, b.bin, big.dat, c.txt, empty, not in the order written here.
  // The tests use these positions, so another file in d would shift their indices. The directory
  // mod starts empty, and a test puts its own files there.
  void SetUp() override {
    MakeDir(dir_ / "d");
    WriteFileBytes(dir_ / "d/a.txt", Text(20000, "one layer of a map, "));
    WriteFileBytes(dir_ / "d/b.bin", Noise(3000, 1));
    WriteFileBytes(dir_ / "d/c.txt", Text(9000, "masks and tiles; "));
    WriteFileBytes(dir_ / "d/big.dat", Text(3 << 20, "a large file of records "));
    WriteFileBytes(dir_ / "d/empty", {});
    ASSERT_EQ(Pack(dir_, {"-c", "d"}).exitCode, 0);
    original_ = ReadFileBytes(dir_ / "d.pak");
    MakeDir(dir_ / "mod");
  }

  ScratchDir dir_;
  Bytes original_;
};

TEST_F(QlPackUpdateTest, ReplacesAndAddsKeepingEveryOtherEntryByteForByte) {
  WriteFileBytes(dir_ / "mod/c.txt", Text(12000, "edited masks "));  // compressed before
  WriteFileBytes(dir_ / "mod/b.bin", Text(5000, "now text "));       // stored before
  WriteFileBytes(dir_ / "mod/new.txt", Text(4000, "added "));
  const ToolRun run = Pack(dir_, {"-u", "d.pak", "mod"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Cut at the first arrow because the compressed size behind it depends on the compressor. A
  // stored file's line has no sizes, so the first arrow is the one of c.txt.
  EXPECT_EQ(run.output.substr(0, run.output.find(" -> ")), kBanner + "\nreplace : b.bin\nreplace : c.txt : 12000");
  EXPECT_NE(run.output.find("\nadd : new.txt\n\nDone\n\n"), std::string::npos) << run.output;

  const Bytes updated = ReadFileBytes(dir_ / "d.pak");
  const std::vector<PakEntry> before = Directory(original_), after = Directory(updated);
  ASSERT_EQ(Names(after), (std::vector<std::string>{"a.txt", "b.bin", "big.dat", "c.txt", "empty", "new.txt"}));
  // Positions agree in both directories, as replaced entries keep their place. Offsets are not
  // compared: new.txt alone makes the directory 16 + 7 = 23 bytes longer, which moves the data.
  for (size_t i : {0, 2, 4}) {  // kept: the very same sizes and stored bytes
    EXPECT_EQ(after[i].storedSize, before[i].storedSize) << after[i].name;
    EXPECT_EQ(after[i].originalSize, before[i].originalSize) << after[i].name;
    EXPECT_TRUE(DataOf(updated, after[i]) == DataOf(original_, before[i])) << after[i].name;
  }
  EXPECT_TRUE(after[1].IsStored());  // as the entry it replaced, though text would compress
  EXPECT_FALSE(after[3].IsStored());
  EXPECT_TRUE(after[5].IsStored());
  // Laid out as the builder lays archives out: data behind the directory, in order.
  uint64_t offset = 20;
  // 20 + 21 + 21 + 23 + 21 + 21 + 23 = 150 is where the data of a.txt must begin.
  for (const PakEntry& entry : after) offset += 16 + entry.name.size();
  for (const PakEntry& entry : after) {
    EXPECT_EQ(entry.offset, offset) << entry.name;
    offset += entry.storedSize;
  }
  // Nothing may be left over behind the last entry, such as the old data of a replaced one.
  EXPECT_EQ(offset, updated.size());

  // And every entry holds what its file holds now.
  MakeDir(dir_ / "now");
  for (const char* name : {"a.txt", "big.dat", "empty"}) {
    std::filesystem::copy_file(dir_ / ("d/" + std::string(name)), dir_ / ("now/" + std::string(name)));
  }
  for (const char* name : {"b.bin", "c.txt", "new.txt"}) {
    std::filesystem::copy_file(dir_ / ("mod/" + std::string(name)), dir_ / ("now/" + std::string(name)));
  }
  const ToolRun compare = RunTool(QL_PROGRAM_XTRAK, {"-c", "d.pak", "now"}, dir_.path());
  EXPECT_EQ(compare.exitCode, 1) << compare.output;
}

struct PolicyCase {
  const char* option;  // before -u
  bool replacedCompressed;  // c.txt, compressed before
  bool addedCompressed;
};

// WithParamInterface and not TestWithParam: the fixture already derives from testing::Test, and
// TestWithParam would bring in a second one.
class QlPackUpdatePolicyTest : public QlPackUpdateTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(QlPackUpdatePolicyTest, OptionBeforeUpdateDecidesForReplacedAndAddedFiles) {
  WriteFileBytes(dir_ / "mod/c.txt", Text(12000, "edited masks "));
  WriteFileBytes(dir_ / "mod/new.txt", Text(4000, "added "));
  WriteFileBytes(dir_ / "mod/noise", Noise(2000, 7));  // never shorter compressed
  const ToolRun run = Pack(dir_, {GetParam().option, "-u", "d.pak", "mod"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::vector<PakEntry> after = Directory(ReadFileBytes(dir_ / "d.pak"));
  ASSERT_EQ(Names(after), (std::vector<std::string>{"a.txt", "b.bin", "big.dat", "c.txt", "empty", "new.txt", "noise"}));
  // c.txt was compressed, so -s has to change its kind; new.txt has no entry before it and would
  // be stored without an option, so -c has to change that.
  EXPECT_EQ(!after[3].IsStored(), GetParam().replacedCompressed) << GetParam().option;
  EXPECT_EQ(!after[5].IsStored(), GetParam().addedCompressed) << GetParam().option;
  // Checked in every row: with -c, too, a file that compression does not make shorter ends up
  // stored.
  EXPECT_TRUE(after[6].IsStored());
}

INSTANTIATE_TEST_SUITE_P(Table, QlPackUpdatePolicyTest,
                         ::testing::Values(PolicyCase{"-c", true, true}, PolicyCase{"-cf", true, true},
                                           PolicyCase{"-s", false, false}));

TEST_F(QlPackUpdateTest, DeletesEntriesKeepingTheRestByteForByte) {
  const ToolRun run = Pack(dir_, {"-d", "d.pak", "b.bin", "big.dat"});
  EXPECT_EQ(run.output, kBanner + "\ndelete : b.bin\ndelete : big.dat\n\nDone\n\n");
  EXPECT_EQ(run.exitCode, 0);
  const Bytes updated = ReadFileBytes(dir_ / "d.pak");
  const std::vector<PakEntry> before = Directory(original_), after = Directory(updated);
  ASSERT_EQ(Names(after), (std::vector<std::string>{"a.txt", "c.txt", "empty"}));
  EXPECT_TRUE(DataOf(updated, after[0]) == DataOf(original_, before[0]));
  // With b.bin and big.dat gone, c.txt moves from position 3 to 1.
  EXPECT_TRUE(DataOf(updated, after[1]) == DataOf(original_, before[3]));
  EXPECT_EQ(after[1].originalSize, before[3].originalSize);
}

// Kept entries are copied in runs of data lying back to back. An archive made by another
// tool may list its entries out of the order of their data, or let two share bytes: each
// entry must still get exactly its own bytes, and a run must never take in the bytes
// between two entries that are not back to back.
TEST(QlPackUpdateKeptDataTest, EntriesOutOfOrderOrSharingBytesKeepTheirOwnData) {
  ScratchDir dir;
  const Bytes data = Noise(64 * 1024 + 40, 7);
  const uint32_t start = 20 + 4 * (16 + 1);  // behind a directory of four one-letter names
  // w: the second half; x: the first half; y: the second half again, right behind x's (x
  // and y are one run); z: the rest, behind a gap of 8 bytes that no entry holds.
  const uint32_t half = 32 * 1024 + 16;
  // With start at 88 and half at 32784, x holds bytes 88 to 32871, and w and y both begin at
  // 32872. So w stands first in the directory though its data lie behind those of x, and data
  // taken in directory order have to jump back.
  std::vector<PakEntry> entries = {{"w", start + half, half, half},
                                   {"x", start, half, half},
                                   {"y", start + half, half, half},
                                   {"z", start + 2 * half + 8, 0, 0}};
  entries[3].storedSize = entries[3].originalSize = static_cast<uint32_t>(data.size()) - 2 * half - 8;
  Bytes archive = pak::EncodePakDirectory(entries);
  // The offsets above were worked out before the directory was encoded; they point at the right
  // bytes only if it is really 88 long.
  ASSERT_EQ(archive.size(), start);
  archive.insert(archive.end(), data.begin(), data.end());
  WriteFileBytes(dir / "x.pak", archive);
  MakeDir(dir / "mod");
  // The new entry adds 16 + 3 = 19 bytes to the directory, so the kept data have to move.
  WriteFileText(dir / "mod/new", "added");
  const ToolRun run = Pack(dir, {"-u", "x.pak", "mod"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const Bytes updated = ReadFileBytes(dir / "x.pak");
  const std::vector<PakEntry> after = Directory(updated);
  ASSERT_EQ(Names(after), (std::vector<std::string>{"w", "x", "y", "z", "new"}));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_TRUE(DataOf(updated, after[i]) == DataOf(archive, entries[i])) << entries[i].name;
  }
}

// a.txt does exist, yet it stays: one missing name refuses the whole call. The listing at the end
// shows that no temporary file is left beside the archive.
TEST_F(QlPackUpdateTest, ANameNotInTheArchiveFailsAndWritesNothing) {
  const ToolRun run = Pack(dir_, {"-d", "d.pak", "a.txt", "nothing.here"});
  EXPECT_EQ(run.output, kBanner + "\nCannot delete : nothing.here : no such entry in d.pak\n\nFailed\n\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadFileBytes(dir_ / "d.pak"), original_);
  EXPECT_EQ(ListNames(dir_.path()), (std::vector<std::string>{"d", "d.pak", "mod"}));
}

// On Windows the entry keeps its own name, a.txt, and its kind, compressed, so the line has sizes.
// Elsewhere A.TXT is a new, stored entry and goes to the end, although by its bytes it would sort
// before a.txt.
TEST_F(QlPackUpdateTest, AFileOfAnotherCaseReplacesItsEntryOnlyOnWindows) {
  WriteFileBytes(dir_ / "mod/A.TXT", Text(100, "shouted "));
  const ToolRun run = Pack(dir_, {"-u", "d.pak", "mod"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::vector<PakEntry> after = Directory(ReadFileBytes(dir_ / "d.pak"));
#ifdef _WIN32
  EXPECT_EQ(run.output, kBanner + "\nreplace : a.txt : 100 -> " + std::to_string(after[0].storedSize) + "\n\nDone\n\n");
  EXPECT_EQ(Names(after), (std::vector<std::string>{"a.txt", "b.bin", "big.dat", "c.txt", "empty"}));
  EXPECT_EQ(after[0].originalSize, 100u);
#else
  EXPECT_EQ(run.output, kBanner + "\nadd : A.TXT\n\nDone\n\n");
  EXPECT_EQ(Names(after), (std::vector<std::string>{"a.txt", "b.bin", "big.dat", "c.txt", "empty", "A.TXT"}));
#endif
}

#ifndef _WIN32
// POSIX only (/proc): a file that cannot be packed in the middle of the run.
TEST_F(QlPackUpdateTest, AFailureInTheMiddleLeavesTheArchiveAsItWas) {
  // Its entry comes before that of c.txt, so one replacement has already been made when the
  // failure happens.
  WriteFileBytes(dir_ / "mod/a.txt", Text(100, "edited "));
  // Files in /proc give their size as 0 but yield text when read. The plan is made with 0 bytes
  // and the reading then finds more, as with a file that grows while it is being packed.
  std::filesystem::create_symlink("/proc/self/status", dir_ / "mod/c.txt");
  WriteFileBytes(dir_ / "mod/new", Text(100, "added "));
  const ToolRun run = Pack(dir_, {"-u", "d.pak", "mod"});
  EXPECT_NE(run.output.find("\nreplace : c.txt\nFile changed : mod/c.txt : it holds more than the 0 bytes"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("\n\nFailed\n\n"), std::string::npos);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadFileBytes(dir_ / "d.pak"), original_);
  EXPECT_EQ(ListNames(dir_.path()), (std::vector<std::string>{"d", "d.pak", "mod"}));
}
#endif

struct BadArchiveCase {
  const char* what;
  Bytes archive;
  // Ends with a newline of its own; the test adds one more, which makes the empty line before
  // Failed.
  std::string problem;  // the line after the banner and "\n"
};

class QlPackUpdateBadArchiveTest : public ::testing::TestWithParam<BadArchiveCase> {};

TEST_P(QlPackUpdateBadArchiveTest, IsRefusedAndLeftAsItWas) {
  ScratchDir dir;
  MakeDir(dir / "mod");
  WriteFileText(dir / "mod/a", "x");
  WriteFileBytes(dir / "x.pak", GetParam().archive);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-u", "x.pak", "mod"}, std::vector<std::string>{"-d", "x.pak", "a"}}) {
    const ToolRun run = Pack(dir, arguments);
    EXPECT_EQ(run.output, kBanner + "\n" + GetParam().problem + "\nFailed\n\n") << GetParam().what;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadFileBytes(dir / "x.pak"), GetParam().archive);
    EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"mod", "x.pak"}));
  }
}

// The data begin at 20 + 17 = 37 and by their size end at 42, but the archive has 40 bytes.
Bytes ArchiveWithShortData() {
  // One entry "a" whose five bytes are cut to three.
  Bytes bytes = {0x71, 0x6E, 0, 0, 0xD3, 0xD4, 0x7D, 0x09, 1, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0,
                 1,    0,    0, 0, 'a',  37,   0,    0,    5, 0, 0, 0, 5, 0, 0, 0, 'h', 'e', 'l'};
  return bytes;
}

// The text has to be longer than the 20 bytes of a header, or the problem would be a truncated
// header and not the signature. Record numbers in the messages count from 1.
INSTANTIATE_TEST_SUITE_P(
    Table, QlPackUpdateBadArchiveTest,
    ::testing::Values(
        BadArchiveCase{"not an archive", ToBytes("PK not a pak at all, longer than twenty"),
                       "Cannot update : x.pak : the file does not begin with the archive signature 71 6E 00 00\n"},
        BadArchiveCase{"data beyond the end", ArchiveWithShortData(),
                       "Cannot update : x.pak : directory record 1: the entry's data run past the end of the "
                       "archive\n"}));

TEST(QlPackUpdateUsageTest, MissingArchiveAndWrongArgumentsFail) {
  ScratchDir dir;
  MakeDir(dir / "mod");
  const ToolRun missing = Pack(dir, {"-u", "none.pak", "mod"});
  // rfind with position 0 tests the beginning alone; the reason that ends the line is left open.
  EXPECT_EQ(missing.output.rfind(kBanner + "\nCannot update : none.pak : ", 0), 0u) << missing.output;
  EXPECT_EQ(missing.exitCode, 1);
  // -u takes an archive and a directory, -d an archive and at least one name. An option in front
  // does not count, so the third list has one argument too many.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-u", "a.pak"}, std::vector<std::string>{"-d", "a.pak"},
        std::vector<std::string>{"-c", "-u", "a.pak", "mod", "more"}}) {
    const ToolRun run = Pack(dir, arguments);
    EXPECT_EQ(run.output.rfind(kBanner + "# USAGE : ql_pack.exe directoryname\n", 0), 0u) << run.output;
    EXPECT_EQ(run.exitCode, 1);
  }
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"mod"});
}

}  // namespace
}  // namespace ql::test
