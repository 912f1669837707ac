// xtrak: lists or extracts the entries of a .pak archive. See xtrak.h.
#include <string>
#include <vector>

#include "pak_extractor/xtrak.h"
#include "platform/interrupt.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  ql::platform::PrepareConsole();
  ql::platform::InstallInterruptHandlers();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return ql::pak::RunXtrak(arguments);
}
