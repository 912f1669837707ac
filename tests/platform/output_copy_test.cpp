// Block copies at any alignment, and the output file's two ways of finding its destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace ql::platform {
namespace {

using test::Bytes;
using test::ScratchDir;

struct CopyCase {
  uint64_t sourceOffset;
  size_t destinationPrefix;  // bytes written to the destination before the copy
  uint64_t count;
};

class CopyRangeAlignmentTest : public ::testing::TestWithParam<CopyCase> {};

// Ranges whose whole blocks the file system may share (a head and an odd end through the
// buffer around them) and ranges at any other placement must give the same bytes, across
// several buffer lengths. Run with TMPDIR on XFS or Btrfs to exercise the sharing.
TEST_P(CopyRangeAlignmentTest, CopiesExactlyTheRange) {
  const CopyCase& c = GetParam();
  ScratchDir dir;
  Bytes source(700 * 1024 + 13);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>((i * 7919) >> 5);
  test::WriteFileBytes(dir / "src", source);
  File from, to;
  ASSERT_TRUE(File::OpenRead(dir / "src", from));
  ASSERT_TRUE(File::Create(dir / "dst", to));
  const Bytes prefix(c.destinationPrefix, 0xEE);
  ASSERT_TRUE(to.Write(prefix.data(), prefix.size()));
  uint64_t copied = 0;
  ASSERT_TRUE(CopyRange(from, c.sourceOffset, c.count, to, copied));
  ASSERT_TRUE(to.Close());
  const uint64_t expected = std::min<uint64_t>(c.count, source.size() - c.sourceOffset);
  EXPECT_EQ(copied, expected);
  Bytes wanted = prefix;
  wanted.insert(wanted.end(), source.begin() + static_cast<std::ptrdiff_t>(c.sourceOffset),
                source.begin() + static_cast<std::ptrdiff_t>(c.sourceOffset + expected));
  EXPECT_EQ(test::ReadFileBytes(dir / "dst"), wanted);
}

INSTANTIATE_TEST_SUITE_P(Table, CopyRangeAlignmentTest,
                         ::testing::Values(CopyCase{0, 0, 700 * 1024}, CopyCase{4096, 0, 300 * 1024},
                                           CopyCase{37, 0, 600 * 1024}, CopyCase{37, 5, 262144 + 1},
                                           CopyCase{4096 + 5, 5, 100000}, CopyCase{1000, 3, 10 * 1024 * 1024},
                                           CopyCase{3 * 4096 + 1000, 1000, 500000 + 7},
                                           CopyCase{9, 0, 0}));

struct AppendCase {
  size_t capacity;             // of the writer's block
  std::vector<size_t> sizes;   // files appended in turn, a 3-byte piece written after each
};

class BlockWriterTest : public ::testing::TestWithParam<AppendCase> {};

// Files small beside the block are read into it, larger ones copied past it, and the
// pieces between them kept in order: the archive holds exactly the concatenation.
TEST_P(BlockWriterTest, GivesTheFilesAndPiecesInOrder) {
  const AppendCase& c = GetParam();
  ScratchDir dir;
  File to;
  ASSERT_TRUE(File::Create(dir / "dst", to));
  BlockWriter writer(to, c.capacity);
  Bytes wanted;
  for (size_t index = 0; index < c.sizes.size(); ++index) {
    Bytes content(c.sizes[index]);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 31 + index);
    const std::string name = dir / ("f" + std::to_string(index));
    test::WriteFileBytes(name, content);
    File from;
    ASSERT_TRUE(File::OpenRead(name, from));
    uint64_t copied = 0;
    bool longer = true;
    ASSERT_TRUE(writer.AppendFile(from, content.size(), copied, longer));
    EXPECT_EQ(copied, content.size());
    EXPECT_FALSE(longer);
    const Bytes piece{0xA0, static_cast<uint8_t>(index), 0xA1};
    ASSERT_TRUE(writer.Write(piece.data(), piece.size()));
    wanted.insert(wanted.end(), content.begin(), content.end());
    wanted.insert(wanted.end(), piece.begin(), piece.end());
  }
  ASSERT_TRUE(writer.Flush());
  ASSERT_TRUE(to.Close());
  EXPECT_EQ(test::ReadFileBytes(dir / "dst"), wanted);
}

INSTANTIATE_TEST_SUITE_P(Table, BlockWriterTest,
                         ::testing::Values(AppendCase{BlockWriter::kDefaultCapacity, {0, 1, 2048, 0, 65535, 65536, 700 * 1024, 5}},
                                           AppendCase{64, {15, 16, 60, 0, 1, 100, 3}},
                                           AppendCase{0, {0, 10, 4096}},
                                           AppendCase{8, {1, 1, 1, 1, 1}}));

// A file that holds more or fewer bytes than asked for is told apart, whichever way it goes.
TEST(BlockWriterTest, TellsAFileLongerOrShorterThanItsCount) {
  struct Case {
    size_t fileSize;
    uint64_t count;
    uint64_t copied;
    bool longer;
  };
  for (const Case& c : {Case{100, 99, 99, true}, Case{100, 101, 100, false}, Case{0, 0, 0, false},
                        Case{1, 0, 0, true}, Case{300000, 299999, 299999, true}, Case{300000, 300001, 300000, false}}) {
    ScratchDir dir;
    test::WriteFileBytes(dir / "src", Bytes(c.fileSize, 7));
    File from, to;
    ASSERT_TRUE(File::OpenRead(dir / "src", from));
    ASSERT_TRUE(File::Create(dir / "dst", to));
    BlockWriter writer(to);
    uint64_t copied = 0;
    bool longer = false;
    ASSERT_TRUE(writer.AppendFile(from, c.count, copied, longer));
    EXPECT_EQ(copied, c.copied) << c.fileSize << " " << c.count;
    EXPECT_EQ(longer, c.longer) << c.fileSize << " " << c.count;
  }
}

// What the exact lookup does beside a case twin depends on the file system: see the table
// of such differences in platform_test.cpp.
TEST(OutputFileLookupTest, IgnoreCaseLookupReplacesItsTwin) {
  ScratchDir dir;
  test::WriteFileText(dir / "b.txt", "old");
  OutputFile out;
  ASSERT_TRUE(out.Open(dir / "B.TXT"));
  ASSERT_TRUE(out.Write("case", 4));
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ(test::ReadFileBytes(dir / "b.txt"), test::ToBytes("case"));
  EXPECT_EQ(test::ListNames(dir.path()), std::vector<std::string>{"b.txt"});
}

TEST(OutputFileLookupTest, WouldReplaceNamesTheFileAtTheDestination) {
  ScratchDir dir;
  test::WriteFileText(dir / "archive", "keep");
  test::WriteFileText(dir / "other", "x");
  FileIdentity archive, other;
  ASSERT_TRUE(IdentityOf(dir / "archive", archive));
  ASSERT_TRUE(IdentityOf(dir / "other", other));

  OutputFile same;
  ASSERT_TRUE(same.Open(dir / "ARCHIVE"));
  EXPECT_TRUE(same.WouldReplace(archive));
  EXPECT_FALSE(same.WouldReplace(other));
  same.Abandon();
  OutputFile fresh;
  ASSERT_TRUE(fresh.Open(dir / "new"));
  EXPECT_FALSE(fresh.WouldReplace(archive));
  fresh.Abandon();
  EXPECT_EQ(test::ListNames(dir.path()), (std::vector<std::string>{"archive", "other"}));
}

// A file opened for a destination found missing takes its name whatever came there in
// between, and nothing else is left in the directory.
TEST(OutputFileLookupTest, OpenMissingReplacesWhatAppearedMeanwhile) {
  struct Case {
    const char* what;
    bool fileAppears;
    bool linkAppears;  // a symbolic link to nothing (POSIX only)
  };
  for (const Case& c : {Case{"nothing", false, false}, Case{"a file", true, false}, Case{"a dangling link", false, true}}) {
#ifdef _WIN32
    if (c.linkAppears) continue;
#endif
    ScratchDir dir;
    OutputFile out;
    ASSERT_TRUE(out.OpenMissing(dir / "x")) << c.what;
    ASSERT_TRUE(out.Write("new", 3));
    if (c.fileAppears) test::WriteFileText(dir / "x", "earlier");
    if (c.linkAppears) std::filesystem::create_symlink("nowhere", dir / "x");
    ASSERT_TRUE(out.Commit()) << c.what;
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "x")) << c.what;
    EXPECT_EQ(test::ReadFileBytes(dir / "x"), test::ToBytes("new")) << c.what;
    EXPECT_EQ(test::ListNames(dir.path()), std::vector<std::string>{"x"}) << c.what;
  }
}

}  // namespace
}  // namespace ql::platform
