// The unpacker's plan, as a table: an archive directory in, the fate of every entry out.
// Nothing is run and nothing touches the disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QL_unpack/unpack_plan.h"

namespace ql::unpack {
namespace {

// An entry written "name" for a stored one and "name*" for a compressed one; positions are
// given in order from 1. Outcomes read "write", "write 2.zip", "replaced by 3" (a 1-based
// position) or "refused".
struct PlanCase {
  const char* what;
  // Chosen per row rather than by the platform, so the Windows rows are also checked on POSIX and
  // the POSIX rows on Windows.
  NameRules rules;
  std::vector<std::string> entries;
  // Runs parallel to entries: outcomes[i] is the fate of entries[i].
  std::vector<std::string> outcomes;
};

// Turns the shorthand of a row into a directory: {"a.txt", "b.wav*"} gives stored "a.txt" at
// position 1 and compressed "b.wav" at position 2.
ArchiveDirectory MakeDirectory(const std::vector<std::string>& entries) {
  ArchiveDirectory directory;
  for (const std::string& text : entries) {
    // The empty check must come first, since back() on an empty string is undefined and one row
    // has an empty name. "*.*" ends in a star yet stays stored; "*.**" is not that exact text, so
    // it loses one star and becomes a compressed "*.*".
    const bool compressed = !text.empty() && text.back() == '*' && text != "*.*" && text != "*.ab";
    // The size is read before the entry is added, hence the + 1 for positions that start at 1.
    directory.Append(compressed ? text.substr(0, text.size() - 1) : text,
                     static_cast<uint32_t>(directory.entries.size() + 1), compressed, 0, 0);
  }
  return directory;
}

// Puts one decision into the words of the table. The same i indexes decisions and entries, so the
// plan must keep the two parallel.
std::string Outcome(const UnpackPlan& plan, size_t i) {
  const Decision& decision = plan.decisions[i];
  switch (decision.fate) {
    case Fate::kWrite: return plan.entries[i].compressed ? "write " + WrapperName(plan.entries[i]) : "write";
    // replacedBy is an index into plan.entries, while the table speaks of positions: index 2, the
    // third entry, reads "replaced by 3".
    case Fate::kReplaced: return "replaced by " + std::to_string(plan.entries[decision.replacedBy].position);
    case Fate::kRefused: return "refused";
  }
  // Reached only by a fate outside the three cases; "?" matches no expected outcome, so such a row
  // fails.
  return "?";
}

class PlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, DecidesEveryEntry) {
  const PlanCase& c = GetParam();
  // Not const, because its entries and names are moved into the plan; from then on only the plan
  // is read.
  ArchiveDirectory directory = MakeDirectory(c.entries);
  const UnpackPlan plan = PlanUnpack(std::move(directory.entries), std::move(directory.names), c.rules);
  std::vector<std::string> outcomes;
  for (size_t i = 0; i < plan.entries.size(); ++i) outcomes.push_back(Outcome(plan, i));
  // Comparing whole vectors also catches a plan that has dropped or added an entry.
  EXPECT_EQ(outcomes, c.outcomes) << c.what;
}

// 255 bytes is the usual limit for one file name on POSIX systems, so a wrapper named after the
// entry would need 259. Defined above the table because globals of one file are initialized in
// order and the rows copy these strings.
const std::string k255(255, 'n');
// The shortest name that ".zip" pushes over that limit: 252 + 4 = 256.
const std::string k252(252, 'n');

// A compressed name is written "NAME*"; a literal "*" ending a stored name never occurs below
// except in the filter-like names, which MakeDirectory keeps stored.
const PlanCase kPlanCases[] = {
    {"distinct names all arrive; compressed ones by position", NameRules::kPosix,
     {"a.txt", "b.wav*", "c"}, {"write", "write 2.zip", "write"}},
    {"the later of two equal names wins", NameRules::kPosix,
     {"a.txt", "b", "a.txt*"}, {"replaced by 3", "write", "write 3.zip"}},
    {"three of one name: only the last", NameRules::kPosix,
     {"x*", "x", "x*"}, {"replaced by 3", "replaced by 3", "write 3.zip"}},
    {"two names interleaved: the last of each", NameRules::kPosix,
     {"b", "a*", "b*", "a", "c", "b"}, {"replaced by 6", "replaced by 4", "replaced by 6", "write", "write", "write"}},
    {"a stored X.zip beside a compressed X: two files", NameRules::kPosix,
     {"c.txt*", "c.txt.zip"}, {"write 1.zip", "write"}},
    {"a compressed X beside a compressed X.zip: two files", NameRules::kPosix,
     {"Z*", "Z.zip*"}, {"write 1.zip", "write 2.zip"}},
    {"filter-like names are names", NameRules::kPosix,
     {"victim", "*.*", "*.*.zip", "*.ab"}, {"write", "write", "write", "write"}},
    {"filter-like compressed names get position wrappers", NameRules::kPosix,
     {"*.**", "*.ab*", "*.ab.zip"}, {"write 1.zip", "write 2.zip", "write"}},
    {"a backslash is a character on POSIX", NameRules::kPosix,
     {"a\\b*", "a/b"}, {"write 1.zip", "write"}},
    {"one path written two ways is one file", NameRules::kPosix,
     {"./d//x", "d/x"}, {"replaced by 2", "write"}},
    {"case twins are two files on POSIX", NameRules::kPosix,
     {"A.txt", "a.txt", "a.txt.", "aux.txt"}, {"write", "write", "write", "write"}},
    {"255-byte and 252-byte compressed names need no longer wrapper name", NameRules::kPosix,
     {k255 + "*", k252 + "*"}, {"write 1.zip", "write 2.zip"}},
    {"unsafe names are refused and take part in no replacement", NameRules::kPosix,
     {"../x", "/etc/x", "", "C:x", "x", "a/../../x", ".", "./"},
     {"refused", "refused", "refused", "refused", "write", "refused", "refused", "refused"}},
    {"case twins are one file on Windows", NameRules::kWindows,
     {"A.TXT", "a.txt*", "B"}, {"replaced by 2", "write 2.zip", "write"}},
    {"trailing dots and spaces are dropped on Windows", NameRules::kWindows,
     {"a.txt", "a.txt.", "b ", "b", "d. /x", "d/x"},
     {"replaced by 2", "write", "replaced by 4", "write", "replaced by 6", "write"}},
    {"backslash separates on Windows", NameRules::kWindows,
     {"d\\x*", "D/X"}, {"replaced by 2", "write"}},
    {"device names are refused on Windows, in any part and case", NameRules::kWindows,
     {"aux.txt", "NUL", "d/com1.wav", "Lpt9", "con .x", "console", "com0", "lpt10", "auxx"},
     {"refused", "refused", "refused", "refused", "refused", "write", "write", "write", "write"}},
    {"characters Windows forbids are refused", NameRules::kWindows,
     {"*.*", "a?b", "a:b", "a|b", "a\"b", "a<b>", std::string("a\x01") + "b", "ok"},
     {"refused", "refused", "refused", "refused", "refused", "refused", "refused", "write"}},
    {"a part of only dots is refused on Windows", NameRules::kWindows,
     {"...", "d/ ./x", "x"}, {"refused", "refused", "write"}},
    {"a refused entry does not replace a sound one", NameRules::kWindows,
     {"aux", "AUX"}, {"refused", "refused"}},
};

// Tests are numbered by row, so a row inserted in the middle renumbers those after it; the text in
// what still identifies a failure.
INSTANTIATE_TEST_SUITE_P(Table, PlanTest, testing::ValuesIn(kPlanCases));

// Batches: contiguous, in order, every entry in exactly one, none empty.
struct BatchCase {
  const char* what;
  // One value per entry; its length alone sets how many entries the case has.
  std::vector<uint64_t> work;
  size_t pathLength;  // of every entry's wrapper; 0 for stored entries
  size_t processes;
  // Total work below this is not split: eight entries of 5 make 40, under a minimum of 100, and
  // stay in one batch despite four processes.
  uint64_t minBatchWork;
  // With paths of 10 bytes and a bound of 25, two fit but three need at least 30, so five entries
  // split 2, 2, 1.
  size_t maxArgumentBytes;
  // Half-open index ranges from 0: {0, 2} holds entries 0 and 1, and the next batch starts at 2.
  std::vector<std::pair<size_t, size_t>> batches;
};

class BatchTest : public testing::TestWithParam<BatchCase> {};

TEST_P(BatchTest, SplitsInOrder) {
  const BatchCase& c = GetParam();
  std::vector<std::pair<size_t, size_t>> got;
  // Every entry gets the same path length, so in a row only the work differs between entries.
  for (const Batch& batch : PlanBatches(c.work, std::vector<size_t>(c.work.size(), c.pathLength), c.processes,
                                        c.minBatchWork, c.maxArgumentBytes)) {
    got.emplace_back(batch.first, batch.end);
  }
  // An exact match with the listed ranges checks order, gaps, overlaps and empty batches at once.
  EXPECT_EQ(got, c.batches) << c.what;
}

// Columns follow the fields of BatchCase. The rows expect two shares per process: 40 units for one
// process give two batches of 20, for two processes four of 10. In {100, 1, 1, 1} the first entry
// alone exceeds half of 103, so it closes its batch and the rest form the second.
const BatchCase kBatchCases[] = {
    {"nothing to do", {}, 10, 4, 0, 1000, {}},
    {"one entry", {5}, 10, 4, 0, 1000, {{0, 1}}},
    {"one process takes two shares", {10, 10, 10, 10}, 10, 1, 0, 1000, {{0, 2}, {2, 4}}},
    {"a large entry stands alone", {100, 1, 1, 1}, 10, 1, 0, 1000, {{0, 1}, {1, 4}}},
    {"two processes, four shares", {5, 5, 5, 5, 5, 5, 5, 5}, 10, 2, 0, 1000, {{0, 2}, {2, 4}, {4, 6}, {6, 8}}},
    {"little work stays in one batch", {5, 5, 5, 5, 5, 5, 5, 5}, 10, 4, 100, 1000, {{0, 8}}},
    {"work without decoding stays in one batch", {0, 0, 0, 0}, 0, 4, 1, 1000, {{0, 4}}},
    {"the command line bounds a batch", {0, 0, 0, 0, 0}, 10, 1, 100, 25, {{0, 2}, {2, 4}, {4, 5}}},
    {"stored entries take no room on it", {0, 0, 0, 0, 0}, 0, 1, 100, 25, {{0, 5}}},
    {"a path longer than the bound still gets its batch", {0, 0}, 40, 1, 100, 25, {{0, 1}, {1, 2}}},
};

// The prefix Table can be used again because the full test name also contains the fixture's name.
INSTANTIATE_TEST_SUITE_P(Table, BatchTest, testing::ValuesIn(kBatchCases));

}  // namespace
}  // namespace ql::unpack
