// End to end, as the unpacker chains them: xtrak writes a ZIP wrapper for each compressed
// entry of an archive, ql_unzip expands each wrapper back into the entry's original data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pak_format/pak_format.h"
#include "tests/support/test_support.h"

namespace ql::test {
namespace {

std::string FixturePath(const std::string& name) { return std::string(QL_SOURCE_DIR) + "/tests/fixtures/dcl/" + name; }

struct ArchiveEntry {
  std::string name;
  Bytes data;           // as stored in the archive
  uint32_t originalSize;  // differs from data.size() for a compressed entry
};

// An archive with the layout our builder uses, compressed entries included.
Bytes MakeArchive(const std::vector<ArchiveEntry>& entries) {
  std::vector<pak::PakInput> inputs;
  for (const ArchiveEntry& entry : entries) inputs.push_back({entry.name, entry.data.size()});
  std::vector<pak::PakEntry> planned;
  size_t failed = 0;
  EXPECT_EQ(pak::PlanPak(inputs, planned, failed), pak::PakStatus::kOk);
  for (size_t i = 0; i < entries.size(); ++i) planned[i].originalSize = entries[i].originalSize;
  Bytes archive = pak::EncodePakDirectory(planned);
  for (const ArchiveEntry& entry : entries) archive.insert(archive.end(), entry.data.begin(), entry.data.end());
  return archive;
}

ArchiveEntry Compressed(const std::string& name, const std::string& stream, const std::string& plain) {
  return {name, ReadFileBytes(FixturePath(stream)), static_cast<uint32_t>(ReadFileBytes(FixturePath(plain)).size())};
}

TEST(XtrakThenUnzip, CompressedEntriesComeBackAsTheirOriginalData) {
  ScratchDir dir;
  const std::vector<ArchiveEntry> entries = {
      {"readme.txt", ToBytes("stored as it is"), 15},
      Compressed("prose.txt", "prose.ascii.4k.imp", "prose.plain"),
      Compressed("reach.bin", "reach.binary.1k.imp", "reach.plain"),
      Compressed("long.dat", "long.binary.2k.imp", "long.plain"),
      Compressed("mixed.dat", "mixed.ascii.2k.imp", "mixed.plain"),
      Compressed("aiaia", "aiaia.binary.1k.imp", "aiaia.plain"),
  };
  WriteFileBytes(dir / "test.pak", MakeArchive(entries));

  const ToolRun extracted = RunTool(QL_PROGRAM_XTRAK, {"-e", "test.pak"}, dir.path());
  ASSERT_EQ(extracted.exitCode, 1) << extracted.output;  // xtrak ends with 1 after a full run
  // Each compressed entry became a wrapper of 98 + 2n + s bytes.
  const Bytes wrapper = ReadFileBytes(dir / "prose.txt.zip");
  EXPECT_EQ(wrapper.size(), 98u + 2 * 9 + ReadFileBytes(FixturePath("prose.ascii.4k.imp")).size());

  for (const ArchiveEntry& entry : entries) {
    if (entry.data.size() == entry.originalSize) continue;
    const std::string zipName = entry.name + ".zip";
    ASSERT_TRUE(FileExists(dir / zipName)) << zipName;
    const ToolRun run = RunTool(QL_PROGRAM_QL_UNZIP, {"-extract", zipName}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
  }
  EXPECT_EQ(ReadFileBytes(dir / "readme.txt"), ToBytes("stored as it is"));
  EXPECT_EQ(ReadFileBytes(dir / "prose.txt"), ReadFileBytes(FixturePath("prose.plain")));
  EXPECT_EQ(ReadFileBytes(dir / "reach.bin"), ReadFileBytes(FixturePath("reach.plain")));
  EXPECT_EQ(ReadFileBytes(dir / "long.dat"), ReadFileBytes(FixturePath("long.plain")));
  EXPECT_EQ(ReadFileBytes(dir / "mixed.dat"), ReadFileBytes(FixturePath("mixed.plain")));
  EXPECT_EQ(ReadFileBytes(dir / "aiaia"), ReadFileBytes(FixturePath("aiaia.plain")));
}

TEST(XtrakThenUnzip, EntryWhoseStreamIsDamagedLeavesNoFile) {
  ScratchDir dir;
  ArchiveEntry damaged = Compressed("prose.txt", "prose.binary.1k.imp", "prose.plain");
  damaged.data.resize(damaged.data.size() / 2);  // the archive's stream is cut short
  WriteFileBytes(dir / "test.pak", MakeArchive({damaged}));
  ASSERT_EQ(RunTool(QL_PROGRAM_XTRAK, {"-e", "test.pak"}, dir.path()).exitCode, 1);
  const ToolRun run = RunTool(QL_PROGRAM_QL_UNZIP, {"-extract", "prose.txt.zip"}, dir.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("ERR : prose.txt : compressed data ends before its end code"), std::string::npos)
      << run.output;
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"prose.txt.zip", "test.pak"}));
}

}  // namespace
}  // namespace ql::test
