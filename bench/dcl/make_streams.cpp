// dcl_bench_streams DIR MEGABYTES: writes the benchmark's plain data and its streams.
//
// The three kinds of bench_data.h, each MEGABYTES long, are written as KIND.plain and
// compressed into KIND.MODE.DICT.imp for MODE binary/ascii and DICT 1k/2k/4k.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/dcl/bench_data.h"
#include "dcl_implode/dcl_implode.h"
#include "platform/platform.h"

namespace {

// Each step runs only if the one before succeeded, so status keeps the first failure for the
// message. Closing counts as well: a file that fails to close is reported as not written.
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
  // Megabytes become bytes by the shift: 16 gives 16,777,216. Text that does not start with a
  // number parses as 0 and produces empty plain data.
  const size_t size = static_cast<size_t>(std::strtoul(argv[2], nullptr, 10)) << 20;
  for (const ql::dcl::BenchKind& kind : ql::dcl::kBenchKinds) {
    // Generated once per kind, so the .plain file and all six streams come from the same bytes.
    const std::vector<uint8_t> plain = ql::dcl::MakeBenchData(kind.kind, size);
    if (!WriteFile(ql::platform::JoinPath(directory, std::string(kind.name) + ".plain"), plain)) return 1;
    for (bool coded : {false, true}) {
      for (unsigned bits : {4u, 5u, 6u}) {
        const std::vector<uint8_t> stream = ql::dcl::Implode(plain, ql::dcl::ImplodeOptions{coded, bits, ql::dcl::ImplodeLevel::kBest});
        // The dictionary size in the name is 1 << (bits - 4), so 4, 5 and 6 bits give 1k, 2k and
        // 4k. Coded text with 6 bits becomes text.ascii.4k.imp.
        const std::string name = std::string(kind.name) + (coded ? ".ascii." : ".binary.") +
                                 std::to_string(1u << (bits - 4)) + "k.imp";
        // The first failed write ends the run with exit code 1, and files already written stay in
        // place.
        if (!WriteFile(ql::platform::JoinPath(directory, name), stream)) return 1;
        std::printf("%-24s %10zu -> %10zu bytes\n", name.c_str(), plain.size(), stream.size());
      }
    }
  }
  return 0;
}
