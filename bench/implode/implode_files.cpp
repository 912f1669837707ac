// dcl_implode_files [--fast] [--verify] MODE... -- FILE...: compresses each file in each
// mode and prints one line per stream: file, mode, stream size. MODE is binary|ascii
// followed by .1k|.2k|.4k (binary.4k, ascii.1k, ...). The streams themselves are thrown
// away (only counted), unless --verify, which expands each one again and compares.
// The benchmark script times this program against gzip on the same files.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/implode/driver_args.h"
#include "dcl_implode/dcl_explode.h"
#include "dcl_implode/dcl_implode.h"
#include "platform/platform.h"

namespace {

// Counts the bytes of a stream and stores them only while `keep` is set, so it must be set before
// the first write for `bytes` to hold the whole stream. Write never reports failure.
class CountingSink : public ql::dcl::ByteSink {
 public:
  bool Write(const uint8_t* data, size_t size) override {
    if (keep) bytes.insert(bytes.end(), data, data + size);
    count += size;
    return true;
  }
  bool keep = false;
  std::vector<uint8_t> bytes;
  uint64_t count = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const ql::bench::DriverArgs args = ql::bench::ParseDriverArgs(argc, argv);
  ql::dcl::ImplodeLevel level = ql::dcl::ImplodeLevel::kBest;
  bool verify = false;
  bool flagsKnown = true;
  for (const std::string& flag : args.flags) {
    if (flag == "--fast") {
      level = ql::dcl::ImplodeLevel::kFast;
    } else if (flag == "--verify") {
      verify = true;
    } else {
      flagsKnown = false;
    }
  }
  if (!flagsKnown || args.modes.empty() || args.files.empty()) {
    std::fprintf(stderr, "usage: dcl_implode_files [--fast] [--verify] MODE... -- FILE...\n");
    return 2;
  }
  ql::dcl::Imploder imploder;
  int failures = 0;  // streams that did not expand to their input: each is said, the run goes on
  const int status = ql::bench::CompressEachFile(args, [&](const std::string& file, const std::vector<uint8_t>& data,
                                                           const ql::bench::DriverMode& mode, uint64_t& size) {
    ql::dcl::ImplodeOptions options;
    options.codedLiterals = mode.codedLiterals;
    options.dictionaryBits = mode.dictionaryBytes == 1024 ? 4 : mode.dictionaryBytes == 2048 ? 5 : 6;
    options.level = level;
    ql::dcl::MemorySource source(data.data(), data.size());
    CountingSink sink;
    sink.keep = verify;
    const ql::dcl::ImplodeResult result = imploder.Run(source, sink, options);
    if (result.status != ql::dcl::ImplodeStatus::kOk) {
      std::fprintf(stderr, "%s %s: %s\n", file.c_str(), mode.name.c_str(), ql::dcl::ImplodeStatusMessage(result.status));
      return false;
    }
    if (verify) {
      std::vector<uint8_t> back;
      ql::dcl::MemorySource streamSource(sink.bytes.data(), sink.bytes.size());
      ql::dcl::VectorSink backSink(back);
      const ql::dcl::ExplodeResult expanded = ql::dcl::Explode(streamSource, backSink);
      if (expanded.status != ql::dcl::ExplodeStatus::kOk || back != data) {
        std::fprintf(stderr, "%s %s: does not expand to the input\n", file.c_str(), mode.name.c_str());
        ++failures;
      }
    }
    size = sink.count;
    return true;
  });
  return status != 0 ? status : failures == 0 ? 0 : 1;
}
