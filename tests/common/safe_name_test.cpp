/*
 * Runs a table of entry names through CheckEntryName and compares each verdict with the expected
 * one, so that each refusal listed is met by at least one name and near misses still pass.
 */
#include <gtest/gtest.h>

#include "common/safe_name.h"

namespace ql {
namespace {

struct NameCase {
  std::string name;
  NameCheck expected;
};

class SafeNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeNameTest, RefusesNamesThatLeaveTheDirectory) {
  EXPECT_EQ(CheckEntryName(GetParam().name), GetParam().expected) << GetParam().name;
}

// Only a component that is exactly ".." is refused, so "..a" and "a.." pass, while "a/b/.." fails
// although it would resolve to "a". The NUL case passes its length, 3, because a string built from
// the bare literal would end at "a".
INSTANTIATE_TEST_SUITE_P(
    Table, SafeNameTest,
    ::testing::Values(NameCase{"a.wav", NameCheck::kOk}, NameCase{"maps/a.btm", NameCheck::kOk},
                      NameCase{"..a", NameCheck::kOk}, NameCase{"a..", NameCheck::kOk},
                      NameCase{"", NameCheck::kEmpty}, NameCase{std::string("a\0b", 3), NameCheck::kHasNul},
                      NameCase{"/etc/passwd", NameCheck::kAbsolute}, NameCase{"\\x", NameCheck::kAbsolute},
                      NameCase{"C:x", NameCheck::kDriveLetter}, NameCase{"c:\\x", NameCheck::kDriveLetter},
                      NameCase{"..", NameCheck::kParentComponent}, NameCase{"../x", NameCheck::kParentComponent},
                      NameCase{"a\\..\\..\\x", NameCheck::kParentComponent},
                      NameCase{"a/b/..", NameCheck::kParentComponent}));

}  // namespace
}  // namespace ql
