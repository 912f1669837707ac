// The two requests every tool answers before its own command line, the same way:
//   TOOL --help      the banner and the usage; exit status 0
//   TOOL --version   one line, the tool's name and the project's version ("ql_pack 1.0")
// Any other first argument is the tool's own business, as it always was.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace ql {

enum class ToolRequest { kWork, kHelp, kVersion };

inline ToolRequest RequestOf(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return ToolRequest::kWork;
  if (arguments[0] == "--help") return ToolRequest::kHelp;
  if (arguments[0] == "--version") return ToolRequest::kVersion;
  return ToolRequest::kWork;
}

// QL_VERSION comes from the ql_version target, which every tool links.
inline std::string VersionLine(const char* tool) { return std::string(tool) + " " QL_VERSION "\n"; }

// Whether everything printed so far reached standard output: a report lost on a full disk
// or a closed pipe makes a run fail, as any other lost output would.
inline bool StandardOutputArrived() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

// The exit status after --help or --version.
constexpr int kRequestAnswered = 0;

}  // namespace ql
