// ql_data, the data ripper: landscapes, layer maps and masks into TGA images.
// Usage: ql_data <file.lnd> | <pattern>   (see ripper.cpp)
#include <string>
#include <vector>

#include "QL_data/ripper.h"
#include "platform/interrupt.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  ql::platform::PrepareConsole();
  ql::platform::InstallInterruptHandlers();
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return ql::RunRipper(arguments);
}
