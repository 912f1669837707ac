// Every tool that writes through a temporary file, interrupted by a real signal mid-run, on
// an input large enough to take a while (sparse files, so that making them costs nothing):
// no temporary file stays, an earlier output survives, the status is 128 + the signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/byte_writer.h"
#include "platform/platform.h"
#include "tests/layers/layer_fixtures.h"
#include "tests/support/child_status.h"
#include "tests/support/test_support.h"

namespace ql::test {
namespace {

void MakeSparseFile(const std::string& path, const Bytes& head, uint64_t size) {
  WriteFileBytes(path, head);
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
}

// Starts `program` in `directory` with its output thrown away and TMPDIR set to `temporary`.
pid_t Start(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory,
            const std::string& temporary) {
  std::vector<std::string> strings = {program};
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::chdir(directory.c_str()) != 0 ||
        ::setenv("TMPDIR", temporary.c_str(), 1) != 0) {
      ::_exit(126);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits until `ready` holds (true) or the program ended or a minute passed (false).
bool WaitUntil(pid_t pid, const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    if (::waitpid(pid, nullptr, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

bool HasNameStartingWith(const std::string& directory, const std::string& prefix) {
  for (const std::string& name : ListNames(directory)) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

constexpr uint64_t kLargeInput = uint64_t{1} << 30;

// A .pak of one stored entry `name` of `size` bytes, all zero and not on disk.
// With `compressed`, the entry's two sizes differ, which makes it compressed (its data, a
// hole, are no valid stream, which matters only to whoever gets that far).
void MakeSparsePak(const std::string& path, const std::string& name, uint64_t size, bool compressed = false) {
  Bytes head;
  for (uint32_t word : {0x00006E71u, 0x097DD4D3u, 1u, 3u, 1u}) PutU32(head, word);
  PutU32(head, static_cast<uint32_t>(name.size()));
  PutBytes(head, name);
  const auto offset = static_cast<uint32_t>(head.size() + 12);
  const auto original = static_cast<uint32_t>(compressed ? size + 1 : size);
  for (uint32_t word : {offset, static_cast<uint32_t>(size), original}) PutU32(head, word);
  MakeSparseFile(path, head, offset + size);
}

// A ZIP file of one stored member `name` of `size` zero bytes (CRC-32 0: not recorded),
// whose data are a hole.
void MakeSparseZip(const std::string& path, const std::string& name, uint32_t size) {
  auto fields = [&](Bytes& out, uint32_t signature, bool central) {
    PutU32(out, signature);
    if (central) PutU16(out, 20);  // made by
    for (uint16_t value : {uint16_t{20}, uint16_t{0}, uint16_t{0}, uint16_t{0}, uint16_t{0}}) PutU16(out, value);
    for (uint32_t value : {0u, size, size}) PutU32(out, value);  // CRC-32, both sizes
    PutU16(out, static_cast<uint16_t>(name.size()));
    PutU16(out, 0);
    if (central) {
      for (int i = 0; i < 3; ++i) PutU16(out, 0);  // comment, disk, internal attributes
      PutU32(out, 0);                              // external attributes
      PutU32(out, 0);                              // local header offset
    }
    PutBytes(out, name);
  };
  Bytes local;
  fields(local, 0x04034B50, false);
  const uint64_t centralOffset = local.size() + uint64_t{size};
  Bytes tail;
  fields(tail, 0x02014B50, true);
  const auto centralSize = static_cast<uint32_t>(tail.size());
  PutU32(tail, 0x06054B50);
  for (uint16_t value : {uint16_t{0}, uint16_t{0}, uint16_t{1}, uint16_t{1}}) PutU16(tail, value);
  PutU32(tail, centralSize);
  PutU32(tail, static_cast<uint32_t>(centralOffset));
  PutU16(tail, 0);
  MakeSparseFile(path, local, centralOffset);
  std::ofstream(path, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(tail.data()),
                                                              static_cast<std::streamsize>(tail.size()));
}

// A 1-layer map of `width` x `height` pixels, all palette index 0.
void MakeSparseMap(const std::string& path, uint32_t width, uint32_t height) {
  const uint64_t data = uint64_t{width} * height;
  MakeSparseFile(path, HeaderBytes(static_cast<uint32_t>(56 + data), width, height, 1, static_cast<uint32_t>(data)),
                 56 + data);
}

struct ToolCase {
  const char* what;
  const char* program;
  std::vector<std::string> arguments;
  int signal;
  // Makes the input in the work directory and an earlier output, whose bytes must survive.
  std::function<void(const ScratchDir&)> prepare;
  std::string earlierOutput;  // relative to the work directory
  std::string temporaryPrefix;  // the name the temporary file starts with, in the output's directory
};

void PrintTo(const ToolCase& c, std::ostream* out) { *out << c.what; }

const Bytes kEarlier = ToBytes("an earlier file, to be kept");

std::vector<ToolCase> ToolCases() {
  auto packInput = [](const ScratchDir& dir) {
    ASSERT_EQ(::mkdir((dir / "d").c_str(), 0755), 0);
    MakeSparseFile(dir / "d/big.bin", {}, kLargeInput);
    WriteFileText(dir / "d/small.txt", "small");
    WriteFileBytes(dir / "d.pak", kEarlier);
  };
  auto bigPak = [](const ScratchDir& dir) {
    MakeSparsePak(dir / "big.pak", "big.bin", kLargeInput);
    WriteFileBytes(dir / "big.bin", kEarlier);
  };
  auto bigMap = [](const ScratchDir& dir) {
    MakeSparseMap(dir / "big.btm", 16384, 16384);
    WriteFileBytes(dir / "big.btm.tga", kEarlier);
  };
  auto bigImport = [](const ScratchDir& dir) {
    MakeSparseMap(dir / "big.btm", 8192, 8192);
    int status = -1;
    ASSERT_TRUE(platform::RunProgram(QL_PROGRAM_QL_DATA, {"big.btm"}, dir.path(), status, "/dev/null"));
    ASSERT_EQ(status, 0);
    ASSERT_EQ(::mkdir((dir / "imported").c_str(), 0755), 0);
    WriteFileBytes(dir / "imported/big.btm", kEarlier);
  };
  auto bigZip = [](const ScratchDir& dir) {
    MakeSparseZip(dir / "big.zip", "big.bin", static_cast<uint32_t>(kLargeInput));
    WriteFileBytes(dir / "big.bin", kEarlier);
  };
  return {
      {"ql_pack replacing an archive", QL_PROGRAM_QL_PACK, {"d"}, SIGTERM, packInput, "d.pak", "d.pak.part"},
      {"ql_pack -c replacing an archive, SIGINT", QL_PROGRAM_QL_PACK, {"-c", "d"}, SIGINT, packInput, "d.pak",
       "d.pak.part"},
      {"ql_pack -c replacing an archive, SIGTERM", QL_PROGRAM_QL_PACK, {"-c", "d"}, SIGTERM, packInput, "d.pak",
       "d.pak.part"},
      {"ql_pack -c replacing an archive, SIGHUP", QL_PROGRAM_QL_PACK, {"-c", "d"}, SIGHUP, packInput, "d.pak",
       "d.pak.part"},
      {"xtrak replacing a file", QL_PROGRAM_XTRAK, {"-e", "big.pak"}, SIGINT, bigPak, "big.bin", "big.bin.part"},
      {"ql_data replacing an image", QL_PROGRAM_QL_DATA, {"big.btm"}, SIGHUP, bigMap, "big.btm.tga",
       "big.btm.tga.part"},
      {"ql_import replacing a map", QL_PROGRAM_QL_IMPORT, {"big.btm"}, SIGTERM, bigImport, "imported/big.btm",
       "big.btm.part"},
      {"ql_unzip replacing a file", QL_PROGRAM_QL_UNZIP, {"-extract", "big.zip"}, SIGTERM, bigZip, "big.bin",
       "big.bin.part"},
  };
}

class InterruptedToolTest : public ::testing::TestWithParam<ToolCase> {};

TEST_P(InterruptedToolTest, LeavesNoTemporaryFileAndTheEarlierOutput) {
  const ToolCase& c = GetParam();
  ScratchDir dir;
  ScratchDir temporary;
  c.prepare(dir);
  if (HasFatalFailure()) return;
  const std::vector<std::string> before = ListNames(dir.path());
  const std::string outputDirectory = dir / (c.earlierOutput.find('/') == std::string::npos
                                                 ? std::string(".")
                                                 : c.earlierOutput.substr(0, c.earlierOutput.find('/')));

  const pid_t pid = Start(c.program, c.arguments, dir.path(), temporary.path());
  ASSERT_GT(pid, 0);
  const bool caught = WaitUntil(pid, [&] { return HasNameStartingWith(outputDirectory, c.temporaryPrefix); });
  ::kill(pid, c.signal);
  const int outcome = WaitFor(pid);
  ASSERT_TRUE(caught) << c.what << ": the run ended before its temporary file was seen";
  EXPECT_EQ(outcome, 128 + c.signal) << c.what;
  EXPECT_EQ(ListNames(dir.path()), before) << c.what;
  EXPECT_FALSE(HasNameStartingWith(outputDirectory, c.temporaryPrefix)) << c.what;
  EXPECT_EQ(ReadFileBytes(dir / c.earlierOutput), kEarlier) << c.what;
  EXPECT_TRUE(ListNames(temporary.path()).empty()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, InterruptedToolTest, ::testing::ValuesIn(ToolCases()));

// The processes whose program file lies under `directory` (removed or not).
std::vector<std::string> ProgramsRunningFrom(const std::string& directory) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string exe = std::filesystem::read_symlink(entry.path() / "exe", error).string();
    if (!error && exe.rfind(directory, 0) == 0) found.push_back(exe);
  }
  return found;
}

TEST(InterruptedUnpackTest, StopsTheExtractorAndRemovesItsPrivateDirectories) {
  ScratchDir dir;
  ScratchDir temporary;
  MakeSparsePak(dir / "big.pak", "big.bin", kLargeInput);
  const pid_t pid = Start(QL_PROGRAM_QL_UNPACK, {"big.pak"}, dir.path(), temporary.path());
  ASSERT_GT(pid, 0);
  // Caught while the carried extractor writes the entry: a file in a directory of this run.
  const bool caught = WaitUntil(pid, [&] {
    for (const std::string& name : ListNames(dir.path())) {
      if (name != "big.pak" && std::filesystem::is_directory(dir / name) && !ListNames(dir / name).empty()) return true;
    }
    return false;
  });
  ::kill(pid, SIGTERM);  // to ql_unpack alone, not to its child
  const int outcome = WaitFor(pid);
  ASSERT_TRUE(caught) << "the run ended before the entry was being written";
  EXPECT_EQ(outcome, 128 + SIGTERM);
  EXPECT_TRUE(ProgramsRunningFrom(temporary.path()).empty());
  EXPECT_TRUE(ListNames(temporary.path()).empty());
  // The output directory may stay, with what was complete in it; nothing else may.
  for (const std::string& name : ListNames(dir.path())) EXPECT_TRUE(name == "big.pak" || name == "big.pak.dir") << name;
  if (std::filesystem::is_directory(dir / "big.pak.dir")) {
    EXPECT_TRUE(ListNames(dir / "big.pak.dir").empty());
  }
}

// Entry 1 compressed, 16 bytes, whose wrapper is complete at once; entry 2 a stored file
// of `size` bytes, slow to write. Both data are holes.
void MakeSparsePakWithWrapperFirst(const std::string& path, uint64_t size) {
  Bytes head;
  for (uint32_t word : {0x00006E71u, 0x097DD4D3u, 1u, 3u, 2u}) PutU32(head, word);
  const std::string names[] = {"small.bin", "big.bin"};
  const uint32_t offset = 20 + 2 * 16 + static_cast<uint32_t>(names[0].size() + names[1].size());
  const uint32_t fields[2][3] = {{offset, 16, 17}, {offset + 16, static_cast<uint32_t>(size), static_cast<uint32_t>(size)}};
  for (int i = 0; i < 2; ++i) {
    PutU32(head, static_cast<uint32_t>(names[i].size()));
    PutBytes(head, names[i]);
    for (uint32_t word : fields[i]) PutU32(head, word);
  }
  MakeSparseFile(path, head, offset + 16 + size);
}

// A compressed entry's wrapper lies in a subdirectory of the private directory: an
// interrupt after it is complete, while the PAK extractor writes the next entry, must take
// the wrapper and both directories away.
TEST(InterruptedUnpackTest, RemovesCompleteWrappersAndTheirDirectories) {
  ScratchDir dir;
  ScratchDir temporary;
  MakeSparsePakWithWrapperFirst(dir / "big.pak", kLargeInput);
  const pid_t pid = Start(QL_PROGRAM_QL_UNPACK, {"big.pak"}, dir.path(), temporary.path());
  ASSERT_GT(pid, 0);
  const bool caught = WaitUntil(pid, [&] {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path(), error)) {
      if (entry.path().filename() == "1.zip" && entry.file_size(error) > 16) return true;
    }
    return false;
  });
  ::kill(pid, SIGTERM);
  const int outcome = WaitFor(pid);
  ASSERT_TRUE(caught) << "the run ended before the wrapper was written";
  EXPECT_EQ(outcome, 128 + SIGTERM);
  EXPECT_TRUE(ListNames(temporary.path()).empty());
  for (const std::string& name : ListNames(dir.path())) EXPECT_TRUE(name == "big.pak" || name == "big.pak.dir") << name;
}

}  // namespace
}  // namespace ql::test
