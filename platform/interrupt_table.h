// The table the interrupt handlers read (see interrupt.h), shared by the POSIX and the
// Win32 half. It is a list of slots that only grows: a released slot is reused by a later
// registration, never freed, so the handler can walk the list at any moment without a lock.
// Every field the handler reads is an atomic that is lock-free on every target.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/interrupt.h"

namespace ql::platform {

enum class CleanupKind : int { kFree, kClaimed, kFile, kDirectory, kChild };

struct InterruptCleanup::Slot {
  // kFile, kDirectory or kChild while registered; kClaimed while being filled or emptied,
  // when the handler leaves it alone.
  std::atomic<CleanupKind> kind{CleanupKind::kClaimed};
  std::atomic<char*> path{nullptr};     // absolute, for kFile and kDirectory
  std::atomic<intptr_t> process{0};     // for kChild
  std::atomic<bool> handled{false};     // the handler's own mark: this child has ended
  Slot* next = nullptr;                 // set before the slot is published, then fixed
};

namespace detail {

// The newest slot first.
extern std::atomic<InterruptCleanup::Slot*> gCleanupSlots;
// Set by the handler before it reads the table: a registration released after this may
// still be in the handler's hands, so its path is then left allocated.
extern std::atomic<bool> gInterrupted;
// How many InterruptsHeld live, on all threads; the handler waits while there are any.
extern std::atomic<int> gHolders;
// How many times the handler looks, a millisecond apart, whether the holders are done.
constexpr int kHolderPolls = 1000;

#ifndef _WIN32
// In a child forked inside an InterruptsHeld: puts back the signal mask from before it, so
// the program the child runs starts with the interrupt signals as they were.
void RestoreSignalMaskInChild();
#endif

// Returns the registered path of `slot` when it is of `kind`, else nullptr.
inline const char* RegisteredPath(const InterruptCleanup::Slot& slot, CleanupKind kind) {
  return slot.kind.load() == kind ? slot.path.load() : nullptr;
}

// Removes the registered directories, each emptied first by `removeOne`, which gives true
// when its directory is gone. In rounds, so that a directory registered inside another
// goes before the outer one. Safe in a signal handler when `removeOne` is.
void RemoveRegisteredDirectories(bool (*removeOne)(const char* path));

}  // namespace detail
}  // namespace ql::platform
