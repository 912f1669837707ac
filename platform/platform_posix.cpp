// The POSIX half of the platform layer: Windows behaviour built from open/read/write,
// opendir, fork/exec and friends.
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/interrupt_table.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"

#ifdef __linux__
#include <linux/fs.h>
#include <sys/syscall.h>
#endif

namespace ql::platform {
namespace {

// It reads errno as it stands, so call it before anything that may overwrite errno, such as
// another system call or a cleanup step that can fail.
OsStatus Errno() { return OsStatus::Fail(std::strerror(errno)); }

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The lengths are compared first, so the loop never reads past either string. Only A to Z are
// folded; the bytes of a UTF-8 letter such as "É" must match exactly.
bool EqualIgnoringCase(const std::string& a, const char* b) {
  const size_t length = std::strlen(b);
  if (a.size() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// Every backslash is taken as a separator, so a POSIX name that really contains one can be reached
// only through PathForm::kExact.
std::string WithForwardSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// lstat does not follow a final link, so a dangling link counts as existing: its name is taken,
// even though opening it would fail. Any error, not just a missing name, gives false.
bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// The entry of `directory` whose name equals `component` ignoring ASCII case; the first in
// byte order when several do, so the choice is the same on every run.
bool FindCaseVariant(const std::string& directory, const std::string& component, std::string& found) {
  // ResolvePath passes an empty directory for the first component of a relative path, which means
  // the current directory.
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return false;
  bool any = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (EqualIgnoringCase(component, entry->d_name)) {
      // readdir returns entries in no useful order, so the whole directory is scanned and the
      // smallest name kept. For "readme" with both "ReadMe" and "README" present, "README" wins
      // because 'E' sorts before 'e'.
      if (!any || std::string(entry->d_name) < found) found = entry->d_name;
      any = true;
    }
  }
  ::closedir(dir);
  return any;
}

int64_t Seconds(const struct timespec& time) { return static_cast<int64_t>(time.tv_sec); }

// The path to hand to the system: typed paths are resolved, exact ones taken as they are.
std::string SystemPath(const std::string& path, PathForm form) {
  return form == PathForm::kExact ? path : ResolvePath(path);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Names

std::string ResolvePath(const std::string& path) {
  const std::string forward = WithForwardSlashes(path);
  // An exact spelling wins over any case variant, and costs one lstat instead of directory scans.
  if (forward.empty() || Exists(forward)) return forward;

  // Rebuilds the path one component at a time, each looked up under the corrected prefix before
  // it. With "docs/README.txt" on disk, "Docs/readme.TXT" first becomes "docs/", then
  // "docs/README.txt". A path to a new file, "Docs/new.txt", becomes "docs/new.txt", so files can
  // be created in a directory typed in another case.
  std::string resolved = forward[0] == '/' ? "/" : "";
  size_t start = forward[0] == '/' ? 1 : 0;
  bool matching = true;  // once a component matches nothing, the rest is kept as given
  // The bound includes size() so that a trailing slash yields one last empty component; the final
  // step sets start to size() + 1 and ends the loop. Empty components are copied through, so
  // doubled slashes survive.
  while (start <= forward.size()) {
    size_t end = forward.find('/', start);
    if (end == std::string::npos) end = forward.size();
    std::string component = forward.substr(start, end - start);
    if (matching && !component.empty() && component != "." && component != "..") {
      const std::string candidate = resolved + component;
      if (!Exists(candidate)) {
        std::string variant;
        if (FindCaseVariant(resolved, component, variant)) {
          component = variant;
        } else {
          // Nothing can exist below a missing component, so further lookups would be wasted.
          matching = false;
        }
      }
    }
    resolved += component;
    if (end < forward.size()) resolved += '/';
    start = end + 1;
  }
  return resolved;
}

// Names that differ only in case are different files here, so the key keeps the case.
std::string NameKey(const std::string& name) { return name; }

PathInfo Stat(const std::string& path, PathForm form) {
  PathInfo info;
  struct stat st;
  // stat follows links, so a dangling link is reported as not existing, unlike in
  // detail::ExistsExact. Any failure returns the default PathInfo.
  if (::stat(SystemPath(path, form).c_str(), &st) != 0) return info;
  info.exists = true;
  info.isDirectory = S_ISDIR(st.st_mode);
  info.size = static_cast<uint64_t>(st.st_size);
  return info;
}

OsStatus IdentityOf(const std::string& path, FileIdentity& identity, PathForm form) {
  return detail::IdentityExact(SystemPath(path, form), identity);
}

namespace {

// What holds a name where a directory was to be made, in the words a user needs.
std::string WhatIsInTheWay(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "a file of that name exists";
  if (S_ISLNK(st.st_mode)) {
    return ::stat(path.c_str(), &st) == 0 ? "a symbolic link to a file is there" : "a symbolic link to nothing is there";
  }
  if (S_ISFIFO(st.st_mode)) return "a FIFO of that name is there";
  if (S_ISSOCK(st.st_mode)) return "a socket of that name is there";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device of that name is there";
  return "a file of that name exists";
}

}  // namespace

OsStatus MakeDirectory(const std::string& path, bool& alreadyExisted) {
  alreadyExisted = false;
  const std::string resolved = ResolvePath(path);
  if (::mkdir(resolved.c_str(), 0777) == 0) return OsStatus::Ok();
  if (errno == EEXIST) {
    struct stat st;
    if (::stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      alreadyExisted = true;
      return OsStatus::Ok();
    }
    return OsStatus::Fail(WhatIsInTheWay(resolved));
  }
  return Errno();
}

OsStatus ChangeDirectory(const std::string& path) {
  if (::chdir(ResolvePath(path).c_str()) != 0) return Errno();
  return OsStatus::Ok();
}

OsStatus CurrentDirectory(std::string& path) {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only ERANGE means the buffer was too small. It doubles from 4096 bytes, and the last size
    // tried is 2 MiB, since 1 MiB does not yet exceed the limit. The caller's path is set only on
    // success.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return Errno();
    buffer.resize(buffer.size() * 2);
  }
  path = buffer.data();
  return OsStatus::Ok();
}

// Works on the text alone: ".", ".." and links stay as they are, and the path need not exist. An
// empty path gives the current directory with a slash after it.
OsStatus AbsolutePath(const std::string& path, std::string& absolute) {
  if (!path.empty() && path[0] == '/') {
    absolute = path;
    return OsStatus::Ok();
  }
  std::string current;
  OsStatus status = CurrentDirectory(current);
  if (!status) return status;
  absolute = JoinPath(current, path);
  return OsStatus::Ok();
}

OsStatus RemoveFile(const std::string& path, PathForm form) {
  if (::unlink(SystemPath(path, form).c_str()) != 0) return Errno();
  return OsStatus::Ok();
}

OsStatus RemoveEmptyDirectory(const std::string& path) {
  if (::rmdir(ResolvePath(path).c_str()) != 0) return Errno();
  return OsStatus::Ok();
}

OsStatus RenameReplace(const std::string& from, const std::string& to, PathForm form) {
  return detail::RenameExact(SystemPath(from, form), SystemPath(to, form));
}

OsStatus MakePrivateTempDirectory(std::string& path, const std::string& parent) {
  std::string base = parent;
  if (base.empty()) {
    const char* temporary = std::getenv("TMPDIR");
    base = temporary && *temporary ? temporary : "/tmp";
  } else {
    base = ResolvePath(base);
  }
  // A relative TMPDIR would name another directory once a child starts elsewhere.
  const OsStatus absolute = AbsolutePath(base, base);
  if (!absolute) return absolute;
  std::string pattern = JoinPath(base, "ql_XXXXXX");
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return Errno();  // mkdtemp creates it 0700
  path = buffer.data();
  return OsStatus::Ok();
}

// Tests each prefix that ends before a slash: for "a/b/c" these are "a" and "a/b". The last
// component itself is not tested unless a slash follows it. The root slash is skipped because its
// prefix is empty, and a prefix that does not exist counts as no link.
bool PassesThroughLink(const std::string& path) {
  for (size_t split = path.find('/'); split != std::string::npos; split = path.find('/', split + 1)) {
    struct stat st;
    if (split > 0 && ::lstat(path.substr(0, split).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
  }
  return false;
}

OsStatus MakeExecutable(const std::string& path) {
  // This sets the whole mode rather than adding a bit, so group and others lose any access they
  // had.
  if (::chmod(ResolvePath(path).c_str(), 0700) != 0) return Errno();
  return OsStatus::Ok();
}

namespace detail {

OsStatus ListDirectory(const std::string& directory, const std::string& wildcard, std::vector<FindRecord>& entries) {
  const std::string resolved = ResolvePath(directory);
  DIR* dir = ::opendir(resolved.c_str());
  if (!dir) return Errno();
  const int dirFd = ::dirfd(dir);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    if (!WildcardMatch(wildcard, entry->d_name)) continue;
    FindRecord record;
    record.name = entry->d_name;
    struct stat st;
    // Follow links as the Windows search reports the target; a link that cannot be followed
    // is a file of size 0 (that cannot be opened), and one whose target does not exist is
    // marked as such. (A link into a loop or a closed directory is not dangling: it is a
    // file that cannot be read.)
    if (::fstatat(dirFd, entry->d_name, &st, 0) != 0) {
      const bool targetMissing = errno == ENOENT || errno == ENOTDIR;
      if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      record.danglingLink = S_ISLNK(st.st_mode) && targetMissing;
    }
    if (S_ISDIR(st.st_mode)) {
      record.attributes |= kAttributeDirectory;
    } else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      record.attributes |= kAttributeDevice;
    } else {
      record.attributes |= kAttributeArchive;
      const uint64_t size = record.IsDanglingLink() ? 0 : static_cast<uint64_t>(st.st_size);
      record.size = static_cast<uint32_t>(size & 0xFFFFFFFFu);
      record.sizeHigh = static_cast<uint32_t>(size >> 32);
    }
    if (record.name.size() > 1 && record.name[0] == '.' && record.name != "..") record.attributes |= kAttributeHidden;
    if ((st.st_mode & S_IWUSR) == 0) record.attributes |= kAttributeReadOnly;
    record.creationTime = Seconds(st.st_ctim);
    record.accessTime = Seconds(st.st_atim);
    record.writeTime = Seconds(st.st_mtim);
    entries.push_back(std::move(record));
  }
  // readdir ends with a null entry both at the end and on an error; only errno tells them apart.
  const OsStatus status = errno != 0 ? Errno() : OsStatus::Ok();
  ::closedir(dir);
  return status;
}

// rename replaces an existing destination file in one step but does not work across file systems,
// which is one reason temporary names are made beside the destination.
OsStatus RenameExact(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return Errno();
  return OsStatus::Ok();
}

// An inode number is unique only within its device, so both are needed. stat follows links, so a
// link and its target, like two hard links to one file, have the same identity.
OsStatus IdentityExact(const std::string& path, FileIdentity& identity) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Errno();
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.index = static_cast<uint64_t>(st.st_ino);
  return OsStatus::Ok();
}

std::string TemporaryNameBeside(const std::string& path, unsigned attempt) {
  // The last component is shortened so that a destination name near the system's limit
  // (255 bytes) still has a temporary name that fits.
  constexpr size_t kKeptNameBytes = 200;
  const size_t nameStart = path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1;
  const size_t kept = std::min(path.size() - nameStart, kKeptNameBytes);
  // For "out/a.bin", process 42 and attempt 0 this gives "out/a.bin.part42_0". The process id
  // keeps concurrent runs apart, and the directory part is kept whole so that the later rename
  // stays in one directory.
  return path.substr(0, nameStart + kept) + ".part" + std::to_string(::getpid()) + "_" + std::to_string(attempt);
}

bool ExistsExact(const std::string& path) { return Exists(path); }

}  // namespace detail

// ---------------------------------------------------------------------------------------
// Files

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

// The source gives up its descriptor, so exactly one object closes it.
File::File(File&& other) noexcept : fd_(other.fd_), sizeWhenOpened_(other.sizeWhenOpened_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed here, which is what makes `out = File()` in the open and create
    // functions release a file that `out` still held. A close error is lost on this path; only
    // Close reports it.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    sizeWhenOpened_ = other.sizeWhenOpened_;
    other.fd_ = -1;
  }
  return *this;
}

static OsStatus OpenWith(const std::string& path, int flags, int& fd) {
  // O_CLOEXEC keeps the descriptor out of programs started by RunProgram. The mode matters only
  // when a file is created, and the umask reduces it.
  fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return Errno();
  return OsStatus::Ok();
}

// Opens a typed path as it stands first and looks for another letter case only when that
// name is missing: the common case costs one open, not a lookup and then an open.
static OsStatus OpenTyped(const std::string& path, PathForm form, int flags, int& fd) {
  if (form == PathForm::kExact) return OpenWith(path, flags, fd);
  const std::string forward = WithForwardSlashes(path);
  fd = ::open(forward.c_str(), flags | O_CLOEXEC, 0666);
  if (fd >= 0) return OsStatus::Ok();
  // Saved at once, because the lookups in ResolvePath overwrite errno.
  const int openError = errno;
  const std::string resolved = (openError == ENOENT || openError == ENOTDIR) ? ResolvePath(path) : forward;
  // No other spelling was found, so a second open would fail the same way; the first error is
  // reported instead.
  if (resolved == forward) return OsStatus::Fail(std::strerror(openError));
  return OpenWith(resolved, flags, fd);
}

OsStatus File::OpenRead(const std::string& path, File& out, PathForm form) {
  out = File();
  int fd = -1;
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come. The flag
  // stays: only regular files are kept, and their reads ignore it (they block on the disk
  // whatever the flag says), so clearing it would cost a call per file for nothing.
  OsStatus status = OpenTyped(path, form, O_RDONLY | O_NONBLOCK, fd);
  if (!status) return status;
  struct stat st;
  const char* refusal = nullptr;
  if (::fstat(fd, &st) != 0) {
    status = Errno();
  } else if (S_ISDIR(st.st_mode)) {
    refusal = "is a directory";
  } else if (!S_ISREG(st.st_mode)) {
    refusal = "is not a regular file";
  }
  if (refusal) status = OsStatus::Fail(refusal);
  if (!status) {
    ::close(fd);
    return status;
  }
  out.fd_ = fd;
  out.sizeWhenOpened_ = static_cast<uint64_t>(st.st_size);
  return status;
}

OsStatus File::Create(const std::string& path, File& out) {
  out = File();
  int fd = -1;
  // O_TRUNC discards existing content at once. OutputFile is the route that leaves the old file in
  // place until the new one is complete.
  OsStatus status = OpenWith(ResolvePath(path), O_WRONLY | O_CREAT | O_TRUNC, fd);
  if (status) out.fd_ = fd;
  return status;
}

// Resolving first means an existing file in another letter case is found, and so refused, instead
// of a second one being created next to it.
OsStatus File::CreateNew(const std::string& path, File& out) { return CreateNewExact(ResolvePath(path), out); }

OsStatus File::CreateNewExact(const std::string& path, File& out) {
  out = File();
  int fd = -1;
  // O_EXCL makes the existence check and the creation one step, so two processes cannot both get
  // the same name. OutputFile::OpenNamedTemporary relies on this failure to move on to its next
  // candidate.
  OsStatus status = OpenWith(path, O_WRONLY | O_CREAT | O_EXCL, fd);
  if (status) out.fd_ = fd;
  return status;
}

// Linux names an unnamed (O_TMPFILE) file by linking it (see LinkAs); elsewhere, or without
// /proc (which older kernels need for that), there are no unnamed files and OutputFile uses
// a temporary name.
OsStatus File::CreateUnnamed(const std::string& directory, File& out) {
  out = File();
#if defined(__linux__) && defined(O_TMPFILE)
  // Whether /proc is there is asked once: it does not come and go during a run.
  static const int procMissing = ::access("/proc/self/fd", X_OK) != 0 ? errno : 0;
  if (procMissing != 0) return OsStatus::Fail(std::strerror(procMissing));
  int fd = -1;
  // O_TMPFILE takes the directory that will hold the file, not a file name. Not every file system
  // supports it; on failure OutputFile::Open falls back to a named temporary.
  OsStatus status = OpenWith(directory.empty() ? std::string(".") : directory, O_TMPFILE | O_WRONLY, fd);
  if (status) out.fd_ = fd;
  return status;
#else
  (void)directory;
  return OsStatus::Fail("unnamed files are not supported here");
#endif
}

OsStatus File::LinkAs(const std::string& path) {
#if defined(__linux__) && defined(O_TMPFILE)
  // Linux 6.10 and later let the process that opened a file link it by its descriptor
  // (AT_EMPTY_PATH), which spares the walk through /proc for every file; older kernels
  // refuse that with ENOENT to all but privileged callers. Once the /proc path has
  // succeeded where the descriptor was refused, the descriptor is not tried again.
  static std::atomic<bool> descriptorRefused{false};
  if (!descriptorRefused.load(std::memory_order_relaxed)) {
    if (::linkat(fd_, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return OsStatus::Ok();
    if (errno != ENOENT) return Errno();
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) return Errno();
  descriptorRefused.store(true, std::memory_order_relaxed);
  return OsStatus::Ok();
#else
  (void)path;
  return OsStatus::Fail("unnamed files are not supported here");
#endif
}

bool File::IsOpen() const { return fd_ >= 0; }

// Continues after short reads, so success with `got` below `size` means the end of the file. On an
// error `got` holds what arrived before it.
OsStatus File::Read(void* buffer, size_t size, size_t& got) {
  got = 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (got < size) {
    const ssize_t n = ::read(fd_, bytes + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errno();
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return OsStatus::Ok();
}

OsStatus File::ReadAtLeast(uint64_t position, void* buffer, size_t size, size_t least, size_t& got) {
  got = 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (got < size) {
    const ssize_t n = ::pread(fd_, bytes + got, size - got, static_cast<off_t>(position + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errno();
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got >= least) break;
  }
  return OsStatus::Ok();
}

namespace {

// Writes all `size` bytes to `fd`, in as many calls as the system takes.
OsStatus WriteAll(int fd, const void* buffer, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errno();
    }
    if (n == 0) return OsStatus::Fail("write made no progress");
    done += static_cast<size_t>(n);
  }
  return OsStatus::Ok();
}

}  // namespace

OsStatus File::Write(const void* buffer, size_t size) { return WriteAll(fd_, buffer, size); }

OsStatus File::Seek(uint64_t position) {
  if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) return Errno();
  return OsStatus::Ok();
}

OsStatus File::Size(uint64_t& size) {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Errno();
  size = static_cast<uint64_t>(st.st_size);
  return OsStatus::Ok();
}

OsStatus File::Identity(FileIdentity& identity) {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Errno();
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.index = static_cast<uint64_t>(st.st_ino);
  return OsStatus::Ok();
}

OsStatus File::Close() {
  if (fd_ < 0) return OsStatus::Ok();
  const int fd = fd_;
  // Cleared before the close so that, even if it fails, the destructor does not close the number
  // again; by then it may belong to another file. The error still matters, since some file systems
  // report a failed write only here, and OutputFile::Commit checks it before renaming.
  fd_ = -1;
  if (::close(fd) != 0) return Errno();
  return OsStatus::Ok();
}

OsStatus CopyRange(File& from, uint64_t offset, uint64_t count, File& to, uint64_t& copied, bool* failedWriting) {
  copied = 0;
  if (failedWriting) *failedWriting = false;
#ifdef __linux__
  // Where the file system shares blocks between files (reflinks: XFS, Btrfs), the whole
  // blocks of the range are shared instead of copied. That needs source and destination at
  // the same place within a block: the bytes before the first block boundary go through the
  // buffer, the blocks are shared, the odd end goes through the buffer again. Elsewhere
  // (ext4) the clone is refused at once and everything goes through the buffer, which
  // measured faster there than the kernel's own copy (copy_file_range), aligned or not.
  // Below a few blocks there is nothing to gain, and the position asked for costs a call
  // per file when thousands of small files are copied.
  constexpr uint64_t kBlock = 4096;
  constexpr uint64_t kCloneMinimum = 16 * kBlock;
  const off_t destination = count < kCloneMinimum ? -1 : ::lseek(to.fd_, 0, SEEK_CUR);
  if (destination >= 0 && offset % kBlock == static_cast<uint64_t>(destination) % kBlock) {
    const uint64_t head = (kBlock - offset % kBlock) % kBlock;
    const OsStatus status = detail::CopyThroughBuffer(from, offset, head, to, copied, failedWriting);
    if (!status || copied < head) return status;
    file_clone_range range{};
    range.src_fd = from.fd_;
    range.src_offset = offset + head;
    range.src_length = (count - head) / kBlock * kBlock;
    range.dest_offset = static_cast<uint64_t>(destination) + head;
    // Any refusal (no reflinks, another file system, blocks of another size) leaves the
    // buffer to copy the range, and to report a real failure such as a full disk.
    if (::ioctl(to.fd_, FICLONERANGE, &range) == 0) {
      if (::lseek(to.fd_, static_cast<off_t>(range.dest_offset + range.src_length), SEEK_SET) < 0) return Errno();
      copied += range.src_length;
    }
  }
#endif
  return detail::CopyThroughBuffer(from, offset, count, to, copied, failedWriting);
}

// ---------------------------------------------------------------------------------------
// Programs and the console

namespace {

// Why the system refused to start `program` (a file path), in words a user can act on.
std::string StartFailure(int error, const std::string& program) {
  std::string text = std::strerror(error);
  if (error != EACCES && error != EPERM) return text;
  const size_t slash = program.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : program.substr(0, slash);
  struct statvfs fileSystem;
  if (::statvfs(directory.c_str(), &fileSystem) == 0 && (fileSystem.f_flag & ST_NOEXEC) != 0) {
    const char* temporary = std::getenv("TMPDIR");
    std::string absoluteTemporary;
    if (temporary && *temporary && AbsolutePath(temporary, absoluteTemporary) &&
        directory.compare(0, absoluteTemporary.size(), absoluteTemporary) == 0) {
      return text + ": TMPDIR is mounted noexec";
    }
    return text + ": " + directory + " is on a file system mounted noexec";
  }
  return text;
}

// Starts `path` (or, when `memoryFd` >= 0, the in-memory file) with argv and waits.
OsStatus Spawn(const std::string& path, int memoryFd, std::vector<std::string> argvStrings,
               const std::string& workingDirectory, int& exitCode, const std::string& stdoutPath) {
  exitCode = -1;
  std::vector<char*> argv;
  for (std::string& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string resolvedProgram = memoryFd >= 0 ? path : ResolvePath(path);
  const std::string resolvedDirectory = workingDirectory.empty() ? std::string() : ResolvePath(workingDirectory);

  int outFd = -1;
  if (!stdoutPath.empty()) {
    outFd = ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (outFd < 0) return Errno();
  }
  // A pipe that closes on exec tells the parent whether exec itself failed.
  int errorPipe[2];
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
    if (outFd >= 0) ::close(outFd);
    return Errno();
  }
  std::fflush(stdout);
  // Interrupts wait until the child is registered for the handler to stop; the child takes
  // the signal mask back before it runs anything.
  std::optional<InterruptsHeld> held(std::in_place);
  const pid_t pid = ::fork();
  if (pid < 0) {
    if (outFd >= 0) ::close(outFd);
    ::close(errorPipe[0]);
    ::close(errorPipe[1]);
    return Errno();
  }
  if (pid == 0) {
    detail::RestoreSignalMaskInChild();
    int failure = 0;
    if (!resolvedDirectory.empty() && ::chdir(resolvedDirectory.c_str()) != 0) failure = errno;
    if (!failure && outFd >= 0 && ::dup2(outFd, STDOUT_FILENO) < 0) failure = errno;
    if (!failure) {
      if (memoryFd >= 0) {
        ::fexecve(memoryFd, argv.data(), environ);
      } else {
        ::execv(resolvedProgram.c_str(), argv.data());
      }
      failure = errno;
    }
    ssize_t ignored = ::write(errorPipe[1], &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
  }
  InterruptCleanup stopChild = InterruptCleanup::StopChild(pid);
  held.reset();
  ::close(errorPipe[1]);
  if (outFd >= 0) ::close(outFd);
  int childError = 0;
  ssize_t n;
  do {
    n = ::read(errorPipe[0], &childError, sizeof childError);
  } while (n < 0 && errno == EINTR);
  ::close(errorPipe[0]);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Errno();
  }
  stopChild.Release();  // reaped: its process id may now be another's
  if (n == static_cast<ssize_t>(sizeof childError)) {
    if (memoryFd >= 0 && (childError == EACCES || childError == EPERM)) {
      return OsStatus::Fail(std::string(std::strerror(childError)) + ": the system does not run programs from memory");
    }
    return OsStatus::Fail(memoryFd >= 0 ? std::strerror(childError) : StartFailure(childError, resolvedProgram));
  }
  if (WIFEXITED(status)) {
    exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exitCode = 128 + WTERMSIG(status);
  }
  return OsStatus::Ok();
}

}  // namespace

OsStatus RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& workingDirectory, int& exitCode, const std::string& stdoutPath) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Spawn(program, -1, std::move(argv), workingDirectory, exitCode, stdoutPath);
}

InMemoryProgram::~InMemoryProgram() {
  if (handle_ >= 0) ::close(handle_);
}

OsStatus InMemoryProgram::Load(const std::string& name, const void* bytes, size_t size) {
#ifdef __linux__
  // MFD_EXEC asks for a runnable file where the system would otherwise make memfds
  // noexec; older kernels do not know the flag and refuse it, so try without.
  constexpr unsigned kExec = 0x0010U;  // MFD_EXEC
  int fd = static_cast<int>(::syscall(SYS_memfd_create, name.c_str(), MFD_CLOEXEC | kExec));
  if (fd < 0 && errno == EINVAL) fd = static_cast<int>(::syscall(SYS_memfd_create, name.c_str(), MFD_CLOEXEC));
  if (fd < 0) return Errno();
  const OsStatus written = WriteAll(fd, bytes, size);
  if (!written) {
    ::close(fd);
    return written;
  }
  if (handle_ >= 0) ::close(handle_);
  handle_ = fd;
  name_ = name;
  return OsStatus::Ok();
#else
  (void)name;
  (void)bytes;
  (void)size;
  return OsStatus::Fail("programs cannot run from memory on this system");
#endif
}

OsStatus RunProgram(const InMemoryProgram& program, const std::vector<std::string>& arguments,
                    const std::string& workingDirectory, int& exitCode, const std::string& stdoutPath) {
  if (program.handle_ < 0) return OsStatus::Fail("program not loaded");
  std::vector<std::string> argv = {program.name_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Spawn(program.name_, program.handle_, std::move(argv), workingDirectory, exitCode, stdoutPath);
}

void PrepareConsole() {}

// POSIX shells replace unquoted patterns with the matching names before the program starts.
bool ShellExpandsWildcards() { return true; }

}  // namespace ql::platform

#endif  // _WIN32
