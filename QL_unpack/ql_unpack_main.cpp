// ql_unpack: turns a .pak archive into a directory of its files. See unpacker.h.
//   ql_unpack ARCHIVE            into ARCHIVE.dir
//   ql_unpack -o DIR ARCHIVE     into DIR
#include <cstring>
#include <string>

#include "QL_unpack/program_images.h"
#include "QL_unpack/unpacker.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  ql::platform::PrepareConsole();
  ql::unpack::PrintBanner();
  std::string output;
  int archive = 1;
  if (argc >= 2 && std::strcmp(argv[1], "-o") == 0) {
    if (argc < 4 || argv[2][0] == '\0') {
      ql::unpack::PrintUsage();
      return ql::unpack::kExitIncomplete;
    }
    output = argv[2];
    archive = 3;
  }
  if (argc <= archive) {
    ql::unpack::PrintUsage();
    return ql::unpack::kExitIncomplete;
  }
  // Further arguments are ignored.
  return ql::unpack::UnpackArchive(argv[archive], output, ql::unpack::PakExtractorImage(),
                                   ql::unpack::ZipExtractorImage());
}
