// Benchmark data: three kinds, each the same on every run.
//
//   kText        words drawn with a skewed frequency, capitals, punctuation, CR LF lines
//   kBinary      16-byte records of counters, small deltas, flags and noisy words, with
//                stretches of pure noise, as game data files hold
//   kRepetitive  a few blocks repeated with rare changes, and long runs of one byte
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ql::dcl {

enum class BenchData { kText, kBinary, kRepetitive };

struct BenchKind {
  const char* name;  // as used in file and benchmark names
  BenchData kind;
};

inline constexpr BenchKind kBenchKinds[] = {
    {"text", BenchData::kText}, {"binary", BenchData::kBinary}, {"repetitive", BenchData::kRepetitive}};

std::vector<uint8_t> MakeBenchData(BenchData kind, size_t size);

}  // namespace ql::dcl
