// Fuzz target for the DCL Implode compressor: any input, compressed in every literal mode,
// dictionary size and level, must expand with our decoder to exactly itself. The first
// byte picks the size of the pieces the rest is handed to the compressor in.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dcl_implode/dcl_explode.h"
#include "dcl_implode/dcl_implode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t pieceSize = data[0] < 128 ? (data[0] % 17) + 1 : size_t{data[0]} * 64;
  const uint8_t* input = data + 1;
  const size_t inputSize = size - 1;
  static ql::dcl::Imploder imploder;  // kept across inputs, as a long-running caller keeps it
  ql::dcl::Exploder exploder;
  for (ql::dcl::ImplodeLevel level : {ql::dcl::ImplodeLevel::kBest, ql::dcl::ImplodeLevel::kFast}) {
    for (bool coded : {false, true}) {
      for (unsigned bits : {4u, 5u, 6u}) {
        ql::dcl::ImplodeOptions options;
        options.codedLiterals = coded;
        options.dictionaryBits = bits;
        options.level = level;
        ql::dcl::MemorySource source(input, inputSize, pieceSize);
        std::vector<uint8_t> stream;
        ql::dcl::VectorSink sink(stream);
        const ql::dcl::ImplodeResult packed = imploder.Run(source, sink, options);
        if (packed.status != ql::dcl::ImplodeStatus::kOk || packed.read != inputSize) std::abort();

        ql::dcl::MemorySource streamSource(stream.data(), stream.size());
        std::vector<uint8_t> back;
        ql::dcl::VectorSink backSink(back);
        const ql::dcl::ExplodeResult expanded = exploder.Run(streamSource, backSink, inputSize);
        if (expanded.status != ql::dcl::ExplodeStatus::kOk || back.size() != inputSize ||
            !std::equal(back.begin(), back.end(), input)) {
          std::abort();
        }
      }
    }
  }
  return 0;
}
