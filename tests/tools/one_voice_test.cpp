// What every tool answers alike: --help and --version, and the same cause in the same words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace ql {
namespace {

using test::Contains;
using test::ScratchDir;
using test::ToolRun;

struct ToolCase {
  const char* tool;
  const char* program;
  // Option names the usage must show, beyond --help and --version.
  std::vector<std::string> options;
};

const ToolCase kTools[] = {
    {"ql_data", QL_PROGRAM_QL_DATA, {}},
    {"ql_import", QL_PROGRAM_QL_IMPORT, {"-o DIR", "-r"}},
    {"ql_pack", QL_PROGRAM_QL_PACK, {"-c", "-cf"}},
    {"xtrak", QL_PROGRAM_XTRAK, {"-l", "-e"}},
    {"ql_unzip", QL_PROGRAM_QL_UNZIP, {"-extract"}},
    {"ql_unpack", QL_PROGRAM_QL_UNPACK, {}},
};

class ToolRequestTest : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolRequestTest, VersionIsOneLineWithTheToolsName) {
  ScratchDir dir;
  const ToolRun run = test::RunTool(GetParam().program, {"--version"}, dir.path());
  EXPECT_EQ(run.output, std::string(GetParam().tool) + " " QL_VERSION "\n");
  EXPECT_EQ(run.exitCode, 0);
}

TEST_P(ToolRequestTest, HelpShowsTheUsageWithEveryOptionAndSucceeds) {
  ScratchDir dir;
  const ToolRun run = test::RunTool(GetParam().program, {"--help"}, dir.path());
  EXPECT_TRUE(Contains(run.output, "USAGE") || Contains(run.output, "[Usage]")) << run.output;
  for (const std::string& option : GetParam().options) EXPECT_TRUE(Contains(run.output, option)) << option;
  EXPECT_TRUE(Contains(run.output, "--help | --version")) << run.output;
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(test::ListNames(dir.path()).empty());
}

#ifndef _WIN32
TEST_P(ToolRequestTest, AnAnswerThatCannotBeWrittenIsAFailure) {
  ScratchDir dir;
  int exitCode = 0;
  ASSERT_TRUE(platform::RunProgram(GetParam().program, {"--version"}, dir.path(), exitCode, "/dev/full"));
  EXPECT_NE(exitCode, 0);
}
#endif

INSTANTIATE_TEST_SUITE_P(Table, ToolRequestTest, ::testing::ValuesIn(kTools),
                         [](const auto& p) { return std::string(p.param.tool); });

struct DirectoryCase {
  const char* program;
  std::vector<std::string> arguments;
  std::string line;
};

class DirectoryAsArchiveTest : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(DirectoryAsArchiveTest, IsCalledADirectory) {
  ScratchDir dir;
  bool existed = false;
  ASSERT_TRUE(platform::MakeDirectory(dir / "folder.pak", existed));
  const ToolRun run = test::RunTool(GetParam().program, GetParam().arguments, dir.path());
  EXPECT_TRUE(Contains(run.output, GetParam().line)) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DirectoryAsArchiveTest,
    ::testing::Values(DirectoryCase{QL_PROGRAM_XTRAK, {"-l", "folder.pak"}, "Cannot open : folder.pak : is a directory\n"},
                      DirectoryCase{QL_PROGRAM_QL_UNZIP, {"-extract", "folder.pak"},
                                    "Cannot open : folder.pak : is a directory\n"},
                      DirectoryCase{QL_PROGRAM_QL_UNPACK, {"folder.pak"}, "Cannot open : folder.pak : is a directory\n"}));

// A name typed or found is shown escaped by every tool, even where it names nothing.
struct MissingCase {
  const char* program;
  std::vector<std::string> arguments;
};

class EscapedNameTest : public ::testing::TestWithParam<MissingCase> {};

TEST_P(EscapedNameTest, MissingArchiveIsNamedWithoutItsControls) {
  ScratchDir dir;
  const ToolRun run = test::RunTool(GetParam().program, GetParam().arguments, dir.path());
#ifdef _WIN32
  // The console shows bytes from 0x80 up as its code page's characters: only C0 is escaped.
  const std::string shown = "\\x1B[2J\xE2\x80\xAEkap.zip";
#else
  const std::string shown = "\\x1B[2J\\u202Ekap.zip";
#endif
  EXPECT_TRUE(Contains(run.output, "File not found : " + shown + "\n")) << run.output;
  EXPECT_FALSE(Contains(run.output, "\x1B")) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Table, EscapedNameTest,
    ::testing::Values(MissingCase{QL_PROGRAM_XTRAK, {"-l", "\x1B[2J\xE2\x80\xAEkap.zip"}},
                      MissingCase{QL_PROGRAM_QL_UNZIP, {"-extract", "\x1B[2J\xE2\x80\xAEkap.zip"}},
                      MissingCase{QL_PROGRAM_QL_UNPACK, {"\x1B[2J\xE2\x80\xAEkap.zip"}}));

}  // namespace
}  // namespace ql
