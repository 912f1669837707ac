// The POSIX interrupt handler. Everything it calls is async-signal-safe: it reads the
// table through lock-free atomics, allocates nothing, and ends with _exit.
#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/interrupt.h"
#include "platform/interrupt_table.h"

namespace ql::platform {
namespace {

using Slot = InterruptCleanup::Slot;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// How long a child gets to end on its own (and remove its own temporary files) before it
// is killed, in steps of kChildPollNanoseconds.
constexpr int kChildPolls = 200;
constexpr long kChildPollNanoseconds = 10 * 1000 * 1000;
// Rounds of listing a directory while emptying it: removing entries during a listing may
// hide others, so it is listed again until a round removes nothing; the bound keeps a
// directory that something keeps refilling from holding the program.
constexpr int kDirectoryRounds = 16;

pid_t gOwner = 0;  // the process that installed the handler; a forked child is not it

// This thread's InterruptsHeld, and its signal mask from before the outermost one.
thread_local int tHeldDepth = 0;
thread_local sigset_t tMaskBeforeHeld;

sigset_t InterruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : kSignals) sigaddset(&signals, signal);
  return signals;
}

void WaitForHolders() {
  for (int poll = 0; poll < detail::kHolderPolls && detail::gHolders.load() > 0; ++poll) {
    const timespec pause = {0, 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

// The registered child of `slot` that the handler has not seen end yet; 0 for none (a pid
// of 0 or less would signal whole process groups, ours among them).
pid_t PendingChild(const Slot& slot) {
  if (slot.kind.load() != CleanupKind::kChild || slot.handled.load()) return 0;
  const intptr_t pid = slot.process.load();
  return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

bool WaitedFor(pid_t pid, int options) {
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(pid, &status, options);
  } while (result < 0 && errno == EINTR);
  return result != 0;  // ended now, or no longer ours to wait for (reaped elsewhere)
}

void StopChildren() {
  bool any = false;
  for (Slot* s = detail::gCleanupSlots.load(); s != nullptr; s = s->next) {
    if (const pid_t pid = PendingChild(*s)) {
      ::kill(pid, SIGTERM);
      any = true;
    }
  }
  for (int poll = 0; any && poll < kChildPolls; ++poll) {
    any = false;
    for (Slot* s = detail::gCleanupSlots.load(); s != nullptr; s = s->next) {
      const pid_t pid = PendingChild(*s);
      if (pid == 0) continue;
      if (WaitedFor(pid, WNOHANG)) {
        s->handled.store(true);
      } else {
        any = true;
      }
    }
    if (any) {
      const timespec pause = {0, kChildPollNanoseconds};
      ::nanosleep(&pause, nullptr);
    }
  }
  for (Slot* s = detail::gCleanupSlots.load(); s != nullptr; s = s->next) {
    if (const pid_t pid = PendingChild(*s)) {
      ::kill(pid, SIGKILL);
      WaitedFor(pid, 0);
    }
  }
}

void EmptyDirectory(const char* path) {
#ifdef __linux__
  // getdents64 straight from the kernel: readdir may allocate. The record layout is the
  // kernel's: 8-byte inode, 8-byte offset, 2-byte record length, 1-byte type, the name.
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) static char records[8192];
  constexpr size_t kLengthAt = 16, kNameAt = 19;
  for (int round = 0; round < kDirectoryRounds; ++round) {
    bool removed = false;
    if (::lseek(fd, 0, SEEK_SET) != 0) break;
    for (;;) {
      const long got = ::syscall(SYS_getdents64, fd, records, sizeof records);
      if (got <= 0) break;
      for (long at = 0; at + static_cast<long>(kNameAt) < got;) {
        unsigned short length = 0;
        std::memcpy(&length, records + at + kLengthAt, sizeof length);
        if (length == 0) break;
        const char* name = records + at + kNameAt;
        const bool dots = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
        if (!dots && (::unlinkat(fd, name, 0) == 0 || ::unlinkat(fd, name, AT_REMOVEDIR) == 0)) removed = true;
        at += length;
      }
    }
    if (!removed) break;
  }
  ::close(fd);
#else
  (void)path;  // elsewhere only an already empty directory can go
#endif
}

// Empties and removes one directory; true when it is gone.
bool RemoveOneDirectory(const char* path) {
  EmptyDirectory(path);
  return ::rmdir(path) == 0 || errno == ENOENT || errno == ENOTDIR;
}

extern "C" void OnInterrupt(int signal) {
  // Between fork and exec a child still has this handler: it leaves the parent's files alone.
  if (::getpid() != gOwner) ::_exit(128 + signal);
  // A second signal, taken by another thread, waits for the first handler's _exit.
  if (detail::gInterrupted.exchange(true)) {
    for (;;) ::pause();
  }
  WaitForHolders();  // another thread between creating something and registering it
  StopChildren();
  for (Slot* s = detail::gCleanupSlots.load(); s != nullptr; s = s->next) {
    if (const char* path = detail::RegisteredPath(*s, CleanupKind::kFile)) ::unlink(path);
  }
  detail::RemoveRegisteredDirectories(RemoveOneDirectory);
  ::_exit(128 + signal);
}

}  // namespace

void InstallInterruptHandlers() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  gOwner = ::getpid();
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  action.sa_mask = InterruptSignals();  // one handler at a time per thread
  for (int signal : kSignals) {
    struct sigaction previous;
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

InterruptsHeld::InterruptsHeld() {
  // Blocked here, so the handler cannot run on this thread; counted, so that a handler on
  // another thread waits.
  if (tHeldDepth++ == 0) {
    const sigset_t signals = InterruptSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, &tMaskBeforeHeld);
  }
  detail::gHolders.fetch_add(1);
}

InterruptsHeld::~InterruptsHeld() {
  detail::gHolders.fetch_sub(1);
  if (--tHeldDepth == 0) ::pthread_sigmask(SIG_SETMASK, &tMaskBeforeHeld, nullptr);
}

namespace detail {

void RestoreSignalMaskInChild() {
  if (tHeldDepth > 0) ::pthread_sigmask(SIG_SETMASK, &tMaskBeforeHeld, nullptr);
}

}  // namespace detail
}  // namespace ql::platform

#endif  // !_WIN32
