#include "tests/support/test_support.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <algorithm>

#include "platform/platform.h"

namespace ql::test {

ScratchDir::ScratchDir() {
  platform::OsStatus status = platform::MakePrivateTempDirectory(path_);
  if (!status) throw std::runtime_error("cannot make scratch directory: " + status.message);
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing; an exception leaving a
  // destructor would end the whole test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::operator/(const std::string& name) const { return platform::JoinPath(path_, name); }

Bytes ReadFileBytes(const std::string& path) {
  // Binary mode keeps "\r\n" as two bytes on Windows too.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // One check covers opening and writing: after a failed open the stream is already in a failed
  // state and write does nothing.
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteFileText(const std::string& path, const std::string& text) { WriteFileBytes(path, ToBytes(text)); }

bool FileExists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

std::vector<std::string> ListNames(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order. Sorting is by byte value, so "Zero" comes before
  // "a.txt" in expected lists.
  std::sort(names.begin(), names.end());
  return names;
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Noise(size_t size, uint32_t seed) {
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = NoiseByte(seed);
  return bytes;
}

ToolRun RunTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& workingDirectory) {
  ToolRun run;
  std::string outputDir;
  platform::OsStatus status = platform::MakePrivateTempDirectory(outputDir);
  if (!status) throw std::runtime_error("cannot make output directory: " + status.message);
  // Kept out of workingDirectory, so a test listing that directory does not find the capture file.
  const std::string outputPath = platform::JoinPath(outputDir, "stdout.txt");
  status = platform::RunProgram(program, arguments, workingDirectory, run.exitCode, outputPath);
  if (!status) throw std::runtime_error("cannot run " + program + ": " + status.message);
  const Bytes output = ReadFileBytes(outputPath);
  run.output.assign(output.begin(), output.end());
  std::error_code ignored;
  std::filesystem::remove_all(outputDir, ignored);
  return run;
}

// The file itself is checked, so a missing file in an existing fixtures directory also gives "".
std::string SharedFixture(const std::string& relative) {
  const std::filesystem::path path = std::filesystem::path(QL_SOURCE_DIR) / ".." / "shared" / "fixtures" / relative;
  std::error_code ignored;
  return std::filesystem::exists(path, ignored) ? path.string() : std::string();
}

}  // namespace ql::test
