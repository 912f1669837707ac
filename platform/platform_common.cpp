// The system-independent half of the platform layer: wildcard matching, the sorted
// directory search, whole-file loading and the write-then-rename output file.
#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace ql::platform {
namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Iterative match with backtracking to the last "*": linear in practice and never
// recursive, so a hostile pattern such as "*a*a*a*a*b" cannot blow the stack.
bool MatchFrom(const std::string& pattern, size_t patternEnd, const std::string& name) {
  size_t p = 0, n = 0;
  size_t starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < patternEnd && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < patternEnd && (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < patternEnd && pattern[p] == '*') ++p;
  return p == patternEnd;
}

bool SearchOrder(const FindRecord& a, const FindRecord& b) {
  const size_t common = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < common; ++i) {
    const char fa = FoldAscii(a.name[i]), fb = FoldAscii(b.name[i]);
    if (fa != fb) return static_cast<unsigned char>(fa) < static_cast<unsigned char>(fb);
  }
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  if (MatchFrom(pattern, pattern.size(), name)) return true;
  // "x.*" also matches "x": the search treats a name without a dot as ending in one.
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos) {
    return MatchFrom(pattern, pattern.size() - 2, name);
  }
  return false;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  const char last = directory.back();
  if (last == '/' || last == '\\') return directory + name;
#ifdef _WIN32
  return directory + "\\" + name;
#else
  return directory + "/" + name;
#endif
}

std::string FoundPath(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : JoinPath(ResolvePath(directory), name);
}

std::string FormedPath(const std::string& typedPath) {
  const size_t split = typedPath.find_last_of("/\\");
  if (split == std::string::npos) return typedPath;
  return FoundPath(typedPath.substr(0, split + 1), typedPath.substr(split + 1));
}

OsStatus FileFinder::Search(const std::string& pattern) {
  Close();
  const size_t split = pattern.find_last_of("/\\");
  std::string directory = split == std::string::npos ? std::string(".") : pattern.substr(0, split + 1);
  const std::string wildcard = split == std::string::npos ? pattern : pattern.substr(split + 1);

  OsStatus status = detail::ListDirectory(directory, wildcard, matches_);
  if (!status) {
    matches_.clear();
    return status;
  }
  std::sort(matches_.begin(), matches_.end(), SearchOrder);
  return OsStatus::Ok();
}

bool FileFinder::First(const std::string& pattern, FindRecord& record) {
  return Search(pattern) && Next(record);
}

bool FileFinder::Next(FindRecord& record) {
  if (next_ >= matches_.size()) return false;
  record = matches_[next_++];
  return true;
}

void FileFinder::Close() {
  matches_.clear();
  next_ = 0;
}

namespace detail {

OsStatus CopyThroughBuffer(File& from, uint64_t offset, uint64_t count, File& to, uint64_t& copied,
                           bool* failedWriting) {
  if (failedWriting) *failedWriting = false;
  if (copied >= count) return OsStatus::Ok();
  // 256 KiB stays in the processor's cache between the read and the write (1 MiB made
  // updating an archive a little faster but extracting one slower). Left uninitialised:
  // clearing it for every small file would cost more than the copy.
  const size_t bufferSize = static_cast<size_t>(std::min<uint64_t>(count - copied, 256u << 10));
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[bufferSize]);
  while (copied < count) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count - copied, bufferSize));
    size_t got = 0;
    OsStatus status = from.ReadAt(offset + copied, buffer.get(), want, got);
    if (!status) return status;
    if (got == 0) break;  // the source ended first
    status = to.Write(buffer.get(), got);
    if (!status) {
      if (failedWriting) *failedWriting = true;
      return status;
    }
    copied += got;
  }
  return OsStatus::Ok();
}

}  // namespace detail

BlockWriter::BlockWriter(File& file, size_t capacity) : file_(file), block_(capacity) {}

OsStatus BlockWriter::Write(const void* data, size_t size) {
  if (size > block_.size() - used_) {
    OsStatus status = Flush();
    if (!status) return status;
    if (size > block_.size()) return file_.Write(data, size);
  }
  if (size != 0) std::memcpy(block_.data() + used_, data, size);
  used_ += size;
  return OsStatus::Ok();
}

OsStatus BlockWriter::AppendFile(File& from, uint64_t count, uint64_t& copied, bool& longer, bool* failedWriting) {
  copied = 0;
  longer = false;
  if (failedWriting) *failedWriting = false;
  // Up to a quarter of the block: a larger file would flush the block half empty.
  const bool small = count < block_.size() / 4;
  if (!small || static_cast<size_t>(count) + 1 > block_.size() - used_) {
    OsStatus status = Flush();
    if (!status) {
      if (failedWriting) *failedWriting = true;
      return status;
    }
  }
  if (small) {
    size_t got = 0;
    OsStatus status = from.ReadAtLeast(0, block_.data() + used_, static_cast<size_t>(count) + 1,
                                       static_cast<size_t>(count), got);
    if (!status) return status;
    longer = got > count;
    copied = std::min<uint64_t>(got, count);
    used_ += static_cast<size_t>(copied);
    return OsStatus::Ok();
  }
  OsStatus status = CopyRange(from, 0, count, file_, copied, failedWriting);
  if (status && copied == count) {
    uint8_t probe = 0;
    size_t got = 0;
    status = from.ReadAt(count, &probe, 1, got);
    longer = got != 0;
  }
  return status;
}

OsStatus BlockWriter::Flush() {
  const size_t pending = used_;
  used_ = 0;
  return pending == 0 ? OsStatus::Ok() : file_.Write(block_.data(), pending);
}

OsStatus LoadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, PathForm form) {
  File file;
  OsStatus status = File::OpenRead(path, file, form);
  if (!status) return status;
  const uint64_t size = file.SizeWhenOpened();
  if (size > static_cast<uint64_t>(SIZE_MAX / 2)) return OsStatus::Fail("file too large to load");
  bytes.resize(static_cast<size_t>(size));
  size_t got = 0;
  status = file.Read(bytes.data(), bytes.size(), got);
  if (!status) return status;
  // A file that shrank while we read it is loaded as far as it goes.
  bytes.resize(got);
  return file.Close();
}

OutputFile::~OutputFile() { Abandon(); }

OsStatus OutputFile::Open(const std::string& path, PathForm form) {
  Abandon();
  destination_ = form == PathForm::kTyped ? ResolvePath(path) : path;
  return OpenFor(detail::ExistsExact(destination_));
}

OsStatus OutputFile::OpenMissing(const std::string& path) {
  Abandon();
  destination_ = path;
  return OpenFor(false);
}

OsStatus OutputFile::OpenFor(bool destinationExists) {
  if (!destinationExists) {
    const size_t split = destination_.find_last_of('/');
    const std::string directory = split == std::string::npos ? std::string() : destination_.substr(0, split + 1);
    if (File::CreateUnnamed(directory, file_)) {
      unnamed_ = true;
      return OsStatus::Ok();
    }
  }
  return OpenNamedTemporary();
}

OsStatus OutputFile::OpenNamedTemporary() {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = detail::TemporaryNameBeside(destination_, attempt);
    const InterruptsHeld held;  // between creating the file and registering it
    OsStatus status = File::CreateNewExact(candidate, file_);
    if (status) {
      temporary_ = candidate;
      temporaryCleanup_ = InterruptCleanup::RemoveFile(temporary_);
      return status;
    }
    // A name taken by another file: try the next; any other failure is the answer.
    if (attempt == 99 || !Stat(candidate, PathForm::kExact).exists) return status;
  }
  return OsStatus::Fail("no free temporary name");
}

OsStatus OutputFile::CommitUnnamed() {
  unnamed_ = false;
  OsStatus status = file_.LinkAs(destination_);
  if (!status && detail::ExistsExact(destination_)) {
    // A file of that name appeared since Open: name ours beside it and rename it over.
    for (unsigned attempt = 0; attempt < 100 && temporary_.empty(); ++attempt) {
      const std::string candidate = detail::TemporaryNameBeside(destination_, attempt);
      const InterruptsHeld held;
      if (file_.LinkAs(candidate)) {
        temporary_ = candidate;
        temporaryCleanup_ = InterruptCleanup::RemoveFile(temporary_);
      }
    }
    if (!temporary_.empty()) return Commit();
  }
  if (!status) {
    file_.Close();  // the unnamed file vanishes with it
    return status;
  }
  status = file_.Close();
  if (!status) RemoveFile(destination_);  // named already, but its content may be short
  return status;
}

OsStatus OutputFile::Commit() {
  if (unnamed_) return CommitUnnamed();
  if (temporary_.empty()) return OsStatus::Fail("no output file open");
  OsStatus status = file_.Close();
  if (status) status = detail::RenameExact(temporary_, destination_);
  if (!status) {
    RemoveFile(temporary_);
  }
  temporaryCleanup_.Release();  // after the rename: until it, the temporary was ours to remove
  temporary_.clear();
  return status;
}

bool OutputFile::WouldReplace(const FileIdentity& identity) const {
  FileIdentity existing;
  return (unnamed_ || !temporary_.empty()) && detail::IdentityExact(destination_, existing) && existing == identity;
}

void OutputFile::Abandon() {
  if (unnamed_) {
    file_.Close();  // an unnamed file leaves nothing behind
    unnamed_ = false;
    return;
  }
  if (temporary_.empty()) return;
  file_.Close();
  RemoveFile(temporary_);
  temporaryCleanup_.Release();
  temporary_.clear();
}

std::string WrittenFiles::HolderOf(const std::string& exactPath) const {
  FileIdentity identity;
  if (!IdentityOf(exactPath, identity, PathForm::kExact)) return std::string();
  return HolderOf(identity);
}

void WrittenFiles::Record(const std::string& exactPath, const std::string& label) {
  FileIdentity identity;
  if (IdentityOf(exactPath, identity, PathForm::kExact)) Record(identity, label);
}

std::string WrittenFiles::HolderOf(const FileIdentity& identity) const {
  const auto found = labels_.find({identity.device, identity.index});
  return found == labels_.end() ? std::string() : found->second;
}

void WrittenFiles::Record(const FileIdentity& identity, const std::string& label) {
  labels_[{identity.device, identity.index}] = label;
}

std::string OutputClaims::Claim(const std::string& outputName, const std::string& input) {
  const auto inserted = holders_.emplace(NameKey(outputName), input);
  const std::string& holder = inserted.first->second;
  if (inserted.second || holder == input) return std::string();
  // "maps/a.btm" and "./maps/a.btm" are one input, not two that clash.
  FileIdentity earlier, later;
  if (IdentityOf(holder, earlier, PathForm::kExact) && IdentityOf(input, later, PathForm::kExact) && earlier == later) {
    return std::string();
  }
  return holder;
}

OsStatus MakeDirectoryWithParents(const std::string& path, bool* created) {
  bool existed = false;
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/' && path[i] != '\\') continue;
    const std::string parent = path.substr(0, i);
    // A drive ("c:") or a run of separators adds no directory of its own.
    const char last = parent.back();
    if (last == ':' || last == '/' || last == '\\' || Stat(parent).isDirectory) continue;
    const OsStatus status = MakeDirectory(parent, existed);
    if (!status) return status;
  }
  const OsStatus status = MakeDirectory(path, existed);
  if (created != nullptr) *created = status && !existed;
  return status;
}

OsStatus SaveWholeFile(const std::string& path, const void* data, size_t size, PathForm form) {
  OutputFile out;  // an unfinished file is removed when `out` goes
  OsStatus status = out.Open(path, form);
  if (status) status = out.Write(data, size);
  if (status) status = out.Commit();
  return status;
}

}  // namespace ql::platform
