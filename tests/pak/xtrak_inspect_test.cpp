// xtrak -t, -v and -c, run as a user runs them, on hand-made archives whose compressed
// entries hold small streams of known content.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace ql::test {
namespace {

const std::string kBanner = "# xtrak : PAK archive extractor (c) 1999\n";

// "AIAIAIAIAIAIA" (13 bytes): plain literals, 1024-byte dictionary.
const std::string kAiaiaStream("\x00\x04\x82\x24\x25\x8F\x80\x7F", 8);
const std::string kAiaia = "AIAIAIAIAIAIA";
// "Z" (1 byte): coded literals, 2048-byte dictionary.
const std::string kZStream("\x01\x05\x20\x12\xF0\x0F", 6);

struct Entry {
  std::string name;
  std::string data;
  int64_t originalSize = -1;  // -1: stored
};

void PutWord(Bytes& out, uint64_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes MakeArchive(const std::vector<Entry>& entries) {
  Bytes out = {0x71, 0x6E, 0x00, 0x00, 0xD3, 0xD4, 0x7D, 0x09, 1, 0, 0, 0, 3, 0, 0, 0};
  PutWord(out, entries.size());
  uint64_t offset = 20;
  for (const Entry& e : entries) offset += 16 + e.name.size();
  for (const Entry& e : entries) {
    PutWord(out, e.name.size());
    out.insert(out.end(), e.name.begin(), e.name.end());
    PutWord(out, offset);
    PutWord(out, e.data.size());
    PutWord(out, e.originalSize < 0 ? e.data.size() : static_cast<uint64_t>(e.originalSize));
    offset += e.data.size();
  }
  for (const Entry& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
  return out;
}

ToolRun Xtrak(const ScratchDir& dir, const std::vector<std::string>& arguments) {
  return RunTool(QL_PROGRAM_XTRAK, arguments, dir.path());
}

TEST(XtrakTest, TestReadsEveryEntryAndNamesWhatIsWrongWithTheStream) {
  ScratchDir dir;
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
  archive.resize(archive.size() - 3);  // the last entry's stream runs past the end
  WriteFileBytes(dir / "d.pak", archive);
  const ToolRun run = Xtrak(dir, {"-t", "d.pak"});
  EXPECT_EQ(run.output, kBanner + "a\t OK\nz\t the entry's data run past the end of the archive\n");
  EXPECT_EQ(run.exitCode, 2);
}

TEST(XtrakTest, VerboseGivesSizesRatioMethodAndTotals) {
  ScratchDir dir;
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
  EXPECT_EQ(one.output, kBanner + "13\t8\t61.5%\timplode plain 1024\taiaia\n13\t8\t61.5%\ttotal\t1 entry\n");
}

struct CompareCase {
  const char* what;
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
  std::filesystem::create_directory(dir / "dir/sub");
  for (const auto& [name, text] : c.files) WriteFileText(dir / ("dir/" + name), text);
  std::vector<std::string> arguments = {"-c", "d.pak", "dir"};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  const ToolRun run = Xtrak(dir, arguments);
  EXPECT_EQ(run.output, kBanner + c.output) << c.what;
  EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
}

const std::vector<std::pair<std::string, std::string>> kSame = {
    {"a.txt", "hello"}, {"aiaia", "AIAIAIAIAIAIA"}, {"z.bin", "Z"}};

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
  EXPECT_EQ(run.output.rfind(kBanner + "Cannot read directory : nowhere : ", 0), 0u) << run.output;
  EXPECT_EQ(run.exitCode, 0);
  const ToolRun usage = Xtrak(dir, {"-c", "d.pak"});
  EXPECT_EQ(usage.exitCode, 1);  // -c needs its directory: wrong usage
}

TEST(XtrakTest, CompareOfTheArchivesOwnDirectoryDoesNotCallTheArchiveExtra) {
  ScratchDir dir;
  WriteFileBytes(dir / "d.pak", MakeArchive({{"a.txt", "hello"}}));
  WriteFileText(dir / "a.txt", "hello");
  const ToolRun run = Xtrak(dir, {"-c", "d.pak", "."});
  EXPECT_EQ(run.output, kBanner + "a.txt\t same\n");
  EXPECT_EQ(run.exitCode, 1);
}

}  // namespace
}  // namespace ql::test
