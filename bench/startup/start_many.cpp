// Starts one program N times, one after the other, its output sent to /dev/null, and waits
// for each: the cost of a process start, with nothing of a shell between the runs.
// Usage: start_many N PROGRAM [ARGUMENT...]
// Exit status 0 once every run was started, whatever the runs' own statuses (a tool
// started without arguments prints its usage and fails, which is the run wanted here).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: start_many N PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const unsigned long runs = std::strtoul(argv[1], nullptr, 10);
  const std::string program = argv[2];
  const std::vector<std::string> arguments(argv + 3, argv + argc);
  for (unsigned long i = 0; i < runs; ++i) {
    int exitCode = 0;
    const ql::platform::OsStatus status = ql::platform::RunProgram(program, arguments, "", exitCode, "/dev/null");
    if (!status) {
      std::fprintf(stderr, "%s: %s\n", program.c_str(), status.message.c_str());
      return 1;
    }
  }
  return 0;
}
