// The one layer between the toolset and the operating system.
//
// The tools were born as Windows console programs, and their users expect Windows
// behaviour from them on every system: wildcard directory search, file names that match
// whatever their letter case, "\" accepted as a path separator, programs started with an
// argument vector and waited for. This header is that behaviour; platform_posix.cpp and
// platform_win32.cpp provide it. No other code of the project calls the OS directly.
//
// Every call that can fail returns an OsStatus carrying the system's own words for the
// failure, so the tools can print "name: reason" lines without touching errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ql::platform {

struct OsStatus {
  bool ok = true;
  std::string message;  // the system's text for the failure; empty when ok

  static OsStatus Ok() { return {}; }
  static OsStatus Fail(std::string text) { return {false, std::move(text)}; }
  explicit operator bool() const { return ok; }
};

// ---------------------------------------------------------------------------------------
// Files

// Which file an open handle or a path is: two names that reach the same file compare equal.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity& other) const { return device == other.device && index == other.index; }
};

class File;
OsStatus CopyRange(File& from, uint64_t offset, uint64_t count, File& to, uint64_t& copied);

// An open file, unbuffered: callers write in blocks. Move-only; the destructor closes
// without reporting, so code that must know a write reached the disk calls Close().
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading ("rb"). The path is resolved as Windows would:
  // each component that does not exist with its exact case matches an existing entry
  // ignoring ASCII case.
  static OsStatus OpenRead(const std::string& path, File& out);
  // Creates or truncates a file for writing ("wb"), under the resolved directory; an
  // existing file whose name differs only in case is the one replaced.
  static OsStatus Create(const std::string& path, File& out);
  // Creates a file that must not exist yet (used for temporary names).
  static OsStatus CreateNew(const std::string& path, File& out);
  // As CreateNew, but the path is taken byte for byte, without the case-insensitive lookup
  // (which lists the directory whenever the name does not exist yet): for names formed
  // beside a path that was already resolved.
  static OsStatus CreateNewExact(const std::string& path, File& out);
  // An unnamed file in `directory`, without any directory entry until LinkAs names it; it
  // vanishes when closed unnamed. Fails where the system or file system offers no such
  // files (callers then write under a temporary name instead).
  static OsStatus CreateUnnamed(const std::string& directory, File& out);
  // Gives the open unnamed file the name `path` (taken byte for byte); fails when a file
  // of that name exists.
  OsStatus LinkAs(const std::string& path);

  bool IsOpen() const;
  // Reads up to `size` bytes; `got` < `size` only at the end of the file.
  OsStatus Read(void* buffer, size_t size, size_t& got);
  // Reads at an absolute position without moving the file position.
  OsStatus ReadAt(uint64_t position, void* buffer, size_t size, size_t& got);
  // Writes all `size` bytes or fails.
  OsStatus Write(const void* buffer, size_t size);
  OsStatus Seek(uint64_t position);
  OsStatus Size(uint64_t& size);
  OsStatus Identity(FileIdentity& identity);
  // Closes, reporting a failure of the final flush; the file is closed either way.
  OsStatus Close();

 private:
  friend OsStatus CopyRange(File& from, uint64_t offset, uint64_t count, File& to, uint64_t& copied);
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// Copies `count` bytes from absolute position `offset` of `from` to the current position of
// `to`, in large blocks (in-kernel where the system offers it). `copied` tells how many
// bytes really arrived: fewer than `count` when `from` ended first.
OsStatus CopyRange(File& from, uint64_t offset, uint64_t count, File& to, uint64_t& copied);

// Reads a whole file into memory.
OsStatus LoadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

// A file written under a temporary name beside its destination and renamed over it only by
// Commit(), so a failed or interrupted write never leaves a file that looks complete and
// never destroys an earlier file of that name. Abandoned (temporary removed) unless
// committed. Where no file of the destination's name exists yet and the system allows,
// the file is written unnamed and given its name by Commit: the same guarantee for one
// directory update instead of two.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // How Open treats an existing file whose name differs from `path` only in letter case:
  // kIgnoreCase replaces it (Windows behaviour), which costs a listing of the directory for
  // every new name; kExact takes the last component of `path` byte for byte. kExact is for
  // names a tool forms itself in one fixed case (the ripper's lower-case image names), or
  // for a caller that listed the directory itself (the extractor writing thousands of files).
  enum class Lookup { kIgnoreCase, kExact };

  OsStatus Open(const std::string& path, Lookup lookup = Lookup::kIgnoreCase);
  File& file() { return file_; }
  OsStatus Write(const void* buffer, size_t size) { return file_.Write(buffer, size); }
  // True when the destination exists now and is the file `identity` names, i.e. Commit would
  // replace that file.
  bool WouldReplace(const FileIdentity& identity) const;
  // Closes the temporary file and renames it over the destination (or names the unnamed
  // file).
  OsStatus Commit();
  // Closes and removes the temporary file; the destination stays as it was.
  void Abandon();
  const std::string& Destination() const { return destination_; }

 private:
  OsStatus OpenNamedTemporary();
  OsStatus CommitUnnamed();

  File file_;
  std::string destination_;
  std::string temporary_;
  bool unnamed_ = false;  // file_ is an unnamed file that Commit links as destination_
};

// ---------------------------------------------------------------------------------------
// Names and directories

struct PathInfo {
  bool exists = false;
  bool isDirectory = false;
  uint64_t size = 0;
};

// The path as it exists on disk: components that do not exist with their exact case are
// replaced by an existing entry matching ignoring ASCII case; "\" counts as "/". Parts
// that match nothing are kept as given. On Windows the path is returned unchanged.
std::string ResolvePath(const std::string& path);

PathInfo Stat(const std::string& path);
OsStatus IdentityOf(const std::string& path, FileIdentity& identity);
// Creates a directory; `alreadyExisted` is set when a directory of that name was there.
OsStatus MakeDirectory(const std::string& path, bool& alreadyExisted);
OsStatus ChangeDirectory(const std::string& path);
OsStatus CurrentDirectory(std::string& path);
// The path made independent of the current directory: a relative path is joined to the
// current directory; an absolute one is returned as given. Nothing needs to exist.
OsStatus AbsolutePath(const std::string& path, std::string& absolute);
OsStatus RemoveFile(const std::string& path);
OsStatus RemoveEmptyDirectory(const std::string& path);
// Renames, replacing an existing file at `to`.
OsStatus RenameReplace(const std::string& from, const std::string& to);
// A fresh directory that only the current user can read, write or enter.
OsStatus MakePrivateTempDirectory(std::string& path);
// Marks a written program image as runnable by its owner (nothing to do on Windows).
OsStatus MakeExecutable(const std::string& path);

// Joins a directory and a name with the platform's separator; an empty directory gives
// the name alone.
std::string JoinPath(const std::string& directory, const std::string& name);

// ---------------------------------------------------------------------------------------
// Wildcard directory search

constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeHidden = 0x02;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;

struct FindRecord {
  std::string name;         // bare name, without the pattern's directory part
  uint32_t attributes = 0;  // kAttribute* bits; "." and ".." carry kAttributeDirectory
  uint32_t size = 0;        // low 32 bits of the size, as the search reports it
  uint32_t sizeHigh = 0;    // the bits above; non-zero means `size` alone is not the size
  int64_t creationTime = 0; // seconds since 1970-01-01 UTC
  int64_t accessTime = 0;
  int64_t writeTime = 0;

  bool IsDirectory() const { return (attributes & kAttributeDirectory) != 0; }
  uint64_t FullSize() const { return (static_cast<uint64_t>(sizeHigh) << 32) | size; }
  bool SizeFits32() const { return sizeHigh == 0; }
};

// Does `name` match the wildcard `pattern` the way the Windows search matches it: "*" any
// run of characters, "?" one character, ASCII letters ignoring case, and a pattern ending
// in ".*" also matching names without a dot ("*.*" matches every name).
bool WildcardMatch(const std::string& pattern, const std::string& name);

// A search over one directory: the pattern's directory part (up to its last "/" or "\")
// is the directory searched, the rest the wildcard. Matches come sorted by case-folded
// name, then by bytes, so that runs and archives are reproducible.
class FileFinder {
 public:
  // Gives the first match; false when nothing matches (or the directory cannot be read).
  bool First(const std::string& pattern, FindRecord& record);
  // Gives the following match; false at the end.
  bool Next(FindRecord& record);
  void Close();

 private:
  std::vector<FindRecord> matches_;
  size_t next_ = 0;
};

// ---------------------------------------------------------------------------------------
// Programs and the console

// Starts `program` with `arguments` (argv[1..]) in `workingDirectory`, never through a
// command interpreter, and waits for it. `exitCode` is its exit status (128 + signal number
// when a signal ended it). When `stdoutPath` is not empty, its standard output goes to
// that file instead of ours.
OsStatus RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& workingDirectory, int& exitCode,
                    const std::string& stdoutPath = std::string());

// Puts standard output into binary mode, so lines end in "\n" on every platform.
void PrepareConsole();

// True where the shell expands wildcards before a program starts (POSIX), false where the
// program receives the pattern itself (Windows).
bool ShellExpandsWildcards();

}  // namespace ql::platform
