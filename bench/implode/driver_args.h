// The command line the two compressor drivers share, [--FLAG...] MODE... -- FILE..., and
// their loop over files and modes.
// MODE is binary|ascii followed by .1k|.2k|.4k (binary.4k, ascii.1k, ...): the literal
// mode and the dictionary size of one stream per file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace ql::bench {

struct DriverMode {
  std::string name;              // as given: binary.4k, ...
  bool codedLiterals = false;   // ascii: literals coded; binary: literals as plain bytes
  unsigned dictionaryBytes = 0;  // 1024, 2048 or 4096
};

inline bool ParseDriverMode(const std::string& text, DriverMode& mode) {
  const size_t dot = text.find('.');
  if (dot == std::string::npos) return false;
  const std::string literals = text.substr(0, dot);
  const std::string dictionary = text.substr(dot + 1);
  if (literals != "binary" && literals != "ascii") return false;
  mode.name = text;
  mode.codedLiterals = literals == "ascii";
  if (dictionary == "1k") {
    mode.dictionaryBytes = 1024;
  } else if (dictionary == "2k") {
    mode.dictionaryBytes = 2048;
  } else if (dictionary == "4k") {
    mode.dictionaryBytes = 4096;
  } else {
    return false;
  }
  return true;
}

struct DriverArgs {
  std::vector<std::string> flags;  // arguments before "--" that begin with "--"
  std::vector<std::string> modes;
  std::vector<std::string> files;
};

inline DriverArgs ParseDriverArgs(int argc, char** argv) {
  DriverArgs args;
  bool inFiles = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (inFiles) {
      args.files.push_back(arg);
    } else if (arg == "--") {
      inFiles = true;
    } else if (arg.rfind("--", 0) == 0) {
      args.flags.push_back(arg);
    } else {
      args.modes.push_back(arg);
    }
  }
  return args;
}

// Runs `compress(file, data, mode, size)` on every file (read whole) in every mode, in
// that order, and prints one line per stream: file, mode name, the size `compress` set.
// `compress` gives false when it failed (it says why); the run then ends with status 1, as
// it does when a file cannot be read. An unknown mode ends it with 2 before any work.
template <typename Compress>
int CompressEachFile(const DriverArgs& args, Compress compress) {
  std::vector<DriverMode> modes(args.modes.size());
  for (size_t m = 0; m < modes.size(); ++m) {
    if (!ParseDriverMode(args.modes[m], modes[m])) {
      std::fprintf(stderr, "unknown mode %s\n", args.modes[m].c_str());
      return 2;
    }
  }
  for (const std::string& file : args.files) {
    std::vector<uint8_t> data;
    const ql::platform::OsStatus status = ql::platform::LoadWholeFile(file, data);
    if (!status) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), status.message.c_str());
      return 1;
    }
    for (size_t m = 0; m < modes.size(); ++m) {
      uint64_t size = 0;
      if (!compress(file, data, modes[m], size)) return 1;
      std::printf("%s %s %llu\n", file.c_str(), modes[m].name.c_str(), static_cast<unsigned long long>(size));
    }
  }
  return 0;
}

}  // namespace ql::bench
