// The one layer between the toolset and the operating system.
//
// The tools were born as Windows console programs, and their users expect Windows
// behaviour from them on every system for what they type: wildcard directory search, file
// names that match whatever their letter case, "\" accepted as a path separator. Names that
// come from a directory listing or an archive are another matter: they are used as the bytes
// they are, so that on a case-sensitive file system "A.wav" and "a.wav" stay two files and
// a file named "a\b" is that file, not "b" in "a". Programs are started with an argument
// vector and waited for. This header is that behaviour; platform_posix.cpp and
// platform_win32.cpp provide it. No other code of the project calls the OS directly.
//
// Every call that can fail returns an OsStatus carrying the system's own words for the
// failure, so the tools can print "name: reason" lines without touching errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/interrupt.h"

namespace ql::platform {

struct OsStatus {
  bool ok = true;
  std::string message;  // the system's text for the failure; empty when ok

  static OsStatus Ok() { return {}; }
  static OsStatus Fail(std::string text) { return {false, std::move(text)}; }
  explicit operator bool() const { return ok; }
};

// How a path is taken.
// - kTyped: as a user types it on Windows. "\" separates components, and each component
//   that does not exist with its exact case matches an existing entry ignoring ASCII case.
// - kExact: byte for byte, for names found in a directory listing or an archive and joined
//   to an already resolved directory (see FoundPath). On POSIX "\" is then an ordinary
//   character and a name differing only in case is another file.
// On Windows the file system does both itself, and the two forms are one.
enum class PathForm { kTyped, kExact };

// ---------------------------------------------------------------------------------------
// Files

// Which file an open handle or a path is: two names that reach the same file compare equal.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity& other) const { return device == other.device && index == other.index; }
};

class File;
OsStatus CopyRange(File& from, uint64_t offset, uint64_t count, File& to, uint64_t& copied,
                   bool* failedWriting = nullptr);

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

  // Opens an existing regular file for reading ("rb"). Anything else (a directory, a FIFO,
  // a device) is refused with a message saying what it is, without waiting for it: opening
  // a FIFO would otherwise block until some writer came.
  static OsStatus OpenRead(const std::string& path, File& out, PathForm form = PathForm::kTyped);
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
  OsStatus ReadAt(uint64_t position, void* buffer, size_t size, size_t& got) {
    return ReadAtLeast(position, buffer, size, size, got);
  }
  // As ReadAt, but stops after the first read that brings the bytes to `least`. Reading a
  // file of a known size with room for one byte more, the one read that brings the bytes
  // also tells whether the file holds more, where ReadAt would read again to find its end.
  OsStatus ReadAtLeast(uint64_t position, void* buffer, size_t size, size_t least, size_t& got);
  // Writes all `size` bytes or fails.
  OsStatus Write(const void* buffer, size_t size);
  OsStatus Seek(uint64_t position);
  OsStatus Size(uint64_t& size);
  // The size OpenRead found when it checked what the file is (0 for other opens).
  uint64_t SizeWhenOpened() const { return sizeWhenOpened_; }
  OsStatus Identity(FileIdentity& identity);
  // Closes, reporting a failure of the final flush; the file is closed either way.
  OsStatus Close();

 private:
  friend OsStatus CopyRange(File& from, uint64_t offset, uint64_t count, File& to, uint64_t& copied,
                            bool* failedWriting);
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  uint64_t sizeWhenOpened_ = 0;
};

// Copies `count` bytes from absolute position `offset` of `from` to the current position of
// `to`, in large blocks (in-kernel where the system offers it). `copied` tells how many
// bytes really arrived: fewer than `count` when `from` ended first. On a failure,
// `failedWriting` (when given) says whether it was `to` that could not take the bytes (a
// full disk), so that the caller can name the file that failed.
OsStatus CopyRange(File& from, uint64_t offset, uint64_t count, File& to, uint64_t& copied,
                   bool* failedWriting);

// Writes to a file in blocks: small pieces are gathered and go out in few large writes,
// as an archive of thousands of small files is best written. Flush() before the file is
// closed or committed: what is still gathered is not written otherwise. A capacity of 0
// writes every piece at once.
class BlockWriter {
 public:
  static constexpr size_t kDefaultCapacity = 256 * 1024;
  explicit BlockWriter(File& file, size_t capacity = kDefaultCapacity);
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  OsStatus Write(const void* data, size_t size);
  // Appends the first `count` bytes of `from` (from its start). `copied` tells how many
  // arrived (fewer when `from` ended first) and `longer` whether `from` holds more than
  // `count` bytes; `failedWriting` (when given), as for CopyRange, whether a failure was the
  // writing. A file small beside the block is read straight into it, with one byte more
  // asked for than `count`: the same read finds where the file ends.
  OsStatus AppendFile(File& from, uint64_t count, uint64_t& copied, bool& longer, bool* failedWriting = nullptr);
  OsStatus Flush();

 private:
  File& file_;
  std::vector<uint8_t> block_;
  size_t used_ = 0;  // bytes of block_ waiting to be written
};

// Reads a whole regular file into memory.
OsStatus LoadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, PathForm form = PathForm::kTyped);

// A file written under a temporary name beside its destination and renamed over it only by
// Commit(), so a failed or interrupted write never leaves a file that looks complete and
// never destroys an earlier file of that name. Abandoned (temporary removed) unless
// committed, and removed by the interrupt handler (interrupt.h) when the program is
// stopped. Where no file of the destination's name exists yet and the system allows, the
// file is written unnamed and given its name by Commit: the same guarantee for one
// directory update instead of two, with nothing to remove.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // With kTyped, an existing file whose name differs from `path` only in letter case is the
  // one replaced (Windows behaviour), which costs a listing of the directory for every new
  // name. kExact is for names found in an archive or formed by a tool in one fixed case
  // (the ripper's lower-case image names; see FoundPath).
  OsStatus Open(const std::string& path, PathForm form = PathForm::kTyped);
  // As Open with kExact, for a destination the caller has just found missing: it is not
  // looked for again (on a directory of thousands of files each lookup counts). Should a
  // file of that name appear before Commit, Commit replaces it, as after Open.
  OsStatus OpenMissing(const std::string& path);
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
  OsStatus OpenFor(bool destinationExists);
  OsStatus OpenNamedTemporary();
  OsStatus CommitUnnamed();

  File file_;
  std::string destination_;
  std::string temporary_;
  InterruptCleanup temporaryCleanup_;  // removes temporary_ if the program is interrupted
  bool unnamed_ = false;  // file_ is an unnamed file that Commit links as destination_
};

// Writes `size` bytes as the whole of the file `path`, through an OutputFile: the file
// appears under its name only complete, and a failure leaves what was there before.
OsStatus SaveWholeFile(const std::string& path, const void* data, size_t size, PathForm form = PathForm::kTyped);

// The files a run has written, each with a label for what it holds (an entry's or a
// member's name). Looked up by identity, so a later output that reaches an earlier one's
// file is found whatever the path: the same bytes, another letter case on Windows, "./x".
class WrittenFiles {
 public:
  // The label of the earlier output in the file at `exactPath` (which may not exist); empty
  // when this run wrote no file there.
  std::string HolderOf(const std::string& exactPath) const;
  void Record(const std::string& exactPath, const std::string& label);
  // The same for a file whose identity is at hand, without looking its path up again.
  std::string HolderOf(const FileIdentity& identity) const;
  void Record(const FileIdentity& identity, const std::string& label);

 private:
  std::map<std::pair<uint64_t, uint64_t>, std::string> labels_;
};

// The inputs of a run by the output name their files take (the images of a map, a rebuilt
// file), so that a second input that would take a name an earlier one took is caught before
// it writes anything. Names are compared as the file system compares them (NameKey).
class OutputClaims {
 public:
  // The input (an exact path) that already took `outputName`, or "" when none did or when it
  // was `input` itself, reached under the same path or another one. In the first case
  // `input` now holds the name.
  std::string Claim(const std::string& outputName, const std::string& input);

 private:
  std::map<std::string, std::string> holders_;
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

// `name` found in a listing of `directory` (a directory as typed, "" for the current one):
// the directory resolved, the name appended byte for byte. An exact path (PathForm::kExact).
std::string FoundPath(const std::string& directory, const std::string& name);
// A path a tool formed from a typed one (the typed name with an extension added): its
// directory part resolved, its last component kept byte for byte. An exact path.
std::string FormedPath(const std::string& typedPath);
// The form in which the file system compares names: on POSIX the bytes themselves, on
// Windows ASCII letters folded and "/" read as "\". Two names with the same key are one file.
std::string NameKey(const std::string& name);

PathInfo Stat(const std::string& path, PathForm form = PathForm::kTyped);
OsStatus IdentityOf(const std::string& path, FileIdentity& identity, PathForm form = PathForm::kTyped);
// Creates a directory; `alreadyExisted` is set when a directory of that name was there.
OsStatus MakeDirectory(const std::string& path, bool& alreadyExisted);
// Creates `path` and every missing directory above it ("-o a/b/c" when only "a" exists);
// `created`, when given, tells whether `path` itself is new. A failure is that of the
// first directory that could not be made, so it says what is in its way.
OsStatus MakeDirectoryWithParents(const std::string& path, bool* created = nullptr);
OsStatus ChangeDirectory(const std::string& path);
OsStatus CurrentDirectory(std::string& path);
// The path made independent of the current directory: a relative path is joined to the
// current directory; an absolute one is returned as given. Nothing needs to exist.
OsStatus AbsolutePath(const std::string& path, std::string& absolute);
OsStatus RemoveFile(const std::string& path, PathForm form = PathForm::kTyped);
OsStatus RemoveEmptyDirectory(const std::string& path);
// Renames, replacing an existing file at `to`.
OsStatus RenameReplace(const std::string& from, const std::string& to, PathForm form = PathForm::kTyped);
// A fresh directory that only the current user can read, write or enter: in the system's
// temporary directory (TMPDIR taken as an absolute path, so it stays valid in any working
// directory), or in `parent` (as typed) when one is given. `path` is absolute.
OsStatus MakePrivateTempDirectory(std::string& path, const std::string& parent = std::string());
// True when a directory component of the relative exact path `path` (any but the last) is
// a symbolic link or another kind of redirection: a file written there would land outside
// the directory the path starts in.
bool PassesThroughLink(const std::string& path);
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
// Neither a regular file nor a directory: a FIFO, socket or device.
constexpr uint32_t kAttributeDevice = 0x40;

struct FindRecord {
  std::string name;         // bare name, without the pattern's directory part
  uint32_t attributes = 0;  // kAttribute* bits; "." and ".." carry kAttributeDirectory
  uint32_t size = 0;        // low 32 bits of the size, as the search reports it
  uint32_t sizeHigh = 0;    // the bits above; non-zero means `size` alone is not the size
  int64_t creationTime = 0; // seconds since 1970-01-01 UTC
  int64_t accessTime = 0;
  int64_t writeTime = 0;
  // A symbolic link whose target does not exist: listed as an empty file, it holds no data.
  // (Not an attribute bit: the Windows search gives every bit a meaning of its own.)
  bool danglingLink = false;

  bool IsDirectory() const { return (attributes & kAttributeDirectory) != 0; }
  bool IsSpecial() const { return (attributes & kAttributeDevice) != 0; }
  bool IsDanglingLink() const { return danglingLink; }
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
  // Lists the pattern's directory; fails when it cannot be listed (it does not exist, is
  // not a directory, may not be read, or the listing broke off). Next then gives the matches.
  OsStatus Search(const std::string& pattern);
  // Search and Next in one: false when nothing matches or the directory cannot be read.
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
// that file instead of ours; it is a path the caller formed, taken exactly (PathForm::kExact).
OsStatus RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& workingDirectory, int& exitCode,
                    const std::string& stdoutPath = std::string());

// A program image held in memory and started from there (Linux: a memfd started with
// fexecve), so that no directory has to allow running programs: a TMPDIR mounted noexec
// does not matter. Load fails where the system offers no such file; callers then write the
// image to a file. The system may still refuse to start it (vm.memfd_noexec), which
// RunProgram reports like any other failure to start.
class InMemoryProgram {
 public:
  InMemoryProgram() = default;
  ~InMemoryProgram();
  InMemoryProgram(const InMemoryProgram&) = delete;
  InMemoryProgram& operator=(const InMemoryProgram&) = delete;

  // `name` is what the program sees as its argv[0] and what messages call it.
  OsStatus Load(const std::string& name, const void* bytes, size_t size);
  bool IsLoaded() const { return handle_ >= 0; }
  const std::string& name() const { return name_; }

 private:
  friend OsStatus RunProgram(const InMemoryProgram&, const std::vector<std::string>&, const std::string&, int&,
                             const std::string&);
  int handle_ = -1;
  std::string name_;
};

// As RunProgram above, for a program loaded in memory.
OsStatus RunProgram(const InMemoryProgram& program, const std::vector<std::string>& arguments,
                    const std::string& workingDirectory, int& exitCode,
                    const std::string& stdoutPath = std::string());

// Puts standard output into binary mode, so lines end in "\n" on every platform.
void PrepareConsole();

// True where the shell expands wildcards before a program starts (POSIX), false where the
// program receives the pattern itself (Windows).
bool ShellExpandsWildcards();

}  // namespace ql::platform
