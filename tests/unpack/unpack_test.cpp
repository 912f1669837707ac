// ql_unpack end to end: archives built here are unpacked by the real program, which runs
// the real PAK and ZIP extractors it carries, in a scratch directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/text.h"
#include "dcl_implode/dcl_token_writer.h"
#include "pak_format/pak_format.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace ql::test {
namespace {

const char kBanner[] =
    "#\n"
    "# ql_unpack : QUELLAR .pak archive unpacker\n"
    "# unpacks NAME.pak into the directory NAME.pak.dir, compressed entries expanded\n"
    "#\n";

Bytes Fixture(const std::string& name) {
  return ReadFileBytes(std::string(QL_SOURCE_DIR) + "/tests/fixtures/dcl/" + name);
}

// One entry of a test archive: compressed when `originalSize` differs from the data's size.
struct Entry {
  std::string name;
  Bytes data;
  uint32_t originalSize;
};

Entry Stored(const std::string& name, const Bytes& data) {
  return {name, data, static_cast<uint32_t>(data.size())};
}

// A compressed entry made from a DCL stream fixture and the plain file it expands to.
Entry Compressed(const std::string& name, const std::string& stream, const std::string& plain) {
  return {name, Fixture(stream), static_cast<uint32_t>(Fixture(plain).size())};
}

// An archive laid out as our builder lays it out, except that entries may be compressed.
Bytes BuildPak(const std::vector<Entry>& entries) {
  std::vector<pak::PakEntry> records;
  uint64_t offset = pak::kPakHeaderSize;
  for (const Entry& entry : entries) offset += pak::kPakRecordFixedSize + entry.name.size();
  for (const Entry& entry : entries) {
    pak::PakEntry record;
    record.name = entry.name;
    record.offset = static_cast<uint32_t>(offset);
    record.storedSize = static_cast<uint32_t>(entry.data.size());
    record.originalSize = entry.originalSize;
    records.push_back(record);
    offset += entry.data.size();
  }
  Bytes archive = pak::EncodePakDirectory(records);
  for (const Entry& entry : entries) archive.insert(archive.end(), entry.data.begin(), entry.data.end());
  return archive;
}

// The regular files directly in a directory, by name.
std::map<std::string, Bytes> FilesIn(const std::string& directory) {
  std::map<std::string, Bytes> files;
  for (const std::string& name : ListNames(directory)) {
    const std::string path = platform::JoinPath(directory, name);
    if (!platform::Stat(path).isDirectory) files[name] = ReadFileBytes(path);
  }
  return files;
}

ToolRun Unpack(const std::string& workingDirectory, const std::string& argument) {
  return RunTool(QL_PROGRAM_QL_UNPACK, {argument}, workingDirectory);
}

std::string Join(const std::string& directory, const std::string& name) { return platform::JoinPath(directory, name); }


// The archive of the main tests: stored entries, one of them empty, and compressed entries
// of both literal modes and all three dictionary sizes, one of them expanding to nothing.
std::vector<Entry> MixedEntries() {
  return {
      Stored("readme.txt", ToBytes("plain text\r\n")),
      Compressed("prose.txt", "prose.ascii.2k.imp", "prose.plain"),
      Stored("empty.dat", {}),
      Compressed("noise.bin", "noise.binary.4k.imp", "noise.plain"),
      Compressed("Long.WAV", "long.binary.4k.imp", "long.plain"),
      Compressed("nothing", "empty.binary.1k.imp", "empty.plain"),
      Stored("bytes.bin", Bytes{0x00, 0xFF, 0x71, 0x6E, 0x00, 0x00}),
  };
}

std::map<std::string, Bytes> ExpectedMixedFiles() {
  return {
      {"readme.txt", ToBytes("plain text\r\n")},
      {"prose.txt", Fixture("prose.plain")},
      {"empty.dat", {}},
      {"noise.bin", Fixture("noise.plain")},
      {"Long.WAV", Fixture("long.plain")},
      {"nothing", {}},
      {"bytes.bin", Bytes{0x00, 0xFF, 0x71, 0x6E, 0x00, 0x00}},
  };
}

TEST(UnpackTest, NoArgumentPrintsBannerAndUsageAndCreatesNothing) {
  ScratchDir dir;
  const ToolRun run = RunTool(QL_PROGRAM_QL_UNPACK, {}, dir.path());
  EXPECT_EQ(run.output, std::string(kBanner) + "# USAGE : ql_unpack.exe [-o directory] filename.pak\n"
                                               "#         ql_unpack.exe --help | --version\n");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(ListNames(dir.path()).empty());
}

TEST(UnpackTest, StoredOnlyArchiveGivesExactlyItsFiles) {
  ScratchDir dir;
  const std::vector<Entry> entries = {Stored("a.txt", ToBytes("hello")), Stored("Zero", {}),
                                      Stored("b.bin", Bytes{1, 2, 3, 0, 255})};
  const Bytes archive = BuildPak(entries);
  WriteFileBytes(dir / "data.pak", archive);

  const ToolRun run = Unpack(dir.path(), "data.pak");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output.compare(0, sizeof kBanner - 1, kBanner), 0) << run.output;
  const std::map<std::string, Bytes> expected = {
      {"a.txt", ToBytes("hello")}, {"Zero", {}}, {"b.bin", Bytes{1, 2, 3, 0, 255}}};
  EXPECT_EQ(FilesIn(dir / "data.pak.dir"), expected);
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"data.pak", "data.pak.dir"}));
  EXPECT_EQ(ReadFileBytes(dir / "data.pak"), archive);
}

// Also the clean-up: no tool1.exe, tool2.exe, wrapper or copy of the archive is left.
TEST(UnpackTest, CompressedEntriesAreExpandedAndNothingElseRemains) {
  ScratchDir dir;
  const Bytes archive = BuildPak(MixedEntries());
  WriteFileBytes(dir / "data.pak", archive);

  const ToolRun run = Unpack(dir.path(), "data.pak");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(FilesIn(dir / "data.pak.dir"), ExpectedMixedFiles());
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"data.pak", "data.pak.dir"}));
  EXPECT_EQ(ReadFileBytes(dir / "data.pak"), archive);
}

TEST(UnpackTest, SecondRunReusesTheDirectoryAndReplacesItsFiles) {
  ScratchDir dir;
  WriteFileBytes(dir / "data.pak", BuildPak(MixedEntries()));
  ASSERT_EQ(Unpack(dir.path(), "data.pak").exitCode, 0);
  WriteFileText(Join(dir / "data.pak.dir", "prose.txt"), "changed");
  WriteFileText(Join(dir / "data.pak.dir", "readme.txt"), "changed too");
  WriteFileText(Join(dir / "data.pak.dir", "mine.txt"), "not from the archive");

  const ToolRun run = Unpack(dir.path(), "data.pak");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::map<std::string, Bytes> expected = ExpectedMixedFiles();
  expected["mine.txt"] = ToBytes("not from the archive");
  EXPECT_EQ(FilesIn(dir / "data.pak.dir"), expected);
}

TEST(UnpackTest, ArgumentWithDirectoryPartUnpacksBesideTheArchive) {
  ScratchDir dir;
  ASSERT_TRUE(std::filesystem::create_directories(Join(dir / "game", "paks")));
  WriteFileBytes(Join(Join(dir / "game", "paks"), "data.pak"), BuildPak(MixedEntries()));

  const ToolRun run = Unpack(dir.path(), "game/paks/data.pak");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(FilesIn(Join(Join(dir / "game", "paks"), "data.pak.dir")), ExpectedMixedFiles());
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"game"});
  EXPECT_EQ(ListNames(Join(dir / "game", "paks")), (std::vector<std::string>{"data.pak", "data.pak.dir"}));
}

TEST(UnpackTest, AbsoluteArgumentWorksFromAnyDirectory) {
  ScratchDir dir, elsewhere;
  WriteFileBytes(dir / "data.pak", BuildPak(MixedEntries()));
  const ToolRun run = Unpack(elsewhere.path(), dir / "data.pak");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(FilesIn(dir / "data.pak.dir"), ExpectedMixedFiles());
  EXPECT_TRUE(ListNames(elsewhere.path()).empty());
}

// Names that a command interpreter would act on are just file names: nothing is run.
class HostileArchiveNameTest : public ::testing::TestWithParam<const char*> {};

TEST_P(HostileArchiveNameTest, IsOnlyAFileName) {
  ScratchDir dir;
  const std::string name = GetParam();
  WriteFileBytes(dir / name, BuildPak({Stored("a.txt", ToBytes("hello")),
                                       Compressed("p.txt", "prose.ascii.2k.imp", "prose.plain")}));
  const ToolRun run = Unpack(dir.path(), name);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{name, name + ".dir"}));
  const std::map<std::string, Bytes> expected = {{"a.txt", ToBytes("hello")}, {"p.txt", Fixture("prose.plain")}};
  EXPECT_EQ(FilesIn(dir / (name + ".dir")), expected);
}

INSTANTIATE_TEST_SUITE_P(Names, HostileArchiveNameTest,
                         ::testing::Values("a;touch x;.pak", "$(touch x).pak", "`touch x`.pak", "a & touch x.pak",
                                           "a b.pak", "-e.pak", "'a.pak"));

// Entries named like the carried programs are ordinary files of the result: the programs
// that run are the ones written into the private directory.
TEST(UnpackTest, EntriesNamedLikeTheProgramsAreOrdinaryFiles) {
  ScratchDir dir;
  WriteFileBytes(dir / "data.pak",
                 BuildPak({Stored("tool1.exe", ToBytes("#!/bin/sh\ntouch pwned1\n")),
                           Stored("tool2.exe", ToBytes("#!/bin/sh\ntouch pwned2\n")),
                           Compressed("p.txt", "prose.ascii.2k.imp", "prose.plain")}));
  const ToolRun run = Unpack(dir.path(), "data.pak");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::map<std::string, Bytes> expected = {{"tool1.exe", ToBytes("#!/bin/sh\ntouch pwned1\n")},
                                                 {"tool2.exe", ToBytes("#!/bin/sh\ntouch pwned2\n")},
                                                 {"p.txt", Fixture("prose.plain")}};
  EXPECT_EQ(FilesIn(dir / "data.pak.dir"), expected);
}

// A wrapper for the compressed entry "inner.txt", made by the real PAK extractor.
Bytes MakeWrapper() {
  ScratchDir dir;
  WriteFileBytes(dir / "w.pak", BuildPak({Compressed("inner.txt", "prose.ascii.2k.imp", "prose.plain")}));
  const ToolRun run = RunTool(QL_PROGRAM_XTRAK, {"-e", "w.pak"}, dir.path());
  if (!FileExists(dir / "inner.txt.zip")) ADD_FAILURE() << "xtrak wrote no wrapper: " << run.output;
  return FileExists(dir / "inner.txt.zip") ? ReadFileBytes(dir / "inner.txt.zip") : Bytes();
}

TEST(UnpackTest, StoredZipEntryStaysAsItIs) {
  ScratchDir dir;
  const Bytes zip = MakeWrapper();
  WriteFileBytes(dir / "data.pak", BuildPak({Stored("x.zip", zip), Compressed("p.txt", "prose.ascii.2k.imp", "prose.plain")}));
  const ToolRun run = Unpack(dir.path(), "data.pak");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::map<std::string, Bytes> expected = {{"x.zip", zip}, {"p.txt", Fixture("prose.plain")}};
  EXPECT_EQ(FilesIn(dir / "data.pak.dir"), expected);
}

TEST(UnpackTest, ZipFileAlreadyInTheDirectoryStays) {
  ScratchDir dir;
  const Bytes zip = MakeWrapper();
  ASSERT_TRUE(std::filesystem::create_directory(dir / "data.pak.dir"));
  WriteFileBytes(Join(dir / "data.pak.dir", "old.zip"), zip);
  WriteFileBytes(dir / "data.pak", BuildPak({Compressed("p.txt", "prose.ascii.2k.imp", "prose.plain")}));
  const ToolRun run = Unpack(dir.path(), "data.pak");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::map<std::string, Bytes> expected = {{"old.zip", zip}, {"p.txt", Fixture("prose.plain")}};
  EXPECT_EQ(FilesIn(dir / "data.pak.dir"), expected);
}

// The archive's last entry, compressed, has its data cut off, so the PAK extractor writes
// no wrapper for it; the file of that name left from before is not expanded or deleted.
TEST(UnpackTest, OldFileUnderAWrappersNameStaysWhenNoWrapperWasWritten) {
  ScratchDir dir;
  const Bytes zip = MakeWrapper();
  ASSERT_TRUE(std::filesystem::create_directory(dir / "data.pak.dir"));
  WriteFileBytes(Join(dir / "data.pak.dir", "p.txt.zip"), zip);
  Bytes archive = BuildPak({Stored("a.txt", ToBytes("hello")), Compressed("p.txt", "prose.ascii.2k.imp", "prose.plain")});
  archive.resize(archive.size() - 10);
  WriteFileBytes(dir / "data.pak", archive);

  const ToolRun run = Unpack(dir.path(), "data.pak");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(Contains(run.output, "Entry not extracted : p.txt : its wrapper was not written\n")) << run.output;
  const std::map<std::string, Bytes> expected = {{"a.txt", ToBytes("hello")}, {"p.txt.zip", zip}};
  EXPECT_EQ(FilesIn(dir / "data.pak.dir"), expected);
}

// A compressed entry whose stream is cut short cannot be expanded: its wrapper stays, a
// message names it, the exit status says so, and the other entries are still there.
TEST(UnpackTest, WrapperThatFailsStaysWithMessageAndFailureStatus) {
  ScratchDir dir;
  Bytes cut = Fixture("prose.ascii.2k.imp");
  cut.resize(cut.size() / 2);
  const Entry broken = {"broken.txt", cut, static_cast<uint32_t>(Fixture("prose.plain").size())};
  WriteFileBytes(dir / "data.pak", BuildPak({Stored("a.txt", ToBytes("hello")), broken,
                                             Compressed("p.txt", "prose.ascii.2k.imp", "prose.plain")}));
  const ToolRun run = Unpack(dir.path(), "data.pak");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(Contains(run.output, "Entry not expanded : broken.txt : ")) << run.output;
  EXPECT_TRUE(Contains(run.output, "Unpacking incomplete : data.pak.dir\n")) << run.output;
  const std::map<std::string, Bytes> files = FilesIn(dir / "data.pak.dir");
  ASSERT_EQ(files.count("broken.txt.zip"), 1u);
  EXPECT_EQ(files.at("broken.txt.zip").size(), 98 + 2 * std::string("broken.txt").size() + cut.size());
  EXPECT_EQ(files.at("a.txt"), ToBytes("hello"));
  EXPECT_EQ(files.at("p.txt"), Fixture("prose.plain"));
  EXPECT_FALSE(FileExists(Join(dir / "data.pak.dir", "tool1.exe")));
  EXPECT_FALSE(FileExists(Join(dir / "data.pak.dir", "tool2.exe")));
}

// A compressed entry of any plain bytes, as a stream of plain literals.
Entry CompressedBytes(const std::string& name, const Bytes& plain) {
  dcl::TokenWriter writer(false, 4);
  for (uint8_t byte : plain) writer.Literal(byte);
  writer.End();
  return {name, writer.Bytes(), static_cast<uint32_t>(plain.size())};
}

// Names that meet in the extractors' files: a wrapper's "NAME.zip" is also an entry's name.
// Whatever the order, every entry arrives with its own bytes and no wrapper is left.
struct MeetingCase {
  const char* what;
  std::vector<Entry> entries;
  std::map<std::string, Bytes> files;
};

class NamesThatMeetTest : public ::testing::TestWithParam<MeetingCase> {};

TEST_P(NamesThatMeetTest, EveryEntryArrivesWithItsOwnBytes) {
  const MeetingCase& c = GetParam();
  ScratchDir dir;
  WriteFileBytes(dir / "data.pak", BuildPak(c.entries));
  const ToolRun run = Unpack(dir.path(), "data.pak");
  EXPECT_EQ(run.exitCode, 0) << c.what << "\n" << run.output;
  EXPECT_FALSE(Contains(run.output, "replaced")) << c.what << "\n" << run.output;
  EXPECT_EQ(FilesIn(dir / "data.pak.dir"), c.files) << c.what;
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"data.pak", "data.pak.dir"})) << c.what;
}

const Bytes kStoredBytes = ToBytes("stored, not a zip");
// A ZIP whose only member is named "victim" and holds other bytes.
const Bytes kVictimZipBytes = [] {
  ScratchDir dir;
  WriteFileBytes(dir / "w.pak", BuildPak({CompressedBytes("victim", ToBytes("planted"))}));
  RunTool(QL_PROGRAM_XTRAK, {"-e", "w.pak"}, dir.path());
  return ReadFileBytes(dir / "victim.zip");
}();
const Bytes kZipBytes = [] {
  // A ZIP file as plain data: were it taken for a wrapper, its member would land too.
  ScratchDir dir;
  WriteFileBytes(dir / "w.pak", BuildPak({Compressed("readme.txt", "prose.ascii.2k.imp", "prose.plain")}));
  RunTool(QL_PROGRAM_XTRAK, {"-e", "w.pak"}, dir.path());
  return ReadFileBytes(dir / "readme.txt.zip");
}();

INSTANTIATE_TEST_SUITE_P(
    Table, NamesThatMeetTest,
    ::testing::Values(
        MeetingCase{"compressed c.txt, then stored c.txt.zip",
                    {Compressed("c.txt", "prose.ascii.2k.imp", "prose.plain"), Stored("c.txt.zip", kStoredBytes)},
                    {{"c.txt", Fixture("prose.plain")}, {"c.txt.zip", kStoredBytes}}},
        MeetingCase{"stored c.txt.zip, then compressed c.txt",
                    {Stored("c.txt.zip", kStoredBytes), Compressed("c.txt", "prose.ascii.2k.imp", "prose.plain")},
                    {{"c.txt", Fixture("prose.plain")}, {"c.txt.zip", kStoredBytes}}},
        MeetingCase{"compressed Z.zip holding a ZIP, then compressed Z",
                    {CompressedBytes("Z.zip", kZipBytes), Compressed("Z", "noise.binary.4k.imp", "noise.plain")},
                    {{"Z.zip", kZipBytes}, {"Z", Fixture("noise.plain")}}},
        MeetingCase{"compressed Z, then compressed Z.zip holding a ZIP",
                    {Compressed("Z", "noise.binary.4k.imp", "noise.plain"), CompressedBytes("Z.zip", kZipBytes)},
                    {{"Z.zip", kZipBytes}, {"Z", Fixture("noise.plain")}}},
        MeetingCase{"stored readme.txt beside a ZIP whose member is readme.txt",
                    {Stored("readme.txt", kStoredBytes), CompressedBytes("x.zip", kZipBytes)},
                    {{"readme.txt", kStoredBytes}, {"x.zip", kZipBytes}}},
#ifndef _WIN32
        // A name that looks like a filter is only a name: "*.*" once selected every entry.
        // (Windows allows no "*" in a file name; its plan refuses these.)
        MeetingCase{"stored victim, compressed *.*, stored *.*.zip holding a member victim",
                    {Stored("victim", kStoredBytes), Compressed("*.*", "prose.ascii.2k.imp", "prose.plain"),
                     Stored("*.*.zip", kVictimZipBytes)},
                    {{"victim", kStoredBytes}, {"*.*", Fixture("prose.plain")}, {"*.*.zip", kVictimZipBytes}}},
        MeetingCase{"compressed *.ab beside stored *.ab.zip",
                    {Compressed("*.ab", "noise.binary.4k.imp", "noise.plain"), Stored("*.ab.zip", kStoredBytes)},
                    {{"*.ab", Fixture("noise.plain")}, {"*.ab.zip", kStoredBytes}}},
#endif
        // The wrapper is named by position, so ".zip" cannot make its name too long.
        MeetingCase{"compressed names of 252 and 255 bytes",
                    {Compressed(std::string(252, 'x'), "prose.ascii.2k.imp", "prose.plain"),
                     Compressed(std::string(255, 'y'), "noise.binary.4k.imp", "noise.plain")},
                    {{std::string(252, 'x'), Fixture("prose.plain")}, {std::string(255, 'y'), Fixture("noise.plain")}}}));

// Two entries with one file name: the later wins, as the format's readers have it, but the
// loss of the earlier is said and the run fails.
TEST(UnpackTest, TheSameNameTwiceKeepsTheLaterAndSaysSo) {
  ScratchDir dir;
  WriteFileBytes(dir / "data.pak", BuildPak({Stored("a", ToBytes("first")), Stored("b", ToBytes("b")),
                                             Compressed("a", "prose.ascii.2k.imp", "prose.plain")}));
  const ToolRun run = Unpack(dir.path(), "data.pak");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.output, "Entry replaced : a : a later entry has the same file name\n")) << run.output;
  EXPECT_EQ(FilesIn(dir / "data.pak.dir"),
            (std::map<std::string, Bytes>{{"a", Fixture("prose.plain")}, {"b", ToBytes("b")}}));
}

// Entry names are file names as they are: on a case-sensitive file system "A.wav" and
// "a.wav" are two files; on Windows one, the later, with the loss reported.
TEST(UnpackTest, NamesDifferingInCaseFollowTheFileSystem) {
  ScratchDir dir;
  WriteFileBytes(dir / "data.pak", BuildPak({Stored("A.wav", ToBytes("upper")), Stored("a.wav", ToBytes("lower"))}));
  const ToolRun run = Unpack(dir.path(), "data.pak");
#ifdef _WIN32
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(FilesIn(dir / "data.pak.dir").size(), 1u);
#else
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(FilesIn(dir / "data.pak.dir"),
            (std::map<std::string, Bytes>{{"A.wav", ToBytes("upper")}, {"a.wav", ToBytes("lower")}}));
#endif
}

#ifndef _WIN32
// POSIX only: FIFOs exist there alone.
TEST(UnpackTest, AFifoIsRefusedWithoutWaiting) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir / "f.pak").c_str(), 0600), 0);
  const ToolRun run = Unpack(dir.path(), "f.pak");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.output, "Cannot open : f.pak : is not a regular file\n")) << run.output;
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"f.pak"});
}
#endif

// A compressed entry named "../evil" has its wrapper refused by the extractor; a file
// evil.zip beside the output directory is not ours and stays.
TEST(UnpackTest, CompressedEntryOutsideTheDirectoryIsNotTouched) {
  ScratchDir dir;
  const Bytes zip = MakeWrapper();
  WriteFileBytes(dir / "evil.zip", zip);
  WriteFileBytes(dir / "data.pak", BuildPak({Compressed("../evil", "prose.ascii.2k.imp", "prose.plain"),
                                             Stored("a.txt", ToBytes("hello"))}));
  const ToolRun run = Unpack(dir.path(), "data.pak");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(Contains(run.output, "Entry name refused : ../evil : ")) << run.output;
  EXPECT_EQ(ReadFileBytes(dir / "evil.zip"), zip);
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"data.pak", "data.pak.dir", "evil.zip"}));
  EXPECT_EQ(FilesIn(dir / "data.pak.dir"), (std::map<std::string, Bytes>{{"a.txt", ToBytes("hello")}}));
}

struct RefusedCase {
  const char* what;
  const char* argument;
  const char* expectedLine;  // the message, after the banner
};

class RefusedArchiveTest : public ::testing::TestWithParam<RefusedCase> {};

// An archive that is missing, not a file or not an archive: a clear message, nothing created.
TEST_P(RefusedArchiveTest, ClearMessageAndNothingCreated) {
  const RefusedCase& c = GetParam();
  ScratchDir dir;
  WriteFileText(dir / "text.pak", "not an archive at all");
  WriteFileBytes(dir / "short.pak", Bytes{0x71, 0x6E, 0x00});
  ASSERT_TRUE(std::filesystem::create_directory(dir / "folder.pak"));
  const std::vector<std::string> before = ListNames(dir.path());

  const ToolRun run = Unpack(dir.path(), c.argument);
  EXPECT_NE(run.exitCode, 0) << c.what;
  EXPECT_EQ(run.output.substr(0, sizeof kBanner - 1), kBanner) << c.what;
  EXPECT_TRUE(Contains(run.output, c.expectedLine)) << c.what << "\n" << run.output;
  EXPECT_EQ(ListNames(dir.path()), before) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedArchiveTest,
    ::testing::Values(RefusedCase{"missing", "missing.pak", "File not found : missing.pak\n"},
                      RefusedCase{"missing in a missing directory", "no/such.pak", "File not found : no/such.pak\n"},
                      RefusedCase{"a directory", "folder.pak", "Cannot open : folder.pak : is a directory\n"},
                      RefusedCase{"wrong magic", "text.pak", "Bad file format : text.pak : "},
                      RefusedCase{"shorter than a header", "short.pak", "Bad file format : short.pak : "}));

TEST(UnpackTest, OutputDirectoryThatCannotBeCreatedStopsTheRun) {
  ScratchDir dir;
  WriteFileBytes(dir / "data.pak", BuildPak(MixedEntries()));
  WriteFileText(dir / "data.pak.dir", "a file in the way");
  const ToolRun run = Unpack(dir.path(), "data.pak");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(Contains(run.output, "Cannot create directory : data.pak.dir : ")) << run.output;
  EXPECT_EQ(ReadFileBytes(dir / "data.pak.dir"), ToBytes("a file in the way"));
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"data.pak", "data.pak.dir"}));
}

// Every prefix of an archive: never a crash, the archive untouched, no program left behind,
// and success only for the whole archive.
TEST(UnpackTest, ArchiveTruncatedAtEveryLength) {
  const Bytes archive = BuildPak({Stored("ab", ToBytes("xy")), Compressed("n", "empty.binary.1k.imp", "empty.plain"),
                                  Stored("c", ToBytes("z"))});
  for (size_t length = 0; length <= archive.size(); ++length) {
    ScratchDir dir;
    const Bytes prefix(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(length));
    WriteFileBytes(dir / "t.pak", prefix);
    const ToolRun run = Unpack(dir.path(), "t.pak");
    const bool whole = length == archive.size();
    EXPECT_EQ(run.exitCode, whole ? 0 : 1) << "length " << length << "\n" << run.output;
    EXPECT_EQ(ReadFileBytes(dir / "t.pak"), prefix) << "length " << length;
    if (length < pak::kPakHeaderSize) {
      EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"t.pak"}) << "length " << length;
      continue;
    }
    for (const std::string& name : ListNames(dir / "t.pak.dir")) {
      EXPECT_TRUE(name != "tool1.exe" && name != "tool2.exe") << "length " << length;
    }
    if (whole) {
      const std::map<std::string, Bytes> expected = {{"ab", ToBytes("xy")}, {"n", {}}, {"c", ToBytes("z")}};
      EXPECT_EQ(FilesIn(dir / "t.pak.dir"), expected);
    }
  }
}


// -o names the output directory; missing parents are made.
TEST(UnpackTest, OutputDirectoryCanBeNamedAndIsMadeWithItsParents) {
  ScratchDir dir;
  WriteFileBytes(dir / "data.pak", BuildPak(MixedEntries()));
  const ToolRun run = RunTool(QL_PROGRAM_QL_UNPACK, {"-o", "out/deeper/here", "data.pak"}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(FilesIn(dir / "out/deeper/here"), ExpectedMixedFiles());
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"data.pak", "out"}));
}

TEST(UnpackTest, OptionWithoutArchivePrintsUsage) {
  ScratchDir dir;
  const ToolRun run = RunTool(QL_PROGRAM_QL_UNPACK, {"-o", "out"}, dir.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.output, "# USAGE : ql_unpack.exe [-o directory] filename.pak\n")) << run.output;
  EXPECT_TRUE(ListNames(dir.path()).empty());
}

#ifdef _WIN32
// Names Windows takes for one file are one file to the plan: the later wins and the loss
// names the right entry; a device name is refused with its reason.
TEST(UnpackWindowsTest, NamesWindowsTakesForOneFileAreOne) {
  ScratchDir dir;
  WriteFileBytes(dir / "data.pak", BuildPak({Stored("a.txt", ToBytes("first")), Stored("a.txt.", ToBytes("second")),
                                             Stored("aux.txt", ToBytes("device")), Stored("b", ToBytes("b"))}));
  const ToolRun run = Unpack(dir.path(), "data.pak");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.output, "Entry replaced : a.txt : the later entry a.txt. is the same file here\n"))
      << run.output;
  EXPECT_TRUE(Contains(run.output, "Entry name refused : aux.txt : name is a device on Windows")) << run.output;
  EXPECT_EQ(FilesIn(dir / "data.pak.dir"),
            (std::map<std::string, Bytes>{{"a.txt", ToBytes("second")}, {"b", ToBytes("b")}}));
}
#else
// A "\" is part of a POSIX name: the entry arrives as one file of that name.
TEST(UnpackPosixTest, BackslashNamesArrive) {
  ScratchDir dir;
  WriteFileBytes(dir / "data.pak", BuildPak({Compressed("a\\b", "prose.ascii.2k.imp", "prose.plain"),
                                             Stored("c\\d", ToBytes("stored"))}));
  const ToolRun run = Unpack(dir.path(), "data.pak");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(FilesIn(dir / "data.pak.dir"),
            (std::map<std::string, Bytes>{{"a\\b", Fixture("prose.plain")}, {"c\\d", ToBytes("stored")}}));
}

// With t.pak.dir a link to ".", an entry named t.pak would be the archive itself.
TEST(UnpackPosixTest, TheArchiveIsNeverReplacedWhateverPathLeadsToIt) {
  for (const bool compressed : {false, true}) {
    ScratchDir dir;
    const Entry entry = compressed ? Compressed("t.pak", "prose.ascii.2k.imp", "prose.plain")
                                   : Stored("t.pak", ToBytes("planted"));
    const Bytes archive = BuildPak({entry, Stored("other", ToBytes("other"))});
    WriteFileBytes(dir / "t.pak", archive);
    std::filesystem::create_directory_symlink(".", dir / "t.pak.dir");
    const ToolRun run = Unpack(dir.path(), "t.pak");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "t.pak : its file would replace the archive being read")) << run.output;
    EXPECT_EQ(ReadFileBytes(dir / "t.pak"), archive) << (compressed ? "compressed" : "stored");
    EXPECT_EQ(ReadFileBytes(dir / "other"), ToBytes("other"));
  }
}

// Runs a shell script in `directory`; `script` sees the unpacker as $1.
ToolRun Shell(const std::string& directory, const std::string& script) {
  return RunTool("/bin/sh", {"-c", script, "sh", QL_PROGRAM_QL_UNPACK}, directory);
}

TEST(UnpackPosixTest, AFullStandardOutputIsAFailure) {
  ScratchDir dir;
  WriteFileBytes(dir / "data.pak", BuildPak(MixedEntries()));
  const ToolRun run = Shell(dir.path(), "\"$1\" data.pak >/dev/full; echo \"status $?\"");
  EXPECT_EQ(run.output, "status 1\n");
}

TEST(UnpackPosixTest, ARelativeTmpdirChangesNothing) {
  ScratchDir dir;
  WriteFileBytes(dir / "data.pak", BuildPak(MixedEntries()));
  const ToolRun run = Shell(dir.path(), "mkdir tmp && TMPDIR=tmp \"$1\" data.pak; echo \"status $?\"");
  EXPECT_TRUE(Contains(run.output, "status 0\n")) << run.output;
  EXPECT_EQ(FilesIn(dir / "data.pak.dir"), ExpectedMixedFiles());
  EXPECT_TRUE(ListNames(dir / "tmp").empty());
}

// Mounts need a namespace of our own; where the system gives none (no unshare, user
// namespaces disabled) these tests are skipped.
bool HaveMountNamespace() {
  ScratchDir dir;
  const ToolRun run = RunTool("/bin/sh", {"-c", "unshare -rm sh -c 'mount -t tmpfs none .' 2>&1 && echo yes"},
                              dir.path());
  return run.output == "yes\n";
}

// Runs `script` as root of a fresh user, mount and PID namespace (so that mounts and
// vm.memfd_noexec stay ours), with the unpacker as $1.
ToolRun InNamespace(const std::string& directory, const std::string& script) {
  return RunTool("/bin/sh",
                 {"-c", "exec unshare -rmpf --mount-proc sh -c \"$0\" sh \"$1\"", script, QL_PROGRAM_QL_UNPACK},
                 directory);
}

TEST(UnpackNamespaceTest, AnOutputDirectoryThatIsAMountPointWorks) {
  if (!HaveMountNamespace()) GTEST_SKIP() << "no mount namespace here";
  ScratchDir dir;
  WriteFileBytes(dir / "data.pak", BuildPak(MixedEntries()));
  const ToolRun run = InNamespace(dir.path(),
                                  "mkdir data.pak.dir && mount -t tmpfs none data.pak.dir && \"$1\" data.pak; "
                                  "echo \"status $?\"; cp -p data.pak.dir/* . 2>/dev/null; ls -a data.pak.dir | wc -l");
  EXPECT_TRUE(Contains(run.output, "status 0\n")) << run.output;
  // Copied out of the mount before it went away with the namespace.
  std::map<std::string, Bytes> files = FilesIn(dir.path());
  files.erase("data.pak");
  EXPECT_EQ(files, ExpectedMixedFiles());
}

TEST(UnpackNamespaceTest, ANoexecTmpdirChangesNothing) {
  if (!HaveMountNamespace()) GTEST_SKIP() << "no mount namespace here";
  ScratchDir dir;
  WriteFileBytes(dir / "data.pak", BuildPak(MixedEntries()));
  const ToolRun run = InNamespace(dir.path(),
                                  "mkdir tmp && mount -t tmpfs -o noexec none tmp && TMPDIR=$PWD/tmp \"$1\" data.pak; "
                                  "echo \"status $?\"");
  EXPECT_TRUE(Contains(run.output, "status 0\n")) << run.output;
  EXPECT_EQ(FilesIn(dir / "data.pak.dir"), ExpectedMixedFiles());
}

// Where memory files may not run and the program's directory is mounted noexec, the line
// says so, and nothing is left behind.
TEST(UnpackNamespaceTest, AProgramThatCannotStartSaysWhy) {
  if (!HaveMountNamespace()) GTEST_SKIP() << "no mount namespace here";
  ScratchDir dir;
  WriteFileBytes(dir / "data.pak", BuildPak(MixedEntries()));
  const ToolRun run = InNamespace(dir.path(),
                                  "echo 2 >/proc/sys/vm/memfd_noexec 2>/dev/null || exit 0; mkdir m && "
                                  "mount -t tmpfs -o noexec none m && cp data.pak m/ && cd m && \"$1\" data.pak; "
                                  "echo \"status $?\"; ls m 2>/dev/null; ls");
  if (run.output.empty()) GTEST_SKIP() << "vm.memfd_noexec cannot be set here";
  EXPECT_TRUE(Contains(run.output, "Cannot start program : ")) << run.output;
  EXPECT_TRUE(Contains(run.output, "is on a file system mounted noexec")) << run.output;
  EXPECT_TRUE(Contains(run.output, "status 1\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "status 1\ndata.pak\ndata.pak.dir\n")) << run.output;
}
#endif

}  // namespace
}  // namespace ql::test
