// Which entry names a filter argument selects.
#include <gtest/gtest.h>

#include "pak_extractor/entry_filter.h"

namespace ql::pak {
namespace {

struct FilterCase {
  std::string filter;
  std::string name;
  bool matches;
};

class EntryFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(EntryFilterTest, Matches) {
  const FilterCase& c = GetParam();
  EXPECT_EQ(EntryFilter::FromText(c.filter).Matches(c.name), c.matches) << c.filter << " vs " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, EntryFilterTest,
    ::testing::Values(
        FilterCase{"*.*", "anything", true}, FilterCase{"*.*", "", true},
        FilterCase{"*.wav", "a.wav", true},
        FilterCase{"*.wav", "awav", true},     // no dot needed: only the last three bytes count
        FilterCase{"*.wav", "a.WAV", false},   // case-sensitive
        FilterCase{"*.wav", "a.wave", false},
        FilterCase{"*.wav", "wav", true},      // exactly three bytes
        FilterCase{"*.jpeg", "x.jpe", true},   // of a longer text only three characters count
        FilterCase{"*.jpeg", "x.jpeg", false},
        FilterCase{"*.abcdefghijklmnopqrstuvwxyz", "f.abc", true},  // longer than 15: accepted
        FilterCase{"*.wa", "x.wa", false},     // a short text's end must match a fourth byte
        FilterCase{"*.wa", "wa", false},       // a name shorter than three bytes never matches
        FilterCase{"*.v", "v", false},
        FilterCase{"*.", "ab", false},
        FilterCase{"*.", "", false},
        FilterCase{"*.wa", std::string("wa\0", 3), true},  // the end compares as a zero byte
        FilterCase{"a.wav", "a.wav", true},    // anything else names one entry exactly
        FilterCase{"a.wav", "A.wav", false},
        FilterCase{"a.wav", "xa.wav", false},
        FilterCase{"a.*", "a.txt", false}));   // not a wildcard: the exact name "a.*"

TEST(EntryFilterTest, KindsOfFilter) {
  EXPECT_EQ(EntryFilter::FromText("*.*").mode(), EntryFilter::Mode::kAll);
  EXPECT_EQ(EntryFilter::FromText("*.wav").mode(), EntryFilter::Mode::kExtension);
  EXPECT_EQ(EntryFilter::FromText("*").mode(), EntryFilter::Mode::kExactName);
}

}  // namespace
}  // namespace ql::pak
