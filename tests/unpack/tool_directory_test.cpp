// The private directory of the carried programs goes away after a sound run and after a
// failed one alike.
#include <gtest/gtest.h>

#include "QL_unpack/tool_directory.h"
#include "tests/support/test_support.h"

namespace ql::unpack {
namespace {

const uint8_t kImage[] = {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'};

TEST(ToolDirectoryTest, ProgramsAreWrittenWholeAndRemovedWithTheDirectory) {
  ToolDirectory tools;
  ASSERT_TRUE(tools.Create());
  const std::string directory = tools.path();
  std::string first, second;
  ASSERT_TRUE(tools.WriteProgram("tool1.exe", {kImage, sizeof kImage}, first));
  ASSERT_TRUE(tools.WriteProgram("tool2.exe", {kImage, sizeof kImage}, second));
  EXPECT_EQ(test::ReadFileBytes(first), test::Bytes(kImage, kImage + sizeof kImage));
  EXPECT_EQ(test::ListNames(directory), (std::vector<std::string>{"tool1.exe", "tool2.exe"}));

  ASSERT_TRUE(tools.RemoveProgram(first));
  EXPECT_EQ(test::ListNames(directory), std::vector<std::string>{"tool2.exe"});
  EXPECT_TRUE(tools.Remove());
  EXPECT_FALSE(platform::Stat(directory).exists);
}

// A run that stops early leaves the object to its destructor.
TEST(ToolDirectoryTest, DestructorRemovesWhatIsLeft) {
  std::string directory;
  {
    ToolDirectory tools;
    ASSERT_TRUE(tools.Create());
    directory = tools.path();
    std::string program;
    ASSERT_TRUE(tools.WriteProgram("tool1.exe", {kImage, sizeof kImage}, program));
  }
  EXPECT_FALSE(platform::Stat(directory).exists);
}

}  // namespace
}  // namespace ql::unpack
