// In-process decoding throughput (Google Benchmark): the same data kinds, literal modes
// and dictionary sizes as run_bench.py, decoded from memory into a sink that drops the
// bytes, so neither process start nor file I/O is in the figures.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/dcl/bench_data.h"
#include "dcl_implode/dcl_explode.h"
#include "dcl_implode/dcl_implode.h"

namespace {

constexpr size_t kSize = size_t{16} << 20;

void Decode(benchmark::State& state, ql::dcl::BenchData kind, bool coded, unsigned dictionaryBits) {
  const std::vector<uint8_t> plain = ql::dcl::MakeBenchData(kind, kSize);
  const std::vector<uint8_t> stream = ql::dcl::Implode(plain, ql::dcl::ImplodeOptions{coded, dictionaryBits, ql::dcl::ImplodeLevel::kBest});
  ql::dcl::Exploder exploder;
  for (auto _ : state) {
    ql::dcl::MemorySource source(stream.data(), stream.size(), 65536);
    ql::dcl::CountingSink sink;
    const ql::dcl::ExplodeResult result = exploder.Run(source, sink, plain.size());
    if (result.status != ql::dcl::ExplodeStatus::kOk) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(plain.size()));
}

void RegisterAll() {
  for (const ql::dcl::BenchKind& kind : ql::dcl::kBenchKinds) {
    for (bool coded : {false, true}) {
      for (unsigned bits : {4u, 5u, 6u}) {
        const std::string name = std::string("explode/") + kind.name + (coded ? "/ascii/" : "/binary/") +
                                 std::to_string(1u << (bits - 4)) + "k";
        benchmark::RegisterBenchmark(name.c_str(), Decode, kind.kind, coded, bits)->Unit(benchmark::kMillisecond);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
