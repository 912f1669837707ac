// The command line the two compressor drivers share: [--FLAG...] MODE... -- FILE...
// MODE is binary|ascii followed by .1k|.2k|.4k (binary.4k, ascii.1k, ...): the literal
// mode and the dictionary size of one stream per file.
#pragma once

#include <string>
#include <vector>

namespace ql::bench {

struct DriverMode {
  bool codedLiterals = false;   // ascii: literals coded; binary: literals as plain bytes
  unsigned dictionaryBytes = 0;  // 1024, 2048 or 4096
};

inline bool ParseDriverMode(const std::string& text, DriverMode& mode) {
  const size_t dot = text.find('.');
  if (dot == std::string::npos) return false;
  const std::string literals = text.substr(0, dot);
  const std::string dictionary = text.substr(dot + 1);
  if (literals != "binary" && literals != "ascii") return false;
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

}  // namespace ql::bench
