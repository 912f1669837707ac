// Reads of an open file through its read-ahead window: every read keeps within the size the
// file had when it was opened, and a file that shrinks meanwhile is said to have.
#include "platform/file_random_access.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace ql::platform {
namespace {

using test::Bytes;
using test::ScratchDir;

struct ReadCase {
  const char* what;  // what the case shows
  uint64_t position;
  size_t size;
  uint64_t shrinkTo;  // the file's length at the read (the size given stays 100)
  const char* error;  // "" when the read succeeds
};

class FileRandomAccessTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FileRandomAccessTest, ReadsWithinTheSizeOrSaysWhyNot) {
  const ReadCase& c = GetParam();
  ScratchDir dir;
  Bytes bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  test::WriteFileBytes(dir / "a.pak", bytes);
  File file;
  ASSERT_TRUE(File::OpenRead(dir / "a.pak", file));
  std::filesystem::resize_file(dir / "a.pak", c.shrinkTo);
  FileRandomAccess access(file, 100, "archive");
  Bytes got(c.size);
  const bool read = access.ReadAt(c.position, got.data(), got.size());
  EXPECT_EQ(access.error(), c.error);
  ASSERT_EQ(read, std::string(c.error).empty());
  if (!read) return;
  EXPECT_EQ(got, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(c.position),
                       bytes.begin() + static_cast<std::ptrdiff_t>(c.position + c.size)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileRandomAccessTest,
    ::testing::Values(ReadCase{"the last bytes", 90, 10, 100, ""},
                      ReadCase{"nothing at the very end", 100, 0, 100, ""},
                      ReadCase{"one byte past the end", 91, 10, 100, "read beyond the end of the archive"},
                      ReadCase{"past the end even though the file grew", 100, 1, 200,
                               "read beyond the end of the archive"},
                      ReadCase{"a file that shrank", 0, 10, 50, "the archive became shorter while it was read"}));

}  // namespace
}  // namespace ql::platform
