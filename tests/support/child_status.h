// Waiting for a child process that a POSIX-only test forked or started itself.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>

namespace ql::test {

// How a process ended: its exit status, or 1000 + the signal that killed it.
inline int Outcome(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status); }

// Waits for `pid` to end and gives its Outcome, or -1 when it cannot be waited for.
inline int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return Outcome(status);
}

}  // namespace ql::test
