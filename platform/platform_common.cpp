// The system-independent half of the platform layer: wildcard matching, the sorted
// directory search, whole-file loading and the write-then-rename output file.
#include <algorithm>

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

bool FileFinder::First(const std::string& pattern, FindRecord& record) {
  Close();
  const size_t split = pattern.find_last_of("/\\");
  std::string directory = split == std::string::npos ? std::string(".") : pattern.substr(0, split + 1);
  const std::string wildcard = split == std::string::npos ? pattern : pattern.substr(split + 1);
  if (wildcard.empty()) return false;

  std::vector<FindRecord> entries;
  if (!detail::ListDirectory(directory, entries)) return false;
  for (FindRecord& entry : entries) {
    if (WildcardMatch(wildcard, entry.name)) matches_.push_back(std::move(entry));
  }
  std::sort(matches_.begin(), matches_.end(), SearchOrder);
  return Next(record);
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

OsStatus CopyThroughBuffer(File& from, uint64_t offset, uint64_t count, File& to, uint64_t& copied) {
  if (copied >= count) return OsStatus::Ok();
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(count - copied, uint64_t{1} << 20)));
  while (copied < count) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count - copied, buffer.size()));
    size_t got = 0;
    OsStatus status = from.ReadAt(offset + copied, buffer.data(), want, got);
    if (!status) return status;
    if (got == 0) break;  // the source ended first
    status = to.Write(buffer.data(), got);
    if (!status) return status;
    copied += got;
  }
  return OsStatus::Ok();
}

}  // namespace detail

OsStatus LoadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  File file;
  OsStatus status = File::OpenRead(path, file);
  if (!status) return status;
  uint64_t size = 0;
  status = file.Size(size);
  if (!status) return status;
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

OsStatus OutputFile::Open(const std::string& path) {
  Abandon();
  const std::string resolved = ResolvePath(path);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = detail::TemporaryNameBeside(resolved, attempt);
    if (Stat(candidate).exists) continue;
    OsStatus status = File::CreateNew(candidate, file_);
    if (status) {
      destination_ = resolved;
      temporary_ = candidate;
      return status;
    }
    if (attempt == 99 || Stat(candidate).exists == false) return status;
  }
  return OsStatus::Fail("no free temporary name");
}

OsStatus OutputFile::Commit() {
  if (temporary_.empty()) return OsStatus::Fail("no output file open");
  OsStatus status = file_.Close();
  if (status) status = RenameReplace(temporary_, destination_);
  if (!status) {
    RemoveFile(temporary_);
  }
  temporary_.clear();
  return status;
}

void OutputFile::Abandon() {
  if (temporary_.empty()) return;
  file_.Close();
  RemoveFile(temporary_);
  temporary_.clear();
}

}  // namespace ql::platform
