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
  const std::vector<std::string>& modes = args.modes;
  const std::vector<std::string>& files = args.files;
  if (!flagsKnown || modes.empty() || files.empty()) {
    std::fprintf(stderr, "usage: dcl_implode_files [--fast] [--verify] MODE... -- FILE...\n");
    return 2;
  }
  ql::dcl::Imploder imploder;
  int failures = 0;
  for (const std::string& file : files) {
    std::vector<uint8_t> data;
    const ql::platform::OsStatus status = ql::platform::LoadWholeFile(file, data);
    if (!status) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), status.message.c_str());
      return 1;
    }
    for (const std::string& mode : modes) {
      ql::bench::DriverMode parsed;
      if (!ql::bench::ParseDriverMode(mode, parsed)) {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
      }
      ql::dcl::ImplodeOptions options;
      options.codedLiterals = parsed.codedLiterals;
      options.dictionaryBits = parsed.dictionaryBytes == 1024 ? 4 : parsed.dictionaryBytes == 2048 ? 5 : 6;
      options.level = level;
      ql::dcl::MemorySource source(data.data(), data.size());
      CountingSink sink;
      sink.keep = verify;
      const ql::dcl::ImplodeResult result = imploder.Run(source, sink, options);
      if (result.status != ql::dcl::ImplodeStatus::kOk) {
        std::fprintf(stderr, "%s %s: %s\n", file.c_str(), mode.c_str(), ql::dcl::ImplodeStatusMessage(result.status));
        return 1;
      }
      if (verify) {
        std::vector<uint8_t> back;
        ql::dcl::MemorySource streamSource(sink.bytes.data(), sink.bytes.size());
        ql::dcl::VectorSink backSink(back);
        const ql::dcl::ExplodeResult expanded = ql::dcl::Explode(streamSource, backSink);
        if (expanded.status != ql::dcl::ExplodeStatus::kOk || back != data) {
          std::fprintf(stderr, "%s %s: does not expand to the input\n", file.c_str(), mode.c_str());
          ++failures;
        }
      }
      std::printf("%s %s %llu\n", file.c_str(), mode.c_str(), static_cast<unsigned long long>(sink.count));
    }
  }
  return failures == 0 ? 0 : 1;
}
