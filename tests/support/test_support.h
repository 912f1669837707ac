// Helpers shared by the tests: scratch directories, whole-file I/O and running the built
// tools the way a user would, capturing what they print.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace ql::test {

using Bytes = std::vector<uint8_t>;

// A fresh private directory, removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const;

 private:
  std::string path_;
};

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
void WriteFileText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
// A test-name-safe form of a case's description ("dataSize past end" -> "dataSize_past_end").
inline std::string CaseName(const char* what) {
  std::string name;
  for (const char* c = what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}
// Whether `part` occurs in `text` (a tool's output holding a line).
inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
// Names directly inside a directory, sorted, without "." and "..".
std::vector<std::string> ListNames(const std::string& directory);
Bytes ToBytes(const std::string& text);
// Deterministic pseudo-random bytes without long repeats, which do not compress (a fixed
// linear congruential generator): the next byte of the sequence `state` is in.
inline uint8_t NoiseByte(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return static_cast<uint8_t>(state >> 24);
}
// `size` bytes of that sequence from `seed`.
Bytes Noise(size_t size, uint32_t seed);

struct ToolRun {
  int exitCode = -1;
  std::string output;  // everything the program wrote to standard output
};

// Runs a built program with `arguments` in `workingDirectory` and waits for it.
ToolRun RunTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& workingDirectory);

// The path of a file in the shared fixtures directory beside the project, or "" when the
// directory is not there.
std::string SharedFixture(const std::string& relative);

}  // namespace ql::test
