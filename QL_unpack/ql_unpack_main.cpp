// ql_unpack: turns a .pak archive into a directory of its files. See unpacker.h.
#include <string>

#include "QL_unpack/program_images.h"
#include "QL_unpack/unpacker.h"
#include "platform/interrupt.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  ql::platform::PrepareConsole();
  ql::platform::InstallInterruptHandlers();
  ql::unpack::PrintBanner();
  if (argc < 2) {
    ql::unpack::PrintUsage();
    return ql::unpack::kExitIncomplete;
  }
  // Further arguments are ignored.
  return ql::unpack::UnpackArchive(argv[1], ql::unpack::PakExtractorImage(), ql::unpack::ZipExtractorImage());
}
