// The cached blocks a landscape file is read through: every read gives the file's bytes,
// whichever blocks it crosses, however the slots were reused, and after the file was taken
// whole; reads past the end fail.
#include <gtest/gtest.h>

#include <vector>

#include "QL_data/landscape/landscape_bytes.h"
#include "common/random_access.h"
#include "tests/support/test_support.h"

namespace ql {
namespace {

struct ReadPattern {
  const char* what;
  size_t blockBytes;
  uint64_t stride;  // how far each read starts after the one before (wrapping at the end)
  size_t reads;
  bool endsWhole;   // the file is read whole by the end
};

class LandscapeBytesTest : public ::testing::TestWithParam<ReadPattern> {};

TEST_P(LandscapeBytesTest, EveryReadGivesTheFileBytes) {
  const ReadPattern& pattern = GetParam();
  const test::Bytes file = test::Noise(5000, 7);
  MemoryRandomAccess access(file.data(), file.size());
  LandscapeBytes bytes(access, pattern.blockBytes);
  uint64_t offset = 0;
  for (size_t i = 0; i < pattern.reads; ++i) {
    const size_t count = 1 + i % 9;
    std::vector<uint8_t> got(count, 0);
    if (offset + count <= file.size()) {
      ASSERT_TRUE(bytes.Read(offset, count, got.data())) << "read " << i << " at " << offset;
      ASSERT_EQ(got, test::Bytes(file.begin() + static_cast<std::ptrdiff_t>(offset),
                                 file.begin() + static_cast<std::ptrdiff_t>(offset + count)))
          << "read " << i << " at " << offset;
    } else {
      EXPECT_FALSE(bytes.Read(offset, count, got.data())) << "read " << i << " at " << offset;
    }
    offset = (offset + pattern.stride) % (file.size() + 8);
  }
  EXPECT_EQ(bytes.heldWhole(), pattern.endsWhole);
  uint8_t room[3] = {};  // as much as the reads ask for, though none of them gives bytes
  EXPECT_TRUE(bytes.Read(file.size(), 0, room));
  EXPECT_FALSE(bytes.Read(file.size() + 1, 0, room));
  EXPECT_FALSE(bytes.Read(file.size() - 2, 3, room));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LandscapeBytesTest,
    ::testing::Values(ReadPattern{"forward in small blocks", 7, 5, 3000, false},
                      ReadPattern{"forward across every boundary", 64, 61, 500, false},
                      // 16 blocks of 64 bytes apart land in one slot: each read evicts the last.
                      ReadPattern{"one slot over and over", 64, 1024 + 3, 400, false},
                      ReadPattern{"one slot until read whole", 64, 1024 + 3, 3000, true},
                      ReadPattern{"blocks larger than the file", 8192, 997, 500, false}),
    [](const ::testing::TestParamInfo<ReadPattern>& param) { return test::CaseName(param.param.what); });

}  // namespace
}  // namespace ql
