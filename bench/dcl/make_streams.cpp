// dcl_bench_streams DIR MEGABYTES: writes the benchmark's plain data and its streams.
//
// Three kinds of data, each MEGABYTES long and the same on every run: "text" (words drawn
// with a skewed frequency, punctuation and line breaks), "binary" (records of small
// integers, counters and noise, as game data files hold), "repetitive" (a few blocks
// repeated with rare changes, and long runs). Each is written as KIND.plain and compressed
// into KIND.MODE.DICT.imp for MODE binary/ascii and DICT 1k/2k/4k.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/dcl/dcl_compressor.h"
#include "platform/platform.h"

namespace {

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint32_t Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33);
  }
  uint32_t Below(uint32_t bound) { return Next() % bound; }

 private:
  uint64_t state_;
};

std::vector<uint8_t> MakeText(size_t size) {
  Random random(1);
  const uint32_t kWords = 2000;
  std::vector<std::string> words;
  for (uint32_t i = 0; i < kWords; ++i) {
    std::string word;
    const uint32_t length = 1 + random.Below(4) + random.Below(6);
    for (uint32_t j = 0; j < length; ++j) word += static_cast<char>('a' + random.Below(26));
    words.push_back(word);
  }
  std::vector<uint8_t> text;
  size_t column = 0;
  while (text.size() < size) {
    // Word ranks drawn log-uniformly, close to the way word frequencies fall off in prose.
    const double u = random.Below(1u << 20) / double(1u << 20);
    const uint32_t rank = static_cast<uint32_t>(std::pow(double(kWords), u)) - 1;
    std::string word = words[std::min(rank, kWords - 1)];
    if (random.Below(12) == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    text.insert(text.end(), word.begin(), word.end());
    column += word.size();
    const uint32_t mark = random.Below(16);
    if (mark == 0) text.push_back('.');
    if (mark == 1) text.push_back(',');
    if (column > 70) {
      text.push_back('\r');
      text.push_back('\n');
      column = 0;
    } else {
      text.push_back(' ');
      ++column;
    }
  }
  text.resize(size);
  return text;
}

std::vector<uint8_t> MakeBinary(size_t size) {
  Random random(2);
  std::vector<uint8_t> data;
  uint32_t counter = 0;
  while (data.size() < size) {
    // A 16-byte record: a counter, a small signed delta, flags, two noisy bytes, a float-ish word.
    ++counter;
    const uint32_t words[4] = {counter, static_cast<uint32_t>(static_cast<int32_t>(random.Below(64)) - 32),
                               (random.Below(4) << 8) | random.Below(256), 0x3F800000u + (random.Next() & 0xFFFF)};
    for (uint32_t word : words) {
      for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
    if (random.Below(8) == 0) {  // now and then a stretch of pure noise
      for (int i = 0; i < 64; ++i) data.push_back(static_cast<uint8_t>(random.Next()));
    }
  }
  data.resize(size);
  return data;
}

std::vector<uint8_t> MakeRepetitive(size_t size) {
  Random random(3);
  std::vector<std::vector<uint8_t>> blocks(4);
  for (auto& block : blocks) {
    block.resize(100 + random.Below(800));
    for (auto& byte : block) byte = static_cast<uint8_t>(random.Below(64) + 32);
  }
  std::vector<uint8_t> data;
  while (data.size() < size) {
    if (random.Below(6) == 0) {
      data.insert(data.end(), 2000 + random.Below(6000), static_cast<uint8_t>(random.Below(4)));
      continue;
    }
    const auto& block = blocks[random.Below(4)];
    for (uint32_t repeat = 1 + random.Below(8); repeat > 0; --repeat) data.insert(data.end(), block.begin(), block.end());
    data.push_back(static_cast<uint8_t>(random.Next()));  // a rare change
  }
  data.resize(size);
  return data;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  ql::platform::File file;
  ql::platform::OsStatus status = ql::platform::File::Create(path, file);
  if (status) status = file.Write(bytes.data(), bytes.size());
  if (status) status = file.Close();
  if (!status) std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), status.message.c_str());
  return static_cast<bool>(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dcl_bench_streams DIR MEGABYTES\n");
    return 2;
  }
  const std::string directory = argv[1];
  const size_t size = static_cast<size_t>(std::strtoul(argv[2], nullptr, 10)) << 20;
  const struct {
    const char* name;
    std::vector<uint8_t> (*make)(size_t);
  } kinds[] = {{"text", MakeText}, {"binary", MakeBinary}, {"repetitive", MakeRepetitive}};
  for (const auto& kind : kinds) {
    const std::vector<uint8_t> plain = kind.make(size);
    if (!WriteFile(ql::platform::JoinPath(directory, std::string(kind.name) + ".plain"), plain)) return 1;
    for (bool coded : {false, true}) {
      for (unsigned bits : {4u, 5u, 6u}) {
        const std::vector<uint8_t> stream = ql::dcl::Compress(plain, coded, bits);
        const std::string name = std::string(kind.name) + (coded ? ".ascii." : ".binary.") +
                                 std::to_string(1u << (bits - 4)) + "k.imp";
        if (!WriteFile(ql::platform::JoinPath(directory, name), stream)) return 1;
        std::printf("%-24s %10zu -> %10zu bytes\n", name.c_str(), plain.size(), stream.size());
      }
    }
  }
  return 0;
}
