// ql_unpack: turns a .pak archive into a directory of its files. See unpacker.h.
//   ql_unpack ARCHIVE            into ARCHIVE.dir
//   ql_unpack -o DIR ARCHIVE     into DIR
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "QL_unpack/program_images.h"
#include "QL_unpack/unpacker.h"
#include "common/tool_info.h"
#include "platform/interrupt.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  ql::platform::PrepareConsole();
  ql::platform::InstallInterruptHandlers();
  const ql::ToolRequest request = ql::RequestOf(std::vector<std::string>(argv + 1, argv + argc));
  if (request == ql::ToolRequest::kVersion) {
    std::fputs(ql::VersionLine("ql_unpack").c_str(), stdout);
    return ql::StandardOutputArrived() ? ql::kRequestAnswered : ql::unpack::kExitIncomplete;
  }
  ql::unpack::PrintBanner();
  std::string output;
  int archive = 1;
  if (request != ql::ToolRequest::kHelp && argc >= 2 && std::strcmp(argv[1], "-o") == 0) {
    if (argc < 4 || argv[2][0] == '\0') {
      ql::unpack::PrintUsage();
      return ql::unpack::kExitIncomplete;
    }
    output = argv[2];
    archive = 3;
  }
  if (request == ql::ToolRequest::kHelp || argc <= archive) {
    ql::unpack::PrintUsage();
    if (!ql::StandardOutputArrived()) return ql::unpack::kExitIncomplete;
    return request == ql::ToolRequest::kHelp ? ql::kRequestAnswered : ql::unpack::kExitIncomplete;
  }
  // Further arguments are ignored.
  const int status = ql::unpack::UnpackArchive(argv[archive], output, ql::unpack::PakExtractorImage(),
                                               ql::unpack::ZipExtractorImage());
  // A report that never reached its reader (a full disk as standard output) is no success.
  if (!ql::StandardOutputArrived()) return ql::unpack::kExitIncomplete;
  return status;
}
