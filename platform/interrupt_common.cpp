// The registration half of interrupt cleanup, the same on every system.
#include <cstring>
#include <string>

#include "platform/interrupt.h"
#include "platform/interrupt_table.h"
#include "platform/platform.h"

namespace ql::platform {
namespace detail {

std::atomic<InterruptCleanup::Slot*> gCleanupSlots{nullptr};
std::atomic<bool> gInterrupted{false};
std::atomic<int> gHolders{0};

}  // namespace detail

namespace {

static_assert(std::atomic<CleanupKind>::is_always_lock_free && std::atomic<char*>::is_always_lock_free &&
                  std::atomic<intptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "the interrupt handler may only read lock-free atomics");

char* CopyOf(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Fills a free slot (or a new one) and publishes it under `kind`. Every field is stored
// before the kind, so a handler that sees the kind sees the fields.
InterruptCleanup::Slot* Claim(CleanupKind kind, char* path, intptr_t process) {
  InterruptCleanup::Slot* slot = nullptr;
  for (InterruptCleanup::Slot* s = detail::gCleanupSlots.load(); s != nullptr && slot == nullptr; s = s->next) {
    CleanupKind expected = CleanupKind::kFree;
    if (s->kind.compare_exchange_strong(expected, CleanupKind::kClaimed)) slot = s;
  }
  const bool fresh = slot == nullptr;
  if (fresh) slot = new InterruptCleanup::Slot;
  slot->path.store(path);
  slot->process.store(process);
  slot->handled.store(false);
  slot->kind.store(kind);
  if (fresh) {
    slot->next = detail::gCleanupSlots.load();
    while (!detail::gCleanupSlots.compare_exchange_weak(slot->next, slot)) {
    }
  }
  return slot;
}

char* AbsoluteCopy(const std::string& path) {
  std::string absolute;
  return CopyOf(AbsolutePath(path, absolute) ? absolute : path);
}

}  // namespace

InterruptCleanup& InterruptCleanup::operator=(InterruptCleanup&& other) noexcept {
  if (this != &other) {
    Release();
    slot_ = other.slot_;
    other.slot_ = nullptr;
  }
  return *this;
}

InterruptCleanup InterruptCleanup::RemoveFile(const std::string& exactPath) {
  return InterruptCleanup(Claim(CleanupKind::kFile, AbsoluteCopy(exactPath), 0));
}

InterruptCleanup InterruptCleanup::RemoveDirectory(const std::string& exactPath) {
  return InterruptCleanup(Claim(CleanupKind::kDirectory, AbsoluteCopy(exactPath), 0));
}

InterruptCleanup InterruptCleanup::StopChild(NativeProcess process) {
  return InterruptCleanup(Claim(CleanupKind::kChild, nullptr, process));
}

void InterruptCleanup::Release() {
  Slot* slot = slot_;
  if (slot == nullptr) return;
  slot_ = nullptr;
  slot->kind.store(CleanupKind::kClaimed);
  char* path = slot->path.exchange(nullptr);
  // The handler sets gInterrupted before it reads any slot, and these accesses are all
  // sequentially consistent: if it still saw our path, we see the flag, and then leave the
  // path (and the slot) to it; the program is ending anyway.
  if (detail::gInterrupted.load()) return;
  delete[] path;
  slot->kind.store(CleanupKind::kFree);
}

void detail::RemoveRegisteredDirectories(bool (*removeOne)(const char* path)) {
  for (bool removed = true; removed;) {
    removed = false;
    for (InterruptCleanup::Slot* s = gCleanupSlots.load(); s != nullptr; s = s->next) {
      const char* path = RegisteredPath(*s, CleanupKind::kDirectory);
      if (path == nullptr || s->handled.load()) continue;
      if (removeOne(path)) {
        s->handled.store(true);
        removed = true;
      }
    }
  }
}

}  // namespace ql::platform
