// The Win32 interrupt handler. The system runs a console control handler on a thread of
// its own while the program's threads go on, so it may use any call; it ends the process
// with TerminateProcess, which stops the other threads where they are.
#ifdef _WIN32

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/interrupt.h"
#include "platform/interrupt_table.h"

namespace ql::platform {
namespace {

using Slot = InterruptCleanup::Slot;

// How long the children get to end on their own: they share our console, so the same
// event reached them, and they remove their own temporary files before they end.
constexpr DWORD kChildGraceMilliseconds = 2000;

HANDLE PendingChild(const Slot& slot) {
  if (slot.kind.load() != CleanupKind::kChild || slot.handled.load()) return nullptr;
  return reinterpret_cast<HANDLE>(slot.process.load());
}

void StopChildren() {
  const ULONGLONG deadline = ::GetTickCount64() + kChildGraceMilliseconds;
  for (Slot* s = detail::gCleanupSlots.load(); s != nullptr; s = s->next) {
    const HANDLE child = PendingChild(*s);
    if (child == nullptr) continue;
    const ULONGLONG now = ::GetTickCount64();
    if (::WaitForSingleObject(child, now < deadline ? static_cast<DWORD>(deadline - now) : 0) != WAIT_OBJECT_0) {
      ::TerminateProcess(child, 1);
      ::WaitForSingleObject(child, kChildGraceMilliseconds);
    }
    s->handled.store(true);
  }
}

void EmptyDirectory(const std::string& directory) {
  WIN32_FIND_DATAA found;
  const HANDLE search = ::FindFirstFileA((directory + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    const std::string path = directory + "\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ::RemoveDirectoryA(path.c_str());  // an empty one, or a junction: never followed
    } else {
      ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);  // a read-only file would stay
      ::DeleteFileA(path.c_str());
    }
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
}

// Empties and removes one directory; true when it is gone.
bool RemoveOneDirectory(const char* path) {
  EmptyDirectory(path);
  return ::RemoveDirectoryA(path) || ::GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES;
}

// 128 + the number of the signal that stands for the event in the C runtime.
int StatusFor(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return 128 + 2;  // SIGINT
    case CTRL_BREAK_EVENT:
      return 128 + 21;  // SIGBREAK
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return 128 + 1;  // as a hangup
    default:
      return 0;
  }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const int status = StatusFor(event);
  if (status == 0) return FALSE;
  if (detail::gInterrupted.exchange(true)) {
    ::Sleep(INFINITE);  // the first event's handler ends the process
  }
  // A thread between creating something and registering it.
  for (int poll = 0; poll < detail::kHolderPolls && detail::gHolders.load() > 0; ++poll) ::Sleep(1);
  StopChildren();
  for (Slot* s = detail::gCleanupSlots.load(); s != nullptr; s = s->next) {
    if (const char* path = detail::RegisteredPath(*s, CleanupKind::kFile)) {
      // Our own handles are open with FILE_SHARE_DELETE: the file goes when they close.
      ::DeleteFileA(path);
    }
  }
  detail::RemoveRegisteredDirectories(RemoveOneDirectory);
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  return TRUE;
}

}  // namespace

// The handler runs on a thread of its own, which waits for the count.
InterruptsHeld::InterruptsHeld() { detail::gHolders.fetch_add(1); }
InterruptsHeld::~InterruptsHeld() { detail::gHolders.fetch_sub(1); }

void InstallInterruptHandlers() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace ql::platform

#endif  // _WIN32
