// ql_unzip run as the unpacker runs it: "-extract NAME.zip" in the directory of the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_support.h"
#include "tests/zip_extractor/zip_builder.h"

namespace ql::test {
namespace {

// Drives ql_unzip from outside: each test fills a scratch directory with its input files, starts
// the program there, and then checks the exit code, the printed lines and the files left behind.
// Runs on one ZIP file go through Unzip, while tests with several files or odd arguments build the
// command line themselves. Member data come from the builder's small DCL stream, from literal
// stored bytes, or from fixtures found through FixturePath. Input must be on disk before the run,
// because files and arguments are what a test hands to the program.
std::string FixturePath(const std::string& name) { return std::string(QL_SOURCE_DIR) + "/tests/fixtures/dcl/" + name; }

ToolRun Unzip(const ScratchDir& dir, const std::string& zipName) {
  // The ZIP name is relative, so it resolves only because the program is started with dir as its
  // current directory. The members are written there too.
  return RunTool(QL_PROGRAM_QL_UNZIP, {"-extract", zipName}, dir.path());
}


TEST(UnzipTool, ExpandsAWrapperIntoTheCurrentDirectory) {
  ScratchDir dir;
  WriteFileBytes(dir / "a.txt.zip", BuildZip({{"a.txt", AiaiaStream(), 13}}).bytes);
  const ToolRun run = Unzip(dir, "a.txt.zip");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // rfind with position 0 can match only at the very start, so the result is 0 when the output
  // begins with '#' and npos otherwise.
  EXPECT_EQ(run.output.rfind("#", 0), 0u) << run.output;  // banner first
  EXPECT_TRUE(Contains(run.output, "a.txt")) << run.output;
  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), ToBytes(AiaiaText()));
  // Comparing the whole listing also catches a temporary file that the run left behind.
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"a.txt", "a.txt.zip"}));
}

// A member is never written over the ZIP file being read, and a member name used twice is
// said: the later member's file stands, and the run reports the failure.
TEST(UnzipTool, AMemberNamedLikeTheZipFileIsRefused) {
  ScratchDir dir;
  // The good member comes second, so finding ok.txt afterwards shows that refusing self.zip does
  // not end the run.
  const Bytes zip = BuildZip({{"self.zip", AiaiaStream(), 13}, {"ok.txt", AiaiaStream(), 13}}).bytes;
  WriteFileBytes(dir / "self.zip", zip);
  const ToolRun run = Unzip(dir, "self.zip");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.output, "ERR : self.zip : its file would replace the ZIP file being read\n")) << run.output;
  EXPECT_EQ(ReadFileBytes(dir / "self.zip"), zip);
  EXPECT_EQ(ReadFileBytes(dir / "ok.txt"), ToBytes(AiaiaText()));
}

TEST(UnzipTool, AMemberNameUsedTwiceIsReported) {
  ScratchDir dir;
  // The second member is stored (method 0), so its 6 bytes differ from what the first expands to,
  // and the content of a.txt tells which member was written last. Its CRC-32 stays 0, which the
  // expander accepts.
  WriteFileBytes(dir / "twice.zip", BuildZip({{"a.txt", AiaiaStream(), 13}, {"a.txt", ToBytes("second"), 6, 0}}).bytes);
  const ToolRun run = Unzip(dir, "twice.zip");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.output, "ERR : a.txt : replaced by the later member of the same name\n")) << run.output;
  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), ToBytes("second"));
}

TEST(UnzipTool, ExpandsEveryGoldenStreamInBothModesAndAllDictionaries) {
  ScratchDir dir;
  std::vector<ZipMemberInput> members;
  std::vector<std::pair<std::string, std::string>> expected;  // member name, plain fixture
  // Seven inputs in six variants give 42 members. The name "prose.binary.1k" leads to the stream
  // prose.binary.1k.imp and to the expected data in prose.plain, and as the names differ, no
  // member replaces another.
  for (const char* input : {"empty", "byte", "prose", "noise", "reach", "mixed", "long"}) {
    for (const char* variant : {"binary.1k", "binary.2k", "binary.4k", "ascii.1k", "ascii.2k", "ascii.4k"}) {
      const std::string name = std::string(input) + "." + variant;
      const Bytes plain = ReadFileBytes(FixturePath(std::string(input) + ".plain"));
      // The declared size must be exactly that of the plain data, as a stream that yields more or
      // fewer bytes is refused.
      members.push_back({name, ReadFileBytes(FixturePath(name + ".imp")), static_cast<uint32_t>(plain.size())});
      expected.emplace_back(name, std::string(input) + ".plain");
    }
  }
  WriteFileBytes(dir / "all.zip", BuildZip(members).bytes);
  const ToolRun run = Unzip(dir, "all.zip");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const auto& [name, plain] : expected) {
    EXPECT_EQ(ReadFileBytes(dir / name), ReadFileBytes(FixturePath(plain))) << name;
  }
}

TEST(UnzipTool, BadMemberInTheMiddleLeavesNoFileAndTheOthersAreWritten) {
  ScratchDir dir;
  Bytes cut = AiaiaStream();
  // Dropping the last of the 8 bytes leaves the end code incomplete, so the fault shows only once
  // the decoder has run through the rest.
  cut.pop_back();
  // Four different faults stand between two good members: a cut stream, a declared size of 12 for
  // 13 bytes of output, method 8, and a name that leads out of the directory. last.txt is written
  // only if the run goes on after each of them.
  WriteFileBytes(dir / "mix.zip", BuildZip({{"first.txt", AiaiaStream(), 13},
                                            {"bad.txt", cut, 13},
                                            {"long.txt", AiaiaStream(), 12},
                                            {"deflated.txt", Bytes{1, 2, 3}, 9, 8},
                                            {"../escape.txt", AiaiaStream(), 13},
                                            {"last.txt", Bytes{'o', 'k'}, 2, 0}})
                                      .bytes);
  // This file has to exist before the run, so that a failing member of the same name could damage
  // it.
  WriteFileText(dir / "bad.txt", "older file");
  const ToolRun run = Unzip(dir, "mix.zip");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_EQ(ReadFileBytes(dir / "first.txt"), ToBytes(AiaiaText()));
  EXPECT_EQ(ReadFileBytes(dir / "last.txt"), ToBytes("ok"));
  // The failed member neither left a partial file nor destroyed the earlier one.
  EXPECT_EQ(ReadFileBytes(dir / "bad.txt"), ToBytes("older file"));
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"bad.txt", "first.txt", "last.txt", "mix.zip"}));
  // The listing above is that of dir, so the parent directory, where this name would lead, gets a
  // check of its own.
  EXPECT_FALSE(FileExists(dir / "../escape.txt"));
  EXPECT_TRUE(Contains(run.output, "ERR : bad.txt : compressed data ends before its end code")) << run.output;
  EXPECT_TRUE(Contains(run.output, "ERR : long.txt : compressed data expands to more bytes than declared"))
      << run.output;
  EXPECT_TRUE(Contains(run.output, "ERR : deflated.txt : unsupported method 8")) << run.output;
  EXPECT_TRUE(Contains(run.output, "ERR : ../escape.txt : ")) << run.output;
}

TEST(UnzipTool, ReplacesAnExistingFileOfTheMembersName) {
  ScratchDir dir;
  // The old text has 40 bytes and the member 13, so writing over the file without cutting it off
  // would leave 27 old bytes at its end.
  WriteFileText(dir / "a.txt", "an older and longer file than the member");
  WriteFileBytes(dir / "a.txt.zip", BuildZip({{"a.txt", AiaiaStream(), 13}}).bytes);
  // Replacing a file that was there before the run is no failure, unlike two members of one ZIP
  // file sharing a name.
  EXPECT_EQ(Unzip(dir, "a.txt.zip").exitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), ToBytes(AiaiaText()));
}

TEST(UnzipTool, NotAZipFile) {
  ScratchDir dir;
  // These 41 bytes exceed the 22 of an empty ZIP file, so the refusal cannot rest on the length
  // alone.
  WriteFileText(dir / "x.zip", "this is plain text and no ZIP file at all");
  const ToolRun run = Unzip(dir, "x.zip");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.output, "Bad ZIP file : x.zip : not a ZIP file")) << run.output;
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"x.zip"}));
}

TEST(UnzipTool, MissingFile) {
  ScratchDir dir;
  const ToolRun run = Unzip(dir, "nothing.zip");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.output, "File not found : nothing.zip")) << run.output;
}

// ---------------------------------------------------------------------------------------
// Many files in one run

std::string WithoutBanner(const std::string& output) { return output.substr(output.find('\n') + 1); }

TEST(UnzipTool, EachFileOfARunIsDoneAsARunOfItsOwnWouldDoIt) {
  ScratchDir dir;
  Bytes cut = AiaiaStream();
  cut.pop_back();
  WriteFileBytes(dir / "a.zip", BuildZip({{"a.txt", AiaiaStream(), 13}, {"cut.txt", cut, 13}}).bytes);
  WriteFileText(dir / "bad.zip", "no ZIP file");
  WriteFileBytes(dir / "c.zip", BuildZip({{"c.txt", ToBytes("third"), 5, 0}}).bytes);
  // The same name as in a.zip: from another file, it is no replacement to report.
  WriteFileBytes(dir / "again.zip", BuildZip({{"a.txt", ToBytes("again"), 5, 0}}).bytes);
  // The order matters: files that fail stand between good ones, and again.zip comes after a.zip,
  // so a.txt must end up with "again". missing.zip is deliberately not created.
  const std::vector<std::string> files = {"a.zip", "bad.zip", "missing.zip", "c.zip", "again.zip"};

  std::string separately;
  // The banner is cut from each output because the joint run prints it once and the five single
  // runs once each. These runs also leave their files in dir, so the joint run replaces them,
  // which must not change its messages.
  for (const std::string& file : files) separately += WithoutBanner(Unzip(dir, file).output);
  std::vector<std::string> arguments = {"-extract"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  const ToolRun together = RunTool(QL_PROGRAM_QL_UNZIP, arguments, dir.path());
  EXPECT_EQ(together.exitCode, 1);
  EXPECT_EQ(WithoutBanner(together.output), separately);
  // Makes sure that the two equal outputs hold real messages and are not both empty.
  EXPECT_TRUE(Contains(separately, "expand : c.txt (5 bytes)")) << separately;
  EXPECT_FALSE(Contains(separately, "replaced")) << separately;
  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), ToBytes("again"));
  EXPECT_EQ(ReadFileBytes(dir / "c.txt"), ToBytes("third"));
}

TEST(UnzipTool, ManyGoodFilesSucceed) {
  ScratchDir dir;
  std::vector<std::string> arguments = {"-extract"};
  for (const char* name : {"x", "y", "z"}) {
    WriteFileBytes(dir / (std::string(name) + ".zip"), BuildZip({{name, AiaiaStream(), 13}}).bytes);
    arguments.push_back(std::string(name) + ".zip");
  }
  const ToolRun run = RunTool(QL_PROGRAM_QL_UNZIP, arguments, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const char* name : {"x", "y", "z"}) EXPECT_EQ(ReadFileBytes(dir / name), ToBytes(AiaiaText())) << name;
}

TEST(UnzipTool, MembersSharingOneStretchOfDataAreExpandedOnce) {
  ScratchDir dir;
  const Bytes data(100000, 'x');
  WriteFileBytes(dir / "bomb.zip",
                 WithCentralRecordRepeated(BuildZip({{"a", data, 100000, 0}}), 20).bytes);
  const ToolRun run = Unzip(dir, "bomb.zip");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadFileBytes(dir / "a"), data);
  size_t refused = 0;
  // Each match sets `at` to its position, and ++at steps past its first character so that the next
  // search finds a new one. The loop ends when find returns npos.
  for (size_t at = 0; (at = run.output.find("ERR : a : its data overlap another member's", at)) != std::string::npos;
       ++at) {
    ++refused;
  }
  // Of the 20 central records one is expanded, which leaves 20 - 1 = 19 refusals.
  EXPECT_EQ(refused, 19u) << run.output;
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"a", "bomb.zip"}));
}

#ifndef _WIN32
TEST(UnzipTool, AFullStandardOutputFailsTheRun) {
  ScratchDir dir;
  WriteFileBytes(dir / "a.zip", BuildZip({{"a.txt", AiaiaStream(), 13}}).bytes);
  // Starts at a value the program is not expected to return, so a code that was never filled in
  // cannot pass for the 1 checked below.
  int exitCode = -1;
  // On Linux, writes to /dev/full fail as if the disk were full. The program must notice this for
  // its messages even though the member's own file is written without trouble.
  ASSERT_TRUE(platform::RunProgram(QL_PROGRAM_QL_UNZIP, {"-extract", "a.zip"}, dir.path(), exitCode, "/dev/full"));
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), ToBytes(AiaiaText()));  // the member itself was written
}
#endif

TEST(UnzipTool, WrongCommandLinePrintsUsage) {
  ScratchDir dir;
  WriteFileBytes(dir / "a.zip", BuildZip({{"a.txt", AiaiaStream(), 13}}).bytes);
  // In turn: no arguments, the switch missing, the switch in capitals, and the switch without a
  // file. The third shows that its case counts. a.zip does exist, so the failure comes from the
  // command line and not from a missing file.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"a.zip"}, {"-EXTRACT", "a.zip"}, {"-extract"}}) {
    const ToolRun run = RunTool(QL_PROGRAM_QL_UNZIP, arguments, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.output, "# USAGE : ql_unzip -extract file.zip [file.zip ...]")) << run.output;
  }
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"a.zip"}));
}

}  // namespace
}  // namespace ql::test
