// A child program for the process tests: prints each argument it received framed in
// brackets, one per line, so a test can see exactly how its argument vector arrived.
//   arg_echo --touch NAME   also creates the file NAME in its working directory
//   arg_echo --exit N       also ends with exit status N (otherwise 0)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

int main(int argc, char** argv) {
  ql::platform::PrepareConsole();
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::printf("[%s]\n", argv[i]);
    if (i + 1 < argc && std::strcmp(argv[i], "--touch") == 0) {
      ql::platform::File file;
      if (!ql::platform::File::Create(argv[i + 1], file) || !file.Close()) status = 100;
    }
    if (i + 1 < argc && std::strcmp(argv[i], "--exit") == 0) status = std::atoi(argv[i + 1]);
  }
  return std::fflush(stdout) == 0 ? status : 101;
}
