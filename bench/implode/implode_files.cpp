// dcl_implode_files [--fast] [--verify] MODE... -- FILE...: compresses each file in each
// mode and prints one line per stream: file, mode, stream size. MODE is binary|ascii
// followed by .1k|.2k|.4k (binary.4k, ascii.1k, ...). The streams themselves are thrown
// away (only counted), unless --verify, which expands each one again and compares.
// The benchmark script times this program against gzip on the same files.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// Splits at the first dot: "ascii.4k" sets coded literals and 6 dictionary bits, while
// "ascii.4k.x" is refused because "4k.x" is no known size. On false the options may already be
// partly changed, so they should not be used.
bool ParseMode(const std::string& text, ql::dcl::ImplodeOptions& options) {
  const size_t dot = text.find('.');
  if (dot == std::string::npos) return false;
  const std::string mode = text.substr(0, dot);
  const std::string dictionary = text.substr(dot + 1);
  if (mode != "binary" && mode != "ascii") return false;
  options.codedLiterals = mode == "ascii";
  if (dictionary == "1k") {
    options.dictionaryBits = 4;
  } else if (dictionary == "2k") {
    options.dictionaryBits = 5;
  } else if (dictionary == "4k") {
    options.dictionaryBits = 6;
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ql::dcl::ImplodeLevel level = ql::dcl::ImplodeLevel::kBest;
  bool verify = false;
  std::vector<std::string> modes;
  std::vector<std::string> files;
  // After "--" every argument is a file, even one named "--fast". Before it, any word that is not
  // a known option is taken as a mode, so a mistyped option is only refused later, by ParseMode.
  bool inFiles = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (inFiles) {
      files.push_back(arg);
    } else if (arg == "--") {
      inFiles = true;
    } else if (arg == "--fast") {
      level = ql::dcl::ImplodeLevel::kFast;
    } else if (arg == "--verify") {
      verify = true;
    } else {
      modes.push_back(arg);
    }
  }
  if (modes.empty() || files.empty()) {
    std::fprintf(stderr, "usage: dcl_implode_files [--fast] [--verify] MODE... -- FILE...\n");
    return 2;
  }
  // One compressor serves every run, with the options passed anew each time.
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
      ql::dcl::ImplodeOptions options;
      // Modes are checked only when their turn comes, so lines for earlier modes may already be
      // printed before an unknown one ends the program with 2.
      if (!ParseMode(mode, options)) {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
      }
      options.level = level;
      // The file is loaded once, but each mode needs a new source that starts again at the first
      // byte.
      ql::dcl::MemorySource source(data.data(), data.size());
      CountingSink sink;
      sink.keep = verify;
      const ql::dcl::ImplodeResult result = imploder.Run(source, sink, options);
      // A compression error ends the whole run, unlike a failed verification, which is counted so
      // that the remaining files and modes are still tried.
      if (result.status != ql::dcl::ImplodeStatus::kOk) {
        std::fprintf(stderr, "%s %s: %s\n", file.c_str(), mode.c_str(), ql::dcl::ImplodeStatusMessage(result.status));
        return 1;
      }
      if (verify) {
        std::vector<uint8_t> back;
        ql::dcl::MemorySource streamSource(sink.bytes.data(), sink.bytes.size());
        ql::dcl::VectorSink backSink(back);
        const ql::dcl::ExplodeResult expanded = ql::dcl::Explode(streamSource, backSink);
        // The status alone is not enough: a stream can expand without error and still give
        // different bytes.
        if (expanded.status != ql::dcl::ExplodeStatus::kOk || back != data) {
          std::fprintf(stderr, "%s %s: does not expand to the input\n", file.c_str(), mode.c_str());
          ++failures;
        }
      }
      // The size comes from `count`, because `bytes` stays empty without --verify. The line is
      // printed even when verification has failed, and the exit code then carries the failure.
      std::printf("%s %s %llu\n", file.c_str(), mode.c_str(), static_cast<unsigned long long>(sink.count));
    }
  }
  return failures == 0 ? 0 : 1;
}
