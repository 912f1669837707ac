// `ql_pack -c`: archives with compressed entries that unpack to exactly the packed tree,
// the same bytes on every run and with any number of threads, and the failures of the
// plain builder.
#include <gtest/gtest.h>

#include <filesystem>

#include "pak_builder/ql_pack.h"
#include "pak_format/pak_format.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace ql::test {
namespace {

const std::string kBanner = "# ql_pack : PAK archive builder (c) 1999\n";

void MakeDir(const std::string& path) { std::filesystem::create_directories(path); }

Bytes Text(size_t size) {
  const std::string words = "the layer of each map keeps its tiles and names; modders pack them again. ";
  Bytes bytes;
  for (size_t i = 0; bytes.size() < size; ++i) {
    // Each repetition drops its first i % 7 characters, so copies of the sentence do not sit at
    // one fixed distance. At least one character is added per round, so the loop ends.
    bytes.insert(bytes.end(), words.begin() + static_cast<std::ptrdiff_t>(i % 7), words.end());
  }
  bytes.resize(size);
  return bytes;
}

// Little-endian records, like game data.
Bytes Records(size_t size) {
  // Each record is 16 bytes: i * 7 as a little-endian word, then twelve bytes of i % 3. Record 300
  // is 34 08 00 00 (2100) followed by twelve zeros.
  Bytes bytes;
  for (uint32_t i = 0; bytes.size() < size; ++i) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>((i * 7) >> shift));
    bytes.insert(bytes.end(), 12, static_cast<uint8_t>(i % 3));
  }
  bytes.resize(size);
  return bytes;
}

// Every kind of file the writer treats apart: too short to compress, incompressible
// (stored after trying), small enough to try all six modes whole, sampled on the pool of
// threads, and large enough to be compressed by the writer straight into the archive
// (stored after trying).
std::vector<std::pair<std::string, Bytes>> Tree() {
  return {{"empty", {}},
          {"one", {0x41}},
          {"four", ToBytes("aaaa")},
          {"noise.bin", Noise(70000, 1)},
          {"short.txt", Text(3000)},
          {"page.txt", Text(60000)},
          {"records.dat", Records(300000)},
          {"mixed.dat", [] {
             Bytes b = Noise(200000, 2);
             const Bytes t = Text(200000);
             b.insert(b.end(), t.begin(), t.end());
             return b;
           }()},
          {"large.dat", Records(5 << 20)},
          {"pooled_noise.bin", Noise(3 << 20, 3)},
          {"large_noise.bin", Noise(17 << 20, 4)}};
}

void WriteTree(const std::string& directory) {
  MakeDir(directory);
  for (const auto& [name, bytes] : Tree()) WriteFileBytes(directory + "/" + name, bytes);
}

// The scratch directory is the working directory, so tests pass relative names like "d" and find
// the archive beside it as "d.pak".
ToolRun Pack(const ScratchDir& dir, const std::vector<std::string>& arguments) {
  return RunTool(QL_PROGRAM_QL_PACK, arguments, dir.path());
}

struct Level {
  const char* option;
};

// The instantiated suite is named Levels/QlPackCompressTest, so the plain TESTs below that use the
// same name form a separate suite and run once, not once per level.
class QlPackCompressTest : public ::testing::TestWithParam<Level> {};

TEST_P(QlPackCompressTest, UnpacksToExactlyThePackedTree) {
  ScratchDir dir;
  WriteTree(dir / "d");
  const ToolRun run = Pack(dir, {GetParam().option, "d"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // One line per file in search order; compressed files add their sizes.
  std::string expected = kBanner + "\n";
  size_t compressibleSize = 0;
  size_t storedSize = 0;
  size_t compressed = 0;
  for (const std::string& name : ListNames(dir / "d")) {
    const size_t at = run.output.find("pack : " + name);
    ASSERT_NE(at, std::string::npos) << name;
    const bool isCompressed = run.output.compare(at + 7 + name.size(), 3, " : ") == 0;
    compressed += isCompressed ? 1 : 0;
    const bool compressible = name != "empty" && name != "one" && name != "four" && name.find("noise") == std::string::npos;
    EXPECT_EQ(isCompressed, compressible) << name;
    (compressible ? compressibleSize : storedSize) += ReadFileBytes(dir / ("d/" + name)).size();
  }
  EXPECT_EQ(compressed, 5u);
  EXPECT_LT(ReadFileBytes(dir / "d.pak").size(), compressibleSize / 2 + storedSize + 4096);

  const ToolRun unpack = RunTool(QL_PROGRAM_QL_UNPACK, {"d.pak"}, dir.path());
  ASSERT_EQ(unpack.exitCode, 0) << unpack.output;
  const std::vector<std::string> names = ListNames(dir / "d");
  ASSERT_EQ(ListNames(dir / "d.pak.dir"), names);
  for (const std::string& name : names) {
    EXPECT_TRUE(ReadFileBytes(dir / ("d.pak.dir/" + name)) == ReadFileBytes(dir / ("d/" + name))) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, QlPackCompressTest, ::testing::Values(Level{"-c"}, Level{"-cf"}),
                         [](const ::testing::TestParamInfo<Level>& param) {
                           // option[2] is 'f' for "-cf" and the terminating NUL for "-c", so an
                           // option needs at least two characters.
                           return std::string(param.param.option[2] == 'f' ? "fast" : "best");
                         });

// Entries are laid out as the plain builder lays them out: data behind the directory, in
// directory order, contiguous; sizes differ exactly for the compressed ones.
TEST(QlPackCompressTest, ArchiveKeepsTheBuilderLayout) {
  ScratchDir dir;
  MakeDir(dir / "d");
  WriteFileBytes(dir / "d/a.txt", Text(5000));
  WriteFileBytes(dir / "d/b.bin", Noise(100, 4));
  WriteFileBytes(dir / "d/c", {});
  ASSERT_EQ(Pack(dir, {"-c", "d"}).exitCode, 0);
  const Bytes archive = ReadFileBytes(dir / "d.pak");
  ql::MemoryRandomAccess source(archive.data(), archive.size());
  pak::PakDirectoryReader reader(source);
  pak::PakHeader header;
  ASSERT_EQ(reader.ReadHeader(header), pak::PakStatus::kOk);
  ASSERT_EQ(header.entryCount, 3u);
  // The first data byte: a 20-byte header, three records of 16 fixed bytes each, and names of 5, 5
  // and 1 bytes, 79 in all.
  uint64_t offset = 20 + 3 * 16 + 5 + 5 + 1;
  const uint32_t sizes[] = {5000, 100, 0};
  for (uint32_t size : sizes) {
    pak::PakEntry entry;
    ASSERT_EQ(reader.Next(entry), pak::PakStatus::kOk);
    EXPECT_EQ(entry.offset, offset) << entry.name;
    EXPECT_EQ(entry.originalSize, size) << entry.name;
    EXPECT_EQ(entry.IsStored(), size != 5000) << entry.name;
    // Advancing by the stored size, not the original one, is what proves that the data are
    // contiguous. After the last entry the offset must equal the archive's size, so no trailing
    // bytes are allowed either.
    offset += entry.storedSize;
  }
  EXPECT_EQ(archive.size(), offset);
}

TEST(QlPackCompressTest, SameTreeGivesSameBytesWithAnyNumberOfThreads) {
  ScratchDir dir;
  WriteTree(dir / "d");
  ASSERT_EQ(Pack(dir, {"-c", "d"}).exitCode, 0);
  const Bytes first = ReadFileBytes(dir / "d.pak");
  std::vector<pak::PakInput> inputs;
  ASSERT_TRUE(pak::ScanPakInputs(dir / "d", dir / "again.pak", inputs));
  // The second round writes over the first round's again.pak, and both are compared with the
  // archive that the program made with its own defaults.
  for (unsigned threads : {1u, 3u}) {
    pak::CompressedPackOptions options;
    options.threads = threads;
    // The writer runs inside the test process and prints its progress. The capture has to be ended
    // before the next one starts, because googletest allows one stdout capture at a time.
    testing::internal::CaptureStdout();
    const int status = pak::WriteCompressedPak(dir / "d", dir / "again.pak", inputs, options);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, pak::kPackDone);
    EXPECT_TRUE(ReadFileBytes(dir / "again.pak") == first) << threads << " threads";
  }
}

TEST(QlPackCompressTest, DashCAloneIsStillADirectoryName) {
  ScratchDir dir;
  MakeDir(dir / "-c");
  WriteFileText(dir / "-c/a", "abc");
  const ToolRun run = Pack(dir, {"-c"});
  EXPECT_EQ(run.output, kBanner + "\npack : a\n\nDone\n\n");
  EXPECT_TRUE(FileExists(dir / "-c.pak"));
}

#ifndef _WIN32
// Two sparse files of zeros pass 4 GiB together; compressed, the archive is a few dozen
// megabytes, and it must be packed: the layout is planned from the sizes the entries really
// get. (Not run on Windows, where this would write 4 GiB of zeros first.)
TEST(QlPackCompressTest, ATreeOverFourGibibytesWhoseArchiveFitsIsPacked) {
  ScratchDir dir;
  MakeDir(dir / "d");
  constexpr uint64_t kSize = uint64_t{2049} << 20;  // twice this is just over 4 GiB
  for (const char* name : {"a", "b"}) {
    WriteFileBytes(dir / ("d/" + std::string(name)), {});
    std::filesystem::resize_file(dir / ("d/" + std::string(name)), kSize);
  }
  WriteFileText(dir / "d/c", "hi");
  const ToolRun run = Pack(dir, {"-c", "d"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const Bytes archive = ReadFileBytes(dir / "d.pak");
  MemoryRandomAccess source(archive.data(), archive.size());
  std::vector<pak::PakEntry> entries;
  uint32_t failed = 0;
  ASSERT_EQ(pak::ReadPakDirectory(source, entries, failed), pak::PakStatus::kOk);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].originalSize, kSize);
  EXPECT_EQ(entries[1].originalSize, kSize);
  EXPECT_LT(entries[0].storedSize, kSize / 100);
  EXPECT_EQ(entries[2].DataEnd(), archive.size());
}
#endif

// The 20-byte header of an archive with no entries. The failing runs below all have files to pack,
// so an archive written by mistake could not equal it.
const Bytes kOldArchive = {0x71, 0x6E, 0, 0, 0xD3, 0xD4, 0x7D, 0x09, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};

TEST(QlPackCompressFailureTest, InputThatCannotBeOpenedLeavesTheOldArchive) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need privileges on Windows";
#endif
  ScratchDir dir;
  MakeDir(dir / "d");
  WriteFileBytes(dir / "d/a", Text(1000));
  std::filesystem::create_symlink("b", dir / "d/b");  // a loop: found, but cannot be opened
  WriteFileBytes(dir / "d/c", Text(1000));
  WriteFileBytes(dir / "d.pak", kOldArchive);
  const ToolRun run = Pack(dir, {"-c", "d"});
  EXPECT_EQ(run.output.rfind(kBanner + "\npack : a : 1000 -> ", 0), 0u) << run.output;
  EXPECT_NE(run.output.find("\npack : b\nCannot read : d/b : "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\n\nFailed\n\n"), std::string::npos);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"d", "d.pak"}));
  EXPECT_EQ(ReadFileBytes(dir / "d.pak"), kOldArchive);
}

#ifndef _WIN32
// POSIX only: /proc exists there alone. A file of size 0 that holds text must not be packed
// as an empty entry, compressed or not.
TEST(QlPackCompressFailureTest, AFileThatHoldsMoreThanItsSizeFails) {
  ScratchDir dir;
  MakeDir(dir / "d");
  std::filesystem::create_symlink("/proc/self/status", dir / "d/status");
  WriteFileBytes(dir / "d.pak", kOldArchive);
  const ToolRun run = Pack(dir, {"-c", "d"});
  EXPECT_NE(run.output.find("File changed : d/status : it holds more than the 0 bytes its size says\n"),
            std::string::npos) << run.output;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadFileBytes(dir / "d.pak"), kOldArchive);
}
#endif

// The unnamed namespace keeps this type apart from the ChangedCase of ql_pack_test.cpp, which has
// other members.
struct ChangedCase {
  const char* what;
  uint64_t scannedSize;  // what the scan saw; the file really holds other sizes
  uint64_t realSize;
};

class QlPackCompressChangedTest : public ::testing::TestWithParam<ChangedCase> {};

TEST_P(QlPackCompressChangedTest, FailsAndKeepsTheOldArchive) {
  ScratchDir dir;
  MakeDir(dir / "d");
  WriteFileBytes(dir / "d/a", Text(100));
  WriteFileBytes(dir / "d/f", Text(static_cast<size_t>(GetParam().realSize)));
  WriteFileBytes(dir / "d.pak", kOldArchive);
  testing::internal::CaptureStdout();
  // The list that a scan would return is written by hand, so "f" disagrees with the disk on every
  // run and no file has to be changed at the right moment.
  const int status = pak::WriteCompressedPak(dir / "d", dir / "d.pak", {{"a", 100}, {"f", GetParam().scannedSize}},
                                             pak::CompressedPackOptions());
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, pak::kPackFailed) << GetParam().what;
  EXPECT_NE(output.find("pack : f\nFile changed : " + platform::JoinPath(dir / "d", "f") + " : its size went from " +
                        std::to_string(GetParam().scannedSize) + " to " + std::to_string(GetParam().realSize)),
            std::string::npos)
      << output;
  EXPECT_EQ(ReadFileBytes(dir / "d.pak"), kOldArchive);
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"d", "d.pak"}));
}

INSTANTIATE_TEST_SUITE_P(Table, QlPackCompressChangedTest,
                         ::testing::Values(ChangedCase{"grew", 3000, 5000}, ChangedCase{"shrank", 9000, 5000},
                                           ChangedCase{"large_grew", 3u << 20, (3u << 20) + 7},
                                           ChangedCase{"streamed_grew", 17u << 20, (17u << 20) + 7}));

}  // namespace
}  // namespace ql::test
