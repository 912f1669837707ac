// ql_import: edited TGA images back into layer maps and masks. See import_tool.h.
#include <string>
#include <vector>

#include "QL_import/import_tool.h"
#include "platform/interrupt.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  ql::platform::PrepareConsole();
  ql::platform::InstallInterruptHandlers();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return ql::RunImport(arguments);
}
