// storm_implode_files MODE... -- FILE...: the benchmark peer. Compresses each file in each
// mode with the DCL Implode compressor of Debian's libstorm (its exported `implode`, the
// classic data-compression-library entry point: a read callback, a write callback, a work
// area, literal mode and dictionary size) and prints one line per stream: file, mode,
// stream size, as dcl_implode_files does. MODE is binary|ascii followed by .1k|.2k|.4k.
// Only benchmarks link the peer; no program of the toolset does.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/implode/driver_args.h"
#include "platform/platform.h"

extern "C" unsigned int implode(unsigned int (*readBuffer)(char* buffer, unsigned int* size, void* param),
                                void (*writeBuffer)(char* buffer, unsigned int* size, void* param), char* workArea,
                                void* param, unsigned int* literalMode, unsigned int* dictionarySize);

namespace {

constexpr size_t kWorkArea = 1 << 20;  // larger than the library's work structure

struct Streams {
  const std::vector<uint8_t>* input = nullptr;
  size_t taken = 0;
  uint64_t written = 0;
};

unsigned int ReadInput(char* buffer, unsigned int* size, void* param) {
  Streams& streams = *static_cast<Streams*>(param);
  const size_t left = streams.input->size() - streams.taken;
  const size_t take = left < *size ? left : *size;
  std::memcpy(buffer, streams.input->data() + streams.taken, take);
  streams.taken += take;
  return static_cast<unsigned int>(take);
}

void CountOutput(char*, unsigned int* size, void* param) { static_cast<Streams*>(param)->written += *size; }

}  // namespace

int main(int argc, char** argv) {
  const ql::bench::DriverArgs args = ql::bench::ParseDriverArgs(argc, argv);
  if (!args.flags.empty() || args.modes.empty() || args.files.empty()) {
    std::fprintf(stderr, "usage: storm_implode_files MODE... -- FILE...\n");
    return 2;
  }
  std::vector<char> workArea(kWorkArea);
  return ql::bench::CompressEachFile(args, [&](const std::string& file, const std::vector<uint8_t>& data,
                                               const ql::bench::DriverMode& mode, uint64_t& size) {
    unsigned literalMode = mode.codedLiterals ? 1 : 0;
    unsigned dictionarySize = mode.dictionaryBytes;
    Streams streams;
    streams.input = &data;
    if (implode(ReadInput, CountOutput, workArea.data(), &streams, &literalMode, &dictionarySize) != 0) {
      std::fprintf(stderr, "%s %s: the peer compressor failed\n", file.c_str(), mode.name.c_str());
      return false;
    }
    size = streams.written;
    return true;
  });
}
