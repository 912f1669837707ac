// The platform layer's Windows behaviour, checked on whichever system runs the tests.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace ql::platform {
namespace {

using test::ScratchDir;
using test::WriteFileText;

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

class WildcardTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(WildcardTest, MatchesAsTheWindowsSearchDoes) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, WildcardTest,
                         ::testing::Values(MatchCase{"*.*", "a.btm", true},       // every name
                                           MatchCase{"*.*", "noext", true},       // with or without a dot
                                           MatchCase{"*.*", ".hidden", true},     // hidden files too
                                           MatchCase{"*.btm", "A.BTM", true},     // case is ignored
                                           MatchCase{"*.btm", "a.btm.tga", false},
                                           MatchCase{"*.BTM", "x.b.btm", true},
                                           MatchCase{"?.rbt", "x.rbt", true},
                                           MatchCase{"?.rbt", "xy.rbt", false},
                                           MatchCase{"map.lnd", "MAP.LND", true}, // a plain name matches itself
                                           MatchCase{"map.lnd", "map.lnd2", false},
                                           MatchCase{"abc.*", "abc", true},
                                           MatchCase{"*", "", true},
                                           MatchCase{"a*b*c", "aXXbYYc", true},
                                           MatchCase{"a*b*c", "aXXbYY", false},
                                           MatchCase{"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false}));

TEST(FileFinderTest, SortedCaseFoldedWithDirectoriesMarked) {
  ScratchDir dir;
  WriteFileText(dir / "b.btm", "bb");
  WriteFileText(dir / "A.btm", "a");
  WriteFileText(dir / "c.txt", "");
  bool existed = false;
  ASSERT_TRUE(MakeDirectory(dir / "sub.btm", existed));

  FileFinder finder;
  FindRecord record;
  std::vector<std::string> names;
  std::vector<bool> directories;
  for (bool more = finder.First(dir / "*.BTM", record); more; more = finder.Next(record)) {
    names.push_back(record.name);
    directories.push_back(record.IsDirectory());
  }
  finder.Close();
  EXPECT_EQ(names, (std::vector<std::string>{"A.btm", "b.btm", "sub.btm"}));
  EXPECT_EQ(directories, (std::vector<bool>{false, false, true}));
}

TEST(FileFinderTest, StarDotStarListsDotEntriesAsDirectoriesAndSizes) {
  ScratchDir dir;
  WriteFileText(dir / "five", "12345");
  FileFinder finder;
  FindRecord record;
  std::vector<std::string> names;
  for (bool more = finder.First(dir.path() + "\\*.*", record); more; more = finder.Next(record)) {
    names.push_back(record.name);
    if (record.name == "." || record.name == "..") {
      EXPECT_TRUE(record.IsDirectory());
    }
    if (record.name == "five") {
      EXPECT_EQ(record.size, 5u);
      EXPECT_TRUE(record.SizeFits32());
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "five"}));
}

TEST(FileFinderTest, NoMatchAndMissingDirectory) {
  ScratchDir dir;
  FileFinder finder;
  FindRecord record;
  EXPECT_FALSE(finder.First(dir / "*.btm", record));
  EXPECT_FALSE(finder.First(dir / "missing/*.*", record));
}

TEST(ResolvePathTest, ComponentsMatchIgnoringCase) {
  ScratchDir dir;
  bool existed = false;
  ASSERT_TRUE(MakeDirectory(dir / "Maps", existed));
  WriteFileText(dir / "Maps/MAP.LND", "x");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(LoadWholeFile(dir / "maps\\map.lnd", bytes));
  EXPECT_EQ(bytes, test::ToBytes("x"));
  EXPECT_EQ(ResolvePath(dir / "maps/new.tga"), dir / "Maps/new.tga");
}

TEST(OutputFileTest, CommitReplacesAbandonKeepsOld) {
  ScratchDir dir;
  const std::string target = dir / "out.bin";
  WriteFileText(target, "old");
  {
    OutputFile out;
    ASSERT_TRUE(out.Open(target));
    ASSERT_TRUE(out.Write("new!", 4));
    // Not committed: the old content stays and no temporary remains.
  }
  EXPECT_EQ(test::ReadFileBytes(target), test::ToBytes("old"));
  EXPECT_EQ(test::ListNames(dir.path()), std::vector<std::string>{"out.bin"});
  OutputFile out;
  ASSERT_TRUE(out.Open(target));
  ASSERT_TRUE(out.Write("new!", 4));
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ(test::ReadFileBytes(target), test::ToBytes("new!"));
  EXPECT_EQ(test::ListNames(dir.path()), std::vector<std::string>{"out.bin"});
}

TEST(OutputFileTest, NewFileAppearsOnlyWhenCommitted) {
  ScratchDir dir;
  {
    OutputFile out;
    ASSERT_TRUE(out.Open(dir / "new.bin"));
    ASSERT_TRUE(out.Write("abc", 3));
    EXPECT_FALSE(test::FileExists(dir / "new.bin"));
  }
  EXPECT_EQ(test::ListNames(dir.path()), std::vector<std::string>{});
  OutputFile out;
  ASSERT_TRUE(out.Open(dir / "new.bin"));
  ASSERT_TRUE(out.Write("abc", 3));
  EXPECT_FALSE(test::FileExists(dir / "new.bin"));
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ(test::ListNames(dir.path()), std::vector<std::string>{"new.bin"});
  EXPECT_EQ(test::ReadFileBytes(dir / "new.bin"), test::ToBytes("abc"));
}

TEST(OutputFileTest, FileThatAppearsWhileWritingIsReplacedOnCommit) {
  ScratchDir dir;
  OutputFile out;
  ASSERT_TRUE(out.Open(dir / "late.bin"));
  ASSERT_TRUE(out.Write("mine", 4));
  WriteFileText(dir / "late.bin", "someone else's");
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ(test::ListNames(dir.path()), std::vector<std::string>{"late.bin"});
  EXPECT_EQ(test::ReadFileBytes(dir / "late.bin"), test::ToBytes("mine"));
}

TEST(OutputFileTest, AnyCaseReplacesACaseVariantExactCreatesItsOwnName) {
  ScratchDir dir;
  WriteFileText(dir / "OUT.TGA", "old");
  {
    OutputFile out;
    ASSERT_TRUE(out.Open(dir / "out.tga", OutputFile::Lookup::kExact));
    ASSERT_TRUE(out.Write("exact", 5));
    ASSERT_TRUE(out.Commit());
  }
  EXPECT_EQ(test::ListNames(dir.path()), (std::vector<std::string>{"OUT.TGA", "out.tga"}));
  EXPECT_EQ(test::ReadFileBytes(dir / "OUT.TGA"), test::ToBytes("old"));
  ASSERT_TRUE(RemoveFile(dir / "out.tga"));
  {
    OutputFile out;
    ASSERT_TRUE(out.Open(dir / "out.tga"));
    ASSERT_TRUE(out.Write("any", 3));
    ASSERT_TRUE(out.Commit());
  }
  EXPECT_EQ(test::ListNames(dir.path()), std::vector<std::string>{"OUT.TGA"});
  EXPECT_EQ(test::ReadFileBytes(dir / "OUT.TGA"), test::ToBytes("any"));
}

TEST(OutputFileTest, NameNearTheSystemLimitStillGetsATemporaryName) {
  ScratchDir dir;
  const std::string name(250, 'n');
  OutputFile out;
  ASSERT_TRUE(out.Open(dir / name));
  ASSERT_TRUE(out.Write("x", 1));
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ(test::ListNames(dir.path()), std::vector<std::string>{name});
}

TEST(CopyRangeTest, CopiesFromOffsetAndReportsShortSource) {
  ScratchDir dir;
  WriteFileText(dir / "src", "0123456789");
  File from, to;
  ASSERT_TRUE(File::OpenRead(dir / "src", from));
  ASSERT_TRUE(File::Create(dir / "dst", to));
  uint64_t copied = 0;
  ASSERT_TRUE(CopyRange(from, 3, 4, to, copied));
  EXPECT_EQ(copied, 4u);
  ASSERT_TRUE(CopyRange(from, 8, 10, to, copied));
  EXPECT_EQ(copied, 2u);
  ASSERT_TRUE(to.Close());
  EXPECT_EQ(test::ReadFileBytes(dir / "dst"), test::ToBytes("345689"));
}

TEST(PrivateTempDirectoryTest, FreshEachTime) {
  std::string a, b;
  ASSERT_TRUE(MakePrivateTempDirectory(a));
  ASSERT_TRUE(MakePrivateTempDirectory(b));
  EXPECT_NE(a, b);
  EXPECT_TRUE(Stat(a).isDirectory);
  EXPECT_TRUE(RemoveEmptyDirectory(a));
  EXPECT_TRUE(RemoveEmptyDirectory(b));
}

// A relative path keeps naming the same file after the current directory changes.
TEST(AbsolutePathTest, RelativeJoinsCurrentDirectoryAbsoluteStays) {
  ScratchDir dir;
  WriteFileText(dir / "a.pak", "x");
  std::string absoluteDir;
  ASSERT_TRUE(AbsolutePath(dir.path(), absoluteDir));
  EXPECT_EQ(absoluteDir, dir.path());

  std::string previous;
  ASSERT_TRUE(CurrentDirectory(previous));
  ASSERT_TRUE(ChangeDirectory(dir.path()));
  std::string absoluteFile;
  const OsStatus status = AbsolutePath("a.pak", absoluteFile);
  ASSERT_TRUE(ChangeDirectory(previous));
  ASSERT_TRUE(status);
  EXPECT_NE(absoluteFile, "a.pak");
  EXPECT_TRUE(Stat(absoluteFile).exists);
}

}  // namespace
}  // namespace ql::platform
