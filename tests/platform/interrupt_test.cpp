// The interrupt handler with real signals, in forked copies of this test program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/interrupt.h"
#include "platform/platform.h"
#include "tests/support/child_status.h"
#include "tests/support/test_support.h"

namespace ql::test {
namespace {

// `access` follows symbolic links, so a dangling link would count as absent.
bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// ---------------------------------------------------------------------------------------
// The handler itself

TEST(InterruptHandler, RemovesWhatIsRegisteredAndNothingElse) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ScratchDir dir;
    WriteFileText(dir / "temporary", "x");
    WriteFileText(dir / "released", "x");
    WriteFileText(dir / "kept", "x");
    // The tree holds a nested directory, an empty one, files and a link out of it, so removal has
    // to recurse without following the link to "kept".
    ASSERT_EQ(::mkdir((dir / "private").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir / "private/inner").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir / "private/empty").c_str(), 0700), 0);
    WriteFileText(dir / "private/inner/file", "x");
    WriteFileText(dir / "private/file", "x");
    ASSERT_EQ(::symlink((dir / "kept").c_str(), (dir / "private/link").c_str()), 0);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      platform::InstallInterruptHandlers();
      // Forked after the handlers are installed, the sleeper inherits them; it never ends by
      // itself, so something has to stop it.
      const pid_t sleeper = ::fork();
      if (sleeper == 0) {
        for (;;) ::pause();
      }
      // The registrations are held in named variables so that they are still alive when the signal
      // arrives.
      const auto child = platform::InterruptCleanup::StopChild(sleeper);
      const auto file = platform::InterruptCleanup::RemoveFile(dir / "temporary");
      auto released = platform::InterruptCleanup::RemoveFile(dir / "released");
      released.Release();
      // The inner directory is registered first, and the outer one still goes.
      const auto inner = platform::InterruptCleanup::RemoveDirectory(dir / "private/inner");
      const auto outer = platform::InterruptCleanup::RemoveDirectory(dir / "private");
      // Tell the parent which process the sleeper is, then be interrupted.
      WriteFileText(dir / "sleeper", std::to_string(sleeper));
      ::kill(::getpid(), signal);
      ::_exit(99);  // not reached
    }
    // For SIGTERM (15) this expects 143; had the signal not ended the child, 99 would come back.
    EXPECT_EQ(WaitFor(pid), 128 + signal);
    EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"kept", "released", "sleeper"})) << signal;
    const Bytes sleeper = ReadFileBytes(dir / "sleeper");
    const pid_t sleeperPid = std::atoi(std::string(sleeper.begin(), sleeper.end()).c_str());
    // `atoi` gives 0 for text without a number, and `kill` with pid 0 would signal this test's
    // whole process group.
    ASSERT_GT(sleeperPid, 0);
    // Signal 0 delivers nothing and only asks whether the process exists; a zombie not yet reaped
    // would still count.
    if (::kill(sleeperPid, 0) == 0) {
      ADD_FAILURE() << "the registered child still runs";
      ::kill(sleeperPid, SIGKILL);
    }
  }
}

TEST(InterruptHandler, ASignalIgnoredAtStartStaysIgnored) {
  ScratchDir dir;
  WriteFileText(dir / "temporary", "x");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGHUP, SIG_IGN);  // as nohup leaves it
    // Installing comes after SIG_IGN is set, since the ignored state has to be there for it to
    // find.
    platform::InstallInterruptHandlers();
    const auto file = platform::InterruptCleanup::RemoveFile(dir / "temporary");
    ::kill(::getpid(), SIGHUP);
    ::_exit(7);
  }
  // Status 7 is reached only if execution continues past the SIGHUP; `_exit` runs no destructors,
  // so neither `file` nor the child's copy of `dir` cleans up before the check below.
  EXPECT_EQ(WaitFor(pid), 7);
  EXPECT_TRUE(Exists(dir / "temporary"));
}

}  // namespace
}  // namespace ql::test
