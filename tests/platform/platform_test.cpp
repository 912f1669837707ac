// The platform layer's Windows behaviour, checked on whichever system runs the tests.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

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

void PrintTo(const MatchCase& c, std::ostream* out) { *out << c.pattern << " vs " << c.name; }

class WildcardTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(WildcardTest, MatchesAsTheWindowsSearchDoes) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches);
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

TEST(ResolvePathTest, NamesOpenWhateverTheirCase) {
  ScratchDir dir;
  bool existed = false;
  ASSERT_TRUE(MakeDirectory(dir / "Maps", existed));
  WriteFileText(dir / "Maps/MAP.LND", "x");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(LoadWholeFile(dir / "maps\\map.lnd", bytes));
  EXPECT_EQ(bytes, test::ToBytes("x"));
}

// Where POSIX and Windows differ by nature, each case states both outcomes. Everything
// else in this file expects the same on both, and so do the cases below whose two
// columns agree: they are here because a reader might expect them to differ.
struct NatureCase {
  const char* what;
  std::string (*observe)(const ScratchDir& dir);
  const char* posix;
  const char* windows;
};

std::string NamesIn(const ScratchDir& dir) {
  std::string joined;
  for (const std::string& name : test::ListNames(dir.path())) joined += (joined.empty() ? "" : " ") + name;
  return joined;
}

std::string FoundNames(const std::string& pattern) {
  FileFinder finder;
  FindRecord record;
  std::string joined;
  for (bool more = finder.First(pattern, record); more; more = finder.Next(record)) {
    if (record.name != "." && record.name != "..") joined += (joined.empty() ? "" : " ") + record.name;
  }
  finder.Close();
  return joined;
}

const NatureCase kNatureCases[] = {
    // POSIX spells each component as it is on disk; on Windows the file system does
    // that itself, and the path stays as given.
    {"resolved path spelling",
     [](const ScratchDir& dir) {
       bool existed = false;
       MakeDirectory(dir / "Maps", existed);
       return ResolvePath(dir / "maps/new.tga").substr(dir.path().size() + 1);
     },
     "Maps/new.tga", "maps/new.tga"},
    {"names differing only in case",
     [](const ScratchDir& dir) {
       WriteFileText(dir / "a.txt", "1");
       WriteFileText(dir / "A.TXT", "2");
       return NamesIn(dir);
     },
     "A.TXT a.txt", "a.txt"},
    // The existing file is the one replaced, and it keeps its name.
    {"creating under another case",
     [](const ScratchDir& dir) {
       WriteFileText(dir / "map.lnd", "old");
       File file;
       if (!File::Create(dir / "MAP.LND", file) || !file.Write("new", 3) || !file.Close()) return std::string("failed");
       return NamesIn(dir) + " " + std::string(test::ReadFileBytes(dir / "map.lnd").size() == 3 ? "replaced" : "kept");
     },
     "map.lnd replaced", "map.lnd replaced"},
    // Names with and without a dot, sorted by case-folded name rather than in the order
    // the system lists them.
    {"star dot star",
     [](const ScratchDir& dir) {
       WriteFileText(dir / "b", "");
       WriteFileText(dir / "c.y.z", "");
       WriteFileText(dir / "A.x", "");
       return FoundNames(dir / "*.*");
     },
     "A.x b c.y.z", "A.x b c.y.z"},
    // The match is made on the long name only: the Windows search itself would also find
    // longname.html through its short 8.3 name LONGNA~1.HTM.
    {"no short-name matches",
     [](const ScratchDir& dir) {
       WriteFileText(dir / "longname.html", "");
       return FoundNames(dir / "*.htm");
     },
     "", ""},
    {"path separator",
     [](const ScratchDir&) { return JoinPath("d", "n"); }, "d/n", "d\\n"},
    // An output opened with the exact lookup beside a file whose name differs only in case
    // gets a file of its own on POSIX; on Windows the two names are one file, replaced.
    {"exact output beside a case twin",
     [](const ScratchDir& dir) {
       WriteFileText(dir / "OUT.TGA", "old");
       OutputFile out;
       if (!out.Open(dir / "out.tga", PathForm::kExact) || !out.Write("exact", 5) || !out.Commit()) {
         return std::string("failed");
       }
       const test::Bytes kept = test::ReadFileBytes(dir / "OUT.TGA");
       return std::to_string(test::ListNames(dir.path()).size()) + " files, OUT.TGA holds " +
              std::string(kept.begin(), kept.end());
     },
     "2 files, OUT.TGA holds old", "1 files, OUT.TGA holds exact"},
    {"shell expands wildcards",
     [](const ScratchDir&) { return std::string(ShellExpandsWildcards() ? "yes" : "no"); }, "yes", "no"},
};

void PrintTo(const NatureCase& c, std::ostream* out) { *out << c.what; }

class NatureTest : public ::testing::TestWithParam<NatureCase> {};

TEST_P(NatureTest, BehavesAsTheSystemDoes) {
  const NatureCase& c = GetParam();
  ScratchDir dir;
#ifdef _WIN32
  const std::string expected = c.windows;
#else
  const std::string expected = c.posix;
#endif
  EXPECT_EQ(c.observe(dir), expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, NatureTest, ::testing::ValuesIn(kNatureCases));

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

TEST(OutputFileTest, AnyCaseReplacesACaseVariant) {
  ScratchDir dir;
  WriteFileText(dir / "OUT.TGA", "old");
  OutputFile out;
  ASSERT_TRUE(out.Open(dir / "out.tga"));
  ASSERT_TRUE(out.Write("any", 3));
  ASSERT_TRUE(out.Commit());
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

TEST(CopyRangeTest, CopiesAcrossBufferBoundariesAndLeavesTheSourcePosition) {
  // Longer than two 1 MiB blocks, from an odd offset, bytes that differ along a block.
  ScratchDir dir;
  test::Bytes source(2 * 1024 * 1024 + 1000);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>((i * 7) % 251);
  test::WriteFileBytes(dir / "src", source);
  File from, to;
  ASSERT_TRUE(File::OpenRead(dir / "src", from));
  ASSERT_TRUE(File::Create(dir / "dst", to));
  uint8_t head[2] = {};
  size_t got = 0;
  ASSERT_TRUE(from.Read(head, 2, got));
  uint64_t copied = 0;
  ASSERT_TRUE(CopyRange(from, 3, source.size() - 3, to, copied));
  EXPECT_EQ(copied, source.size() - 3);
  ASSERT_TRUE(to.Close());
  EXPECT_EQ(test::ReadFileBytes(dir / "dst"), test::Bytes(source.begin() + 3, source.end()));
  // The sequential position is where the first read left it.
  uint8_t next[2] = {};
  ASSERT_TRUE(from.Read(next, 2, got));
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(next[0], source[2]);
  EXPECT_EQ(next[1], source[3]);
}

TEST(FileTest, ReadAtLeavesThePositionAndStopsAtTheEnd) {
  ScratchDir dir;
  WriteFileText(dir / "f", "0123456789");
  File file;
  ASSERT_TRUE(File::OpenRead(dir / "f", file));
  char buffer[8] = {};
  size_t got = 0;
  ASSERT_TRUE(file.Read(buffer, 2, got));
  ASSERT_TRUE(file.ReadAt(6, buffer, 8, got));
  EXPECT_EQ(std::string(buffer, got), "6789");
  ASSERT_TRUE(file.ReadAt(10, buffer, 8, got));
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(file.Read(buffer, 2, got));
  EXPECT_EQ(std::string(buffer, got), "23");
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

// ---------------------------------------------------------------------------------------
// Starting programs. The child prints each argument it received as "[argument]" on a line
// of its own; on Windows the arguments travel inside one command line that the child's
// runtime splits again, so every quoting corner is a case here.

const char kArgEcho[] = QL_PROGRAM_PLATFORM_ARG_ECHO;

struct ArgumentCase {
  const char* what;
  std::vector<std::string> arguments;
  const char* printed;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.what; }

class ArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentTest, ArriveWhole) {
  const ArgumentCase& c = GetParam();
  ScratchDir dir;
  int exitCode = -1;
  ASSERT_TRUE(RunProgram(kArgEcho, c.arguments, dir.path(), exitCode, dir / "out.txt")) << c.what;
  EXPECT_EQ(exitCode, 0) << c.what;
  // Binary standard output: "\n" arrives as it was printed, never as "\r\n".
  EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), test::ToBytes(c.printed)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentTest,
    ::testing::Values(
        ArgumentCase{"none", {}, ""},
        ArgumentCase{"plain words", {"-e", "data.pak"}, "[-e]\n[data.pak]\n"},
        ArgumentCase{"a space", {"two words.pak"}, "[two words.pak]\n"},
        ArgumentCase{"empty", {"", "x"}, "[]\n[x]\n"},
        ArgumentCase{"quotes", {"say \"hi\"", "\""}, "[say \"hi\"]\n[\"]\n"},
        ArgumentCase{"backslashes inside", {"C:\\dir\\a b\\f"}, "[C:\\dir\\a b\\f]\n"},
        ArgumentCase{"a trailing backslash", {"C:\\my dir\\", "y"}, "[C:\\my dir\\]\n[y]\n"},
        ArgumentCase{"backslashes before a quote", {"a\\\\\"b", "\\\""}, "[a\\\\\"b]\n[\\\"]\n"},
        ArgumentCase{"a UNC-like start", {"\\\\server\\share"}, "[\\\\server\\share]\n"},
        ArgumentCase{"a tab", {"tab\there"}, "[tab\there]\n"},
        // No command interpreter sees the line: nothing is expanded, piped or chained.
        ArgumentCase{"wildcards stay patterns", {"*.*", "?.btm"}, "[*.*]\n[?.btm]\n"},
        ArgumentCase{"interpreter syntax stays text", {"%PATH%", "a & b", "|", "$HOME", ">x"},
                     "[%PATH%]\n[a & b]\n[|]\n[$HOME]\n[>x]\n"}));

TEST(RunProgramTest, RunsInTheWorkingDirectoryAndGivesTheExitStatus) {
  ScratchDir dir;
  bool existed = false;
  ASSERT_TRUE(MakeDirectory(dir / "work dir", existed));
  int exitCode = -1;
  ASSERT_TRUE(RunProgram(kArgEcho, {"--touch", "made.txt", "--exit", "7"}, dir / "work dir", exitCode,
                         dir / "out.txt"));
  EXPECT_EQ(exitCode, 7);
  EXPECT_TRUE(test::FileExists(dir / "work dir/made.txt"));
  EXPECT_FALSE(test::FileExists(dir / "made.txt"));
}

TEST(RunProgramTest, StartsFromAnyCurrentDirectoryAndInheritsIt) {
  // Tool tests may enter a scratch directory (on Windows possibly another drive) before
  // they start a built program by the path the build gave it.
  ScratchDir dir;
  std::string saved;
  ASSERT_TRUE(CurrentDirectory(saved));
  ASSERT_TRUE(ChangeDirectory(dir.path()));
  int exitCode = -1;
  const OsStatus status = RunProgram(kArgEcho, {"--touch", "here.txt"}, std::string(), exitCode, "out.txt");
  ASSERT_TRUE(ChangeDirectory(saved));
  ASSERT_TRUE(status) << status.message;
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(test::FileExists(dir / "here.txt"));
  EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), test::ToBytes("[--touch]\n[here.txt]\n"));
}

TEST(RunProgramTest, FindsARelativeProgramInTheWorkingDirectory) {
  // The unpacker writes its tools into its output directory and starts them by bare name.
  ScratchDir dir;
  std::vector<uint8_t> image;
  ASSERT_TRUE(LoadWholeFile(kArgEcho, image));
  File copy;
  ASSERT_TRUE(File::Create(dir / "tool1.exe", copy));
  ASSERT_TRUE(copy.Write(image.data(), image.size()));
  ASSERT_TRUE(copy.Close());
  ASSERT_TRUE(MakeExecutable(dir / "tool1.exe"));
  int exitCode = -1;
  ASSERT_TRUE(RunProgram("tool1.exe", {"-e", "x.pak"}, dir.path(), exitCode, dir / "out.txt"));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), test::ToBytes("[-e]\n[x.pak]\n"));
}

TEST(RunProgramTest, MissingProgramOrDirectoryFails) {
  ScratchDir dir;
  int exitCode = -1;
  EXPECT_FALSE(RunProgram(dir / "missing.exe", {}, dir.path(), exitCode));
  EXPECT_FALSE(RunProgram(kArgEcho, {}, dir / "missing", exitCode));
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

#ifndef _WIN32
// POSIX only: FIFOs, dangling links and /dev/full.

TEST(CopyRangeTest, SaysWhenTheDestinationCouldNotTakeTheBytes) {
  ScratchDir dir;
  WriteFileText(dir / "src", "0123456789");
  File from, full, to;
  ASSERT_TRUE(File::OpenRead(dir / "src", from));
  ASSERT_TRUE(File::Create("/dev/full", full));
  uint64_t copied = 0;
  bool failedWriting = false;
  EXPECT_FALSE(CopyRange(from, 0, 10, full, copied, &failedWriting));
  EXPECT_TRUE(failedWriting);
  ASSERT_TRUE(File::Create(dir / "dst", to));
  EXPECT_TRUE(CopyRange(from, 0, 10, to, copied, &failedWriting));
  EXPECT_FALSE(failedWriting);
}

TEST(MakeDirectoryTest, NamesWhatIsInTheWay) {
  ScratchDir dir;
  WriteFileText(dir / "file", "");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("nowhere", dir / "dangling");
  const std::pair<const char*, const char*> cases[] = {
      {"file", "a file of that name exists"},
      {"fifo", "a FIFO of that name is there"},
      {"dangling", "a symbolic link to nothing is there"},
  };
  for (const auto& [name, message] : cases) {
    bool existed = false;
    const OsStatus status = MakeDirectory(dir / name, existed);
    EXPECT_FALSE(status) << name;
    EXPECT_EQ(status.message, message) << name;
  }
}
#endif

}  // namespace
}  // namespace ql::platform
