// ql_pack: packs the files of one directory into a .pak archive. See ql_pack.h.
#include <string>
#include <vector>

#include "pak_builder/ql_pack.h"
#include "platform/interrupt.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  ql::platform::PrepareConsole();
  ql::platform::InstallInterruptHandlers();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return ql::pak::RunQlPack(arguments);
}
