// The Win32 half of the platform layer: the same interface from the ANSI ("A") calls of
// kernel32. Names are narrow 8-bit text in the system's code page, as the tools have
// always used them; the file system ignores letter case by itself, so no name needs
// resolving here.
#ifdef _WIN32

#include <windows.h>
#include <sddl.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace ql::platform {
namespace {

// Every file is opened so that others may read, write, rename and delete it meanwhile, as
// POSIX allows: an output's temporary name can then be renamed over a file that another
// handle still reads.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ReadFile and WriteFile take 32-bit counts; larger requests go in pieces of this size.
constexpr size_t kMaxTransfer = size_t{1} << 30;

// The system's own text for an error code, without the trailing period and line break.
OsStatus ErrorStatus(DWORD code) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text ? std::string(text, length) : "error " + std::to_string(code);
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.')) {
    message.pop_back();
  }
  return OsStatus::Fail(message);
}

OsStatus LastError() { return ErrorStatus(::GetLastError()); }

HANDLE AsHandle(void* handle) { return static_cast<HANDLE>(handle); }

// FILETIME counts 100 ns ticks since 1601-01-01 UTC; 11,644,473,600 s lie between that
// and 1970-01-01.
int64_t UnixSeconds(const FILETIME& time) {
  const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000u) - int64_t{11644473600};
}

bool IsDirectoryPath(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

OsStatus OpenHandle(const std::string& path, DWORD access, DWORD disposition, void*& handle) {
  const HANDLE h = ::CreateFileA(path.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // Opening a directory as a file is refused as "access denied"; say what it really is.
    if (code == ERROR_ACCESS_DENIED && IsDirectoryPath(path)) return OsStatus::Fail("is a directory");
    return ErrorStatus(code);
  }
  handle = h;
  return OsStatus::Ok();
}

OsStatus CurrentPosition(HANDLE handle, LARGE_INTEGER& position) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  if (!::SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) return LastError();
  return OsStatus::Ok();
}

bool IsAbsolute(const std::string& path) {
  if (!path.empty() && (path[0] == '\\' || path[0] == '/')) return true;
  return path.size() >= 2 && path[1] == ':';
}

// Appends one argument so that the C runtime's command-line parser gives it back whole:
// inside quotes, backslashes are literal except before a quote, where each one must be
// doubled and the quote itself escaped. "a b\" becomes "a b\\" and x"y becomes "x\"y".
void AppendQuotedArgument(std::string& line, const std::string& argument) {
  line += '"';
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      line.append(backslashes * 2 + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    line += c;
    backslashes = 0;
  }
  line.append(backslashes * 2, '\\');
  line += '"';
}

// An inheritable copy of one of our standard handles for a child, or the handle as it is
// when there is none to copy. `owned` tells whether the caller must close it.
HANDLE InheritableStandardHandle(DWORD which, bool& owned) {
  owned = false;
  const HANDLE original = ::GetStdHandle(which);
  if (original == nullptr || original == INVALID_HANDLE_VALUE) return original;
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), original, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return original;
  }
  owned = true;
  return copy;
}

// The handles a child starts with; copies made for it are closed when the set goes.
class ChildStandardHandles {
 public:
  ChildStandardHandles() = default;
  ~ChildStandardHandles() {
    for (size_t i = 0; i < 3; ++i) {
      if (owned_[i]) ::CloseHandle(handles_[i]);
    }
  }
  ChildStandardHandles(const ChildStandardHandles&) = delete;
  ChildStandardHandles& operator=(const ChildStandardHandles&) = delete;

  OsStatus Prepare(const std::string& stdoutPath) {
    handles_[0] = InheritableStandardHandle(STD_INPUT_HANDLE, owned_[0]);
    handles_[2] = InheritableStandardHandle(STD_ERROR_HANDLE, owned_[2]);
    if (stdoutPath.empty()) {
      handles_[1] = InheritableStandardHandle(STD_OUTPUT_HANDLE, owned_[1]);
      return OsStatus::Ok();
    }
    SECURITY_ATTRIBUTES inheritable;
    inheritable.nLength = sizeof inheritable;
    inheritable.lpSecurityDescriptor = nullptr;
    inheritable.bInheritHandle = TRUE;
    const HANDLE file = ::CreateFileA(stdoutPath.c_str(), GENERIC_WRITE, kShareAll, &inheritable, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    handles_[1] = file;
    owned_[1] = true;
    return OsStatus::Ok();
  }

  HANDLE input() const { return handles_[0]; }
  HANDLE output() const { return handles_[1]; }
  HANDLE error() const { return handles_[2]; }

 private:
  HANDLE handles_[3] = {nullptr, nullptr, nullptr};
  bool owned_[3] = {false, false, false};
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Names

std::string ResolvePath(const std::string& path) { return path; }

std::string NameKey(const std::string& name) {
  std::string key = name;
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/') c = '\\';
  }
  return key;
}

PathInfo Stat(const std::string& path, PathForm) {
  PathInfo info;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return info;
  info.exists = true;
  info.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.size = info.isDirectory ? 0 : (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return info;
}

OsStatus IdentityOf(const std::string& path, FileIdentity& identity, PathForm) {
  // No access rights are needed to ask who a file is; backup semantics let directories open.
  const HANDLE handle = ::CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION information;
  const BOOL ok = ::GetFileInformationByHandle(handle, &information);
  const OsStatus status = ok ? OsStatus::Ok() : LastError();
  ::CloseHandle(handle);
  if (!status) return status;
  identity.device = information.dwVolumeSerialNumber;
  identity.index = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return status;
}

OsStatus MakeDirectory(const std::string& path, bool& alreadyExisted) {
  alreadyExisted = false;
  if (::CreateDirectoryA(path.c_str(), nullptr)) return OsStatus::Ok();
  const DWORD code = ::GetLastError();
  if (code == ERROR_ALREADY_EXISTS) {
    if (IsDirectoryPath(path)) {
      alreadyExisted = true;
      return OsStatus::Ok();
    }
    return OsStatus::Fail("a file of that name exists");
  }
  return ErrorStatus(code);
}

OsStatus ChangeDirectory(const std::string& path) {
  if (!::SetCurrentDirectoryA(path.c_str())) return LastError();
  return OsStatus::Ok();
}

OsStatus CurrentDirectory(std::string& path) {
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = ::GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return LastError();
    if (length < buffer.size()) {
      path.assign(buffer.data(), length);
      return OsStatus::Ok();
    }
    buffer.resize(length);  // `length` is then the size needed, terminator included
  }
}

OsStatus AbsolutePath(const std::string& path, std::string& absolute) {
  // "C:\x" and "\\server\share" stand alone; "x", "\x" (current drive) and "C:x" (that
  // drive's current directory) depend on where the process stands, which the system knows.
  const bool fullyQualified =
      (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
      (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/'));
  if (fullyQualified) {
    absolute = path;
    return OsStatus::Ok();
  }
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return LastError();
    if (length < buffer.size()) {
      absolute.assign(buffer.data(), length);
      return OsStatus::Ok();
    }
    buffer.resize(length);  // `length` is then the size needed, terminator included
  }
}

OsStatus RemoveFile(const std::string& path, PathForm) {
  if (!::DeleteFileA(path.c_str())) return LastError();
  return OsStatus::Ok();
}

OsStatus RemoveEmptyDirectory(const std::string& path) {
  if (!::RemoveDirectoryA(path.c_str())) return LastError();
  return OsStatus::Ok();
}

OsStatus RenameReplace(const std::string& from, const std::string& to, PathForm) {
  if (!::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return LastError();
  return OsStatus::Ok();
}

OsStatus MakePrivateTempDirectory(std::string& path, const std::string& parent) {
  // The user's temporary directory is private to that user already (its access list
  // names only the user, the system and administrators), and a new directory inherits
  // that list. Elsewhere the new directory gets an access list of its own naming only its
  // owner (through the security descriptor below). CreateDirectoryA fails on a name that is
  // taken, so a clash is retried with the next name rather than shared.
  std::string directory = parent;
  if (directory.empty()) {
    std::vector<char> base(MAX_PATH + 1);
    const DWORD length = ::GetTempPathA(static_cast<DWORD>(base.size()), base.data());
    if (length == 0) return LastError();
    if (length >= base.size()) return OsStatus::Fail("temporary directory path too long");
    directory.assign(base.data(), length);
  }
  // Owner only, not inherited from the parent: "D:P" protected DACL, one ACE granting the
  // creator owner all access.
  SECURITY_DESCRIPTOR* descriptor = nullptr;
  SECURITY_ATTRIBUTES* attributes = nullptr;
  SECURITY_ATTRIBUTES ownerOnly{};
  if (!parent.empty()) {
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;OICI;FA;;;OW)", SDDL_REVISION_1, &made, nullptr)) {
      return LastError();
    }
    descriptor = static_cast<SECURITY_DESCRIPTOR*>(made);
    ownerOnly.nLength = sizeof ownerOnly;
    ownerOnly.lpSecurityDescriptor = made;
    attributes = &ownerOnly;
  }
  struct DescriptorRelease {
    SECURITY_DESCRIPTOR* descriptor;
    ~DescriptorRelease() { if (descriptor) ::LocalFree(descriptor); }
  } release{descriptor};
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  const uint64_t seed = static_cast<uint64_t>(counter.QuadPart);
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "ql_%lx_%llx", static_cast<unsigned long>(::GetCurrentProcessId()),
                  static_cast<unsigned long long>(seed + attempt));
    const std::string candidate = JoinPath(directory, name);
    if (::CreateDirectoryA(candidate.c_str(), attributes)) {
      path = candidate;
      return OsStatus::Ok();
    }
    const DWORD code = ::GetLastError();
    if (code != ERROR_ALREADY_EXISTS) return ErrorStatus(code);
  }
  return OsStatus::Fail("no free temporary directory name");
}

OsStatus MakeExecutable(const std::string&) { return OsStatus::Ok(); }

bool PassesThroughLink(const std::string& path) {
  for (size_t split = path.find_first_of("/\\"); split != std::string::npos; split = path.find_first_of("/\\", split + 1)) {
    if (split == 0) continue;
    const DWORD attributes = ::GetFileAttributesA(path.substr(0, split).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
  }
  return false;
}

namespace detail {

// Whether the listed entry `path` is a symbolic link whose target does not exist: the
// search reports the link itself, and only opening it (which follows it) finds nothing.
bool IsDanglingLink(const std::string& path, const WIN32_FIND_DATAA& data) {
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 || data.dwReserved0 != IO_REPARSE_TAG_SYMLINK) {
    return false;
  }
  const HANDLE file = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(file);
    return false;
  }
  const DWORD code = ::GetLastError();
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

OsStatus ListDirectory(const std::string& directory, const std::string& wildcard, std::vector<FindRecord>& entries) {
  std::string pattern = directory;
  if (!pattern.empty() && pattern.back() != '/' && pattern.back() != '\\' && pattern.back() != ':') pattern += '\\';
  const std::string prefix = pattern;  // the directory, ready for a name
  pattern += '*';
  WIN32_FIND_DATAA data;
  const HANDLE search = ::FindFirstFileA(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // A drive's root has no "." or "..": an empty root finds nothing at all.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_NO_MORE_FILES) return OsStatus::Ok();
    return ErrorStatus(code);
  }
  do {
    // The system's own wildcard would also match short 8.3 names; ours sees the real name.
    if (!WildcardMatch(wildcard, data.cFileName)) continue;
    FindRecord record;
    record.name = data.cFileName;
    record.attributes = data.dwFileAttributes;
    if (!record.IsDirectory()) {
      record.size = data.nFileSizeLow;
      record.sizeHigh = data.nFileSizeHigh;
    }
    record.creationTime = UnixSeconds(data.ftCreationTime);
    record.accessTime = UnixSeconds(data.ftLastAccessTime);
    record.writeTime = UnixSeconds(data.ftLastWriteTime);
    record.danglingLink = IsDanglingLink(prefix + data.cFileName, data);
    entries.push_back(std::move(record));
  } while (::FindNextFileA(search, &data));
  const DWORD code = ::GetLastError();
  ::FindClose(search);
  if (code != ERROR_NO_MORE_FILES) return ErrorStatus(code);
  return OsStatus::Ok();
}

// The file system itself ignores letter case, so the "exact" forms are the ordinary ones.
bool ExistsExact(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

OsStatus RenameExact(const std::string& from, const std::string& to) { return RenameReplace(from, to); }

OsStatus IdentityExact(const std::string& path, FileIdentity& identity) { return IdentityOf(path, identity); }

std::string TemporaryNameBeside(const std::string& path, unsigned attempt) {
  // The last component is shortened so that a destination name near the system's limit
  // (255 characters) still has a temporary name that fits.
  constexpr size_t kKeptNameBytes = 200;
  const size_t separator = path.find_last_of("/\\");
  const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
  const size_t kept = std::min(path.size() - nameStart, kKeptNameBytes);
  return path.substr(0, nameStart + kept) + ".part" + std::to_string(::GetCurrentProcessId()) + "_" +
         std::to_string(attempt);
}

}  // namespace detail

// ---------------------------------------------------------------------------------------
// Files

File::~File() {
  if (handle_) ::CloseHandle(AsHandle(handle_));
}

File::File(File&& other) noexcept : handle_(other.handle_), sizeWhenOpened_(other.sizeWhenOpened_) {
  other.handle_ = nullptr;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_) ::CloseHandle(AsHandle(handle_));
    handle_ = other.handle_;
    sizeWhenOpened_ = other.sizeWhenOpened_;
    other.handle_ = nullptr;
  }
  return *this;
}

OsStatus File::OpenRead(const std::string& path, File& out, PathForm) {
  out = File();
  OsStatus status = OpenHandle(path, GENERIC_READ, OPEN_EXISTING, out.handle_);
  // Devices ("CON", "NUL") and pipes open as files too; only a file on a disk is one.
  if (status && ::GetFileType(AsHandle(out.handle_)) != FILE_TYPE_DISK) {
    out = File();
    return OsStatus::Fail("is not a regular file");
  }
  if (status) status = out.Size(out.sizeWhenOpened_);
  if (!status) out = File();
  return status;
}

OsStatus File::Create(const std::string& path, File& out) {
  out = File();
  return OpenHandle(path, GENERIC_WRITE, CREATE_ALWAYS, out.handle_);
}

OsStatus File::CreateNew(const std::string& path, File& out) {
  out = File();
  return OpenHandle(path, GENERIC_WRITE, CREATE_NEW, out.handle_);
}

OsStatus File::CreateNewExact(const std::string& path, File& out) { return CreateNew(path, out); }

// Windows has no files without a directory entry that a name can be given later; OutputFile
// then writes under a temporary name and renames it into place.
OsStatus File::CreateUnnamed(const std::string&, File& out) {
  out = File();
  return OsStatus::Fail("unnamed files are not available on this system");
}

OsStatus File::LinkAs(const std::string&) { return OsStatus::Fail("unnamed files are not available on this system"); }

bool File::IsOpen() const { return handle_ != nullptr; }

OsStatus File::Read(void* buffer, size_t size, size_t& got) {
  got = 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (got < size) {
    const DWORD want = static_cast<DWORD>(std::min(size - got, kMaxTransfer));
    DWORD n = 0;
    if (!::ReadFile(AsHandle(handle_), bytes + got, want, &n, nullptr)) {
      // A pipe whose writer has gone is the end of the data, not a failure.
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;
      return LastError();
    }
    if (n == 0) break;
    got += n;
  }
  return OsStatus::Ok();
}

OsStatus File::ReadAtLeast(uint64_t position, void* buffer, size_t size, size_t least, size_t& got) {
  got = 0;
  // A positioned ReadFile on a synchronous handle moves the file position; put it back
  // afterwards, as the interface promises.
  LARGE_INTEGER saved;
  OsStatus status = CurrentPosition(AsHandle(handle_), saved);
  if (!status) return status;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (got < size) {
    const uint64_t at = position + got;
    if (at < position) break;  // beyond any file
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD want = static_cast<DWORD>(std::min(size - got, kMaxTransfer));
    DWORD n = 0;
    if (!::ReadFile(AsHandle(handle_), bytes + got, want, &n, &where)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      status = LastError();
      break;
    }
    if (n == 0) break;
    got += n;
    if (got >= least) break;
  }
  if (!::SetFilePointerEx(AsHandle(handle_), saved, nullptr, FILE_BEGIN) && status) status = LastError();
  return status;
}

OsStatus File::Write(const void* buffer, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    const DWORD want = static_cast<DWORD>(std::min(size - done, kMaxTransfer));
    DWORD n = 0;
    if (!::WriteFile(AsHandle(handle_), bytes + done, want, &n, nullptr)) return LastError();
    if (n == 0) return OsStatus::Fail("write made no progress");
    done += n;
  }
  return OsStatus::Ok();
}

OsStatus File::Seek(uint64_t position) {
  if (position > static_cast<uint64_t>(std::numeric_limits<LONGLONG>::max())) {
    return OsStatus::Fail("position out of range");
  }
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(position);
  if (!::SetFilePointerEx(AsHandle(handle_), to, nullptr, FILE_BEGIN)) return LastError();
  return OsStatus::Ok();
}

OsStatus File::Size(uint64_t& size) {
  LARGE_INTEGER value;
  if (!::GetFileSizeEx(AsHandle(handle_), &value)) return LastError();
  size = static_cast<uint64_t>(value.QuadPart);
  return OsStatus::Ok();
}

OsStatus File::Identity(FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(AsHandle(handle_), &information)) return LastError();
  identity.device = information.dwVolumeSerialNumber;
  identity.index = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return OsStatus::Ok();
}

OsStatus File::Close() {
  if (!handle_) return OsStatus::Ok();
  const HANDLE handle = AsHandle(handle_);
  handle_ = nullptr;
  if (!::CloseHandle(handle)) return LastError();
  return OsStatus::Ok();
}

OsStatus CopyRange(File& from, uint64_t offset, uint64_t count, File& to, uint64_t& copied, bool* failedWriting) {
  copied = 0;
  return detail::CopyThroughBuffer(from, offset, count, to, copied, failedWriting);
}

// ---------------------------------------------------------------------------------------
// Programs and the console

InMemoryProgram::~InMemoryProgram() = default;

// Windows starts programs only from files; the carried programs are written to one.
OsStatus InMemoryProgram::Load(const std::string&, const void*, size_t) {
  return OsStatus::Fail("programs cannot run from memory on this system");
}

OsStatus RunProgram(const InMemoryProgram&, const std::vector<std::string>&, const std::string&, int& exitCode,
                    const std::string&) {
  exitCode = -1;
  return OsStatus::Fail("programs cannot run from memory on this system");
}

OsStatus RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& workingDirectory, int& exitCode, const std::string& stdoutPath) {
  exitCode = -1;
  // The program is the file named, found from the working directory when the name is
  // relative (as on POSIX, where the child enters the directory before it starts the
  // program): no search along PATH and no ".exe" added.
  const std::string image =
      !workingDirectory.empty() && !IsAbsolute(program) ? JoinPath(workingDirectory, program) : program;
  if (program.find('"') != std::string::npos) return OsStatus::Fail("program name holds a quote");

  // The command line the child's runtime splits into argv. Its first word follows simpler
  // rules (everything up to the closing quote), which a quote-free name satisfies.
  std::string line = "\"" + program + "\"";
  for (const std::string& argument : arguments) {
    line += ' ';
    AppendQuotedArgument(line, argument);
  }
  constexpr size_t kMaxCommandLine = 32767;  // including the terminator
  if (line.size() >= kMaxCommandLine) return OsStatus::Fail("command line too long");
  std::vector<char> writableLine(line.begin(), line.end());
  writableLine.push_back('\0');

  ChildStandardHandles handles;
  OsStatus status = handles.Prepare(stdoutPath);
  if (!status) return status;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = handles.input();
  startup.hStdOutput = handles.output();
  startup.hStdError = handles.error();

  std::fflush(stdout);
  std::fflush(stderr);
  PROCESS_INFORMATION process = {};
  std::optional<InterruptsHeld> held(std::in_place);  // until the child is registered
  if (!::CreateProcessA(image.c_str(), writableLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup, &process)) {
    return LastError();
  }
  ::CloseHandle(process.hThread);
  InterruptCleanup stopChild = InterruptCleanup::StopChild(reinterpret_cast<NativeProcess>(process.hProcess));
  held.reset();
  status = OsStatus::Ok();
  DWORD code = 0;
  if (::WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(process.hProcess, &code)) {
    status = LastError();
  } else {
    exitCode = static_cast<int>(code);
  }
  stopChild.Release();  // before the handle it names is closed
  ::CloseHandle(process.hProcess);
  return status;
}

void PrepareConsole() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

bool ShellExpandsWildcards() { return false; }

}  // namespace ql::platform

#endif  // _WIN32
