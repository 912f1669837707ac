// Block copies at any alignment, and the output file's two ways of finding its destination.
#include <gtest/gtest.h>

#include <algorithm>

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

// Whole pages go through the kernel, other placements through a buffer: both must give the
// same bytes, across several buffer lengths.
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
                                           CopyCase{9, 0, 0}));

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

}  // namespace
}  // namespace ql::platform
