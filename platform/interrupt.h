// What an interrupted run cleans up before it ends.
//
// A run stopped by Ctrl-C, SIGTERM or SIGHUP (on Windows: Ctrl-C, Ctrl-Break, closing the
// console, logging off, shutting down) must not leave its temporary files, its private
// directories or its child programs behind. Whatever may need that is registered here for
// as long as it exists; when the interrupt comes, the handler
//   1. stops every registered child (asks it to end, so it can clean up after itself, waits
//      up to two seconds, then kills it) and waits for it,
//   2. removes every registered file,
//   3. empties and removes every registered directory (in rounds, so that a directory
//      registered inside another is gone before the outer one is removed),
// and ends the program with 128 + the signal's number (130 for SIGINT, 143 for SIGTERM,
// 129 for SIGHUP). On Windows the statuses are those of the matching signals: 130 for
// Ctrl-C, 149 for Ctrl-Break (the C runtime's SIGBREAK is 21), 129 for a closed console,
// a log-off or a shutdown.
//
// On POSIX the handler is async-signal-safe: every path is copied when it is registered, and
// the handler itself only calls kill, waitpid, nanosleep, unlink, rmdir, open, getdents and
// _exit. A signal that was ignored when the program started (nohup) stays ignored.
// Registering and releasing are cheap (no system call beyond making a relative path
// absolute) and safe from any thread.
//
// Example:
//   int main() {
//     platform::InstallInterruptHandlers();
//     ...
//     auto cleanup = platform::InterruptCleanup::RemoveDirectory(privateDirectory);
//     ...                                   // interrupted here: the directory goes
//   }                                       // released here: it stays if it still exists
#pragma once

#include <cstdint>
#include <string>

namespace ql::platform {

// Installs the handlers; call it once, early in main. Later calls do nothing.
void InstallInterruptHandlers();

// A child program as the system names it: the process id on POSIX, the process HANDLE on
// Windows (which must stay open while it is registered).
using NativeProcess = intptr_t;

// One thing the handler undoes, registered for as long as this object lives (or until
// Release). Move-only. Without InstallInterruptHandlers registrations are kept but nothing
// acts on them.
class InterruptCleanup {
 public:
  InterruptCleanup() = default;  // registers nothing
  ~InterruptCleanup() { Release(); }
  InterruptCleanup(InterruptCleanup&& other) noexcept : slot_(other.slot_) { other.slot_ = nullptr; }
  InterruptCleanup& operator=(InterruptCleanup&& other) noexcept;
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

  // The file at `exactPath` (taken byte for byte, relative to the current directory of
  // now) is removed.
  static InterruptCleanup RemoveFile(const std::string& exactPath);
  // The files and empty subdirectories inside `exactPath` are removed, then the directory
  // itself: for a private directory that only this run fills. Symbolic links inside it are
  // removed as links, never followed.
  static InterruptCleanup RemoveDirectory(const std::string& exactPath);
  // The child is stopped and waited for before any file or directory is removed.
  static InterruptCleanup StopChild(NativeProcess process);

  // Ends the registration; the handler no longer touches the thing.
  void Release();
  bool IsRegistered() const { return slot_ != nullptr; }

  struct Slot;  // one entry of the handler's table

 private:
  explicit InterruptCleanup(Slot* slot) : slot_(slot) {}
  Slot* slot_ = nullptr;
};

// Holds interrupts back while it lives, for the few steps that create something and
// register it: an interrupt between the two would leave the thing behind. An interrupt that
// comes meanwhile is handled once the last holder ends (the handler waits up to a second
// for holders on other threads). Keep the held steps short. May be nested.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};

}  // namespace ql::platform
