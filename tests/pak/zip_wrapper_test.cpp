// The one-member ZIP file written for a compressed entry.
#include <gtest/gtest.h>

#include "pak_extractor/zip_wrapper.h"
#include "tests/support/test_support.h"

namespace ql::pak {
namespace {

using test::Bytes;

// Reads a little-endian field at any alignment; the caller must ensure that `at + 4` bytes exist.
// Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t U32At(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t U16At(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// The whole wrapper file with `data` as the member's bytes.
Bytes WholeFile(const ZipWrapper& wrapper, const Bytes& data) {
  Bytes file = wrapper.EncodeHead();
  file.insert(file.end(), data.begin(), data.end());
  const Bytes tail = wrapper.EncodeTail();
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

TEST(ZipWrapperTest, MWavOfOneThousandBytesGivesOneThousandOneHundredEight) {
  // With a five-byte name the size is 30 + 5 + 1000 for the local header, name and data, 46 + 5
  // for the central entry and 22 for the end record: 1108.
  const ZipWrapper wrapper{"m.wav", 1000, 4000};
  ASSERT_EQ(wrapper.Check(), ZipWrapperStatus::kOk);
  Bytes data(1000);
  // Neighbouring bytes differ, so data written one place off would fail the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  const Bytes file = WholeFile(wrapper, data);
  ASSERT_EQ(file.size(), 1108u);
  EXPECT_EQ(wrapper.FileSize(), 1108u);

  // Sizes are low byte first: E8 03 is 1000 stored, A0 0F is 4000 original.
  const Bytes local = {0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x60, 0x09, 0x41, 0x22, 0x00,
                       0x00, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00, 0xA0, 0x0F, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
                       'm',  '.',  'w',  'a',  'v'};
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 35), local);
  EXPECT_EQ(Bytes(file.begin() + 35, file.begin() + 1035), data);

  // The last four bytes before the name are the local header's offset, zero because the member
  // starts the file.
  const Bytes central = {0x50, 0x4B, 0x01, 0x02, 0x14, 0x00, 0x14, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x60, 0x09, 0x41, 0x22,
                         0x00, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00, 0xA0, 0x0F, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                         'm',  '.',  'w',  'a',  'v'};
  EXPECT_EQ(Bytes(file.begin() + 1035, file.begin() + 1086), central);

  // 0x33 is the central directory's 51 bytes, and 0B 04 is 0x040B, its offset 1035.
  const Bytes end = {0x50, 0x4B, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                     0x00, 0x33, 0x00, 0x00, 0x00, 0x0B, 0x04, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(Bytes(file.begin() + 1086, file.end()), end);
}

struct SizeCase {
  std::string name;
  uint32_t stored;
  uint32_t original;
};

class ZipWrapperLayoutTest : public ::testing::TestWithParam<SizeCase> {};

// The end record must point at the central directory and give its size, whatever n and s are.
TEST_P(ZipWrapperLayoutTest, EndRecordFindsTheCentralDirectory) {
  const SizeCase& c = GetParam();
  const ZipWrapper wrapper{c.name, c.stored, c.original};
  const Bytes file = WholeFile(wrapper, Bytes(c.stored, 0xAB));
  const size_t n = c.name.size();
  // The fixed parts are 30 + 46 + 22 = 98 and the name appears twice. Stopping here on a mismatch
  // also keeps the subtraction below from wrapping.
  ASSERT_EQ(file.size(), 98 + 2 * n + c.stored);
  const size_t endAt = file.size() - 22;
  EXPECT_EQ(U32At(file, endAt), 0x06054B50u);
  const uint32_t centralSize = U32At(file, endAt + 12);
  const uint32_t centralAt = U32At(file, endAt + 16);
  EXPECT_EQ(centralSize, 46 + n);
  EXPECT_EQ(centralAt, 30 + n + c.stored);
  EXPECT_EQ(U32At(file, centralAt), 0x02014B50u);
  EXPECT_EQ(U16At(file, centralAt + 28), n);
  EXPECT_EQ(U32At(file, centralAt + 20), c.stored);
  EXPECT_EQ(U32At(file, centralAt + 24), c.original);
  EXPECT_EQ(std::string(file.begin() + 30, file.begin() + 30 + static_cast<std::ptrdiff_t>(n)), c.name);
  EXPECT_EQ(std::string(file.begin() + centralAt + 46, file.begin() + centralAt + 46 + n), c.name);
}

// The 304-byte name and the stored size 256 need a second length byte. Stored may exceed original,
// and a backslash in a name is kept.
INSTANTIATE_TEST_SUITE_P(Table, ZipWrapperLayoutTest,
                         ::testing::Values(SizeCase{"a", 0, 1}, SizeCase{"x.y", 3, 0},
                                           SizeCase{std::string(300, 'L') + ".dat", 17, 100},
                                           SizeCase{"dir\\inner.wav", 256, 255}));

TEST(ZipWrapperTest, RefusesWhatTheZipFieldsCannotHold) {
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((ZipWrapper{std::string(65535, 'n'), 1, 2}.Check()), ZipWrapperStatus::kOk);
  EXPECT_EQ((ZipWrapper{std::string(65536, 'n'), 1, 2}.Check()), ZipWrapperStatus::kNameTooLong);
  // 30 + n + s is the central directory's offset, a 32-bit field.
  EXPECT_EQ((ZipWrapper{"ab", 0xFFFFFFFFu - 32, 2}.Check()), ZipWrapperStatus::kOk);
  // With n = 2 the offset is 32 + 0xFFFFFFFF - 31, one past the largest 32-bit value; the case
  // above lands exactly on it.
  EXPECT_EQ((ZipWrapper{"ab", 0xFFFFFFFFu - 31, 2}.Check()), ZipWrapperStatus::kTooLarge);
}

}  // namespace
}  // namespace ql::pak
