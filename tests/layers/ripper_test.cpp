// FindExtension, the one rule that decides which path an argument or a found name takes.
#include <gtest/gtest.h>

#include "QL_data/ripper.h"
#include "tests/layers/layer_fixtures.h"

namespace ql {
namespace {

struct ExtensionCase {
  const char* name;
  const char* extension;
};

class FindExtensionTest : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(FindExtensionTest, RunsFromTheLastDotToTheEnd) {
  const std::string name = GetParam().name;
  EXPECT_EQ(name.substr(FindExtension(name)), GetParam().extension);
}

INSTANTIATE_TEST_SUITE_P(Table, FindExtensionTest,
                         ::testing::Values(ExtensionCase{"map.lnd", ".lnd"},
                                           ExtensionCase{"a.b.btm", ".btm"},     // the last dot decides
                                           ExtensionCase{"data", "data"},        // no dot: the whole name
                                           ExtensionCase{"maps.v2/tile", ".v2/tile"},  // a dot in a directory counts
                                           ExtensionCase{"x.", "."},
                                           ExtensionCase{".rbt", ".rbt"},
                                           ExtensionCase{"", ""}),
                         [](const auto& p) { return test::CaseName((std::string("n_") + p.param.name).c_str()); });

}  // namespace
}  // namespace ql
