// The compressing archive writer: mode choice, the pool of compressing threads and the
// writer that lays the entries out behind a reserved directory.
#include "pak_builder/compressed_pack.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "common/text.h"
#include "pak_builder/ql_pack.h"
#include "platform/platform.h"

namespace ql::pak {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// A file up to this size is tried in all six modes whole: the best stream is kept as it is.
constexpr size_t kWholeTrialLimit = 64 * 1024;
// A larger file is judged by this many pieces of this size from across it.
constexpr size_t kSamplePieces = 4;
constexpr size_t kSamplePiece = 16 * 1024;
// Files up to this size are compressed on the pool, each in memory (file and stream); a
// larger one by the writing thread, streaming into the archive.
constexpr uint64_t kPoolFileLimit = 2 * kMiB;
// Bounds on what the pool holds at once: files started but not yet written.
constexpr size_t kMaxWaitingFiles = 8;
constexpr uint64_t kMaxWaitingBytes = 8 * kMiB;
// No stream is shorter than this (two header bytes and the 16-bit end code).
constexpr uint64_t kShortestStream = 4;

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int Failed(const std::string& problem) {
  Print(problem);
  Print("\nFailed\n\n");
  return kPackFailed;
}

std::string WriteError(const std::string& archiveName, const std::string& message) {
  return ProblemLine("Write error", archiveName, message);
}

std::string SizeChanged(const std::string& path) {
  return ProblemLine("File changed", path, "its size changed while it was compressed");
}

class CountingSink : public dcl::ByteSink {
 public:
  bool Write(const uint8_t*, size_t) override { return true; }
};

class FileSource : public dcl::ByteSource {
 public:
  explicit FileSource(platform::File& file) : file_(file), buffer_(64 * 1024) {}
  bool Next(const uint8_t*& data, size_t& size) override {
    data = buffer_.data();
    status = file_.Read(buffer_.data(), buffer_.size(), size);
    return static_cast<bool>(status);
  }
  platform::OsStatus status;

 private:
  platform::File& file_;
  std::vector<uint8_t> buffer_;
};

class FileSink : public dcl::ByteSink {
 public:
  explicit FileSink(platform::File& file) : file_(file) {}
  bool Write(const uint8_t* data, size_t size) override {
    status = file_.Write(data, size);
    return static_cast<bool>(status);
  }
  platform::OsStatus status;

 private:
  platform::File& file_;
};

// Whether the open file still has `size` bytes, and no more, after being read.
bool StillSized(platform::File& file, uint64_t size, const std::string& path, std::string& problem) {
  uint64_t sizeNow = 0;
  const platform::OsStatus status = file.Size(sizeNow);
  if (!status) {
    problem = ProblemLine("Cannot read", path, status.message);
    return false;
  }
  if (sizeNow != size) {
    problem = SizeChanged(path);
    return false;
  }
  return EndsAtItsSize(file, size, path, problem);
}

dcl::ImplodeOptions Choice(unsigned index, dcl::ImplodeLevel level) {
  dcl::ImplodeOptions options;
  options.codedLiterals = index >= 3;
  options.dictionaryBits = 4 + index % 3;
  options.level = level;
  return options;
}

// What became of one file: a stream shorter than the file, or nothing (store it).
struct Outcome {
  bool ok = false;
  std::string problem;  // when not ok
  bool compressed = false;
  std::vector<uint8_t> stream;  // when compressed
};

// The sample ChooseImplodeOptions judges a large file by: pieces spread evenly from its
// start to its end.
template <typename ReadPiece>
bool GatherSample(uint64_t size, std::vector<uint8_t>& sample, ReadPiece readPiece) {
  sample.resize(kSamplePieces * kSamplePiece);
  const uint64_t step = (size - kSamplePiece) / (kSamplePieces - 1);
  for (size_t piece = 0; piece < kSamplePieces; ++piece) {
    if (!readPiece(step * piece, sample.data() + piece * kSamplePiece)) return false;
  }
  return true;
}

// Compresses a whole file held in memory; see ChooseImplodeOptions for the mode.
void CompressInMemory(const std::vector<uint8_t>& data, dcl::ImplodeLevel level, dcl::Imploder& imploder,
                      Outcome& outcome) {
  outcome.ok = true;
  if (data.size() <= kShortestStream) return;
  const uint64_t limit = data.size() - 1;
  std::vector<uint8_t> stream;
  auto attempt = [&](const dcl::ImplodeOptions& options) {
    stream.clear();
    dcl::MemorySource source(data.data(), data.size());
    dcl::VectorSink sink(stream);
    const dcl::ImplodeResult result = imploder.Run(source, sink, options, limit);
    if (result.status != dcl::ImplodeStatus::kOk) return;  // kOverLimit: not shorter than the file
    if (!outcome.compressed || stream.size() < outcome.stream.size()) {
      outcome.stream.swap(stream);
      outcome.compressed = true;
    }
  };
  outcome.stream.reserve(data.size());
  stream.reserve(data.size());
  if (data.size() <= kWholeTrialLimit) {
    for (unsigned choice = 0; choice < 6; ++choice) attempt(Choice(choice, level));
  } else {
    std::vector<uint8_t> sample;
    GatherSample(data.size(), sample, [&](uint64_t at, uint8_t* into) {
      std::copy(data.begin() + static_cast<std::ptrdiff_t>(at),
                data.begin() + static_cast<std::ptrdiff_t>(at + kSamplePiece), into);
      return true;
    });
    attempt(ChooseImplodeOptions(sample.data(), sample.size(), level, imploder));
  }
  // The stream may wait for its turn a while: it keeps only the memory it needs.
  outcome.stream.shrink_to_fit();
}

// Compresses `count` files on a few threads, in directory order, keeping each outcome until
// the writer takes it. Files above kPoolFileLimit are left to the writer.
class CompressorPool {
 public:
  CompressorPool(const std::string& directory, const std::vector<PakEntry>& entries, dcl::ImplodeLevel level,
                 unsigned threads)
      : directory_(directory), entries_(entries), level_(level), outcomes_(entries.size()), done_(entries.size()) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~CompressorPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  CompressorPool(const CompressorPool&) = delete;
  CompressorPool& operator=(const CompressorPool&) = delete;

  static bool Takes(const PakEntry& entry) { return entry.originalSize <= kPoolFileLimit; }

  // Waits for the outcome of pool entry `index` and hands it over.
  Outcome Take(size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done_[index] != 0; });
    Outcome outcome = std::move(outcomes_[index]);
    outcomes_[index] = Outcome();
    waitingBytes_ -= entries_[index].originalSize;
    waitingFiles_ -= 1;
    writerAt_ = index + 1;
    lock.unlock();
    changed_.notify_all();
    return outcome;
  }

  // The writer has moved past entry `index`, which was not the pool's.
  void Passed(size_t index) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      writerAt_ = index + 1;
    }
    changed_.notify_all();
  }

 private:
  // Whether the next entry may start now: always when nothing waits (so the writer's next
  // entry can never be held up), else within the bounds.
  bool MayStart(size_t index) const {
    if (waitingFiles_ == 0) return true;
    return index < writerAt_ + kMaxWaitingFiles && waitingFiles_ < kMaxWaitingFiles &&
           waitingBytes_ + entries_[index].originalSize <= kMaxWaitingBytes;
  }

  void Work() {
    dcl::Imploder imploder;
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      while (next_ < entries_.size() && !Takes(entries_[next_])) ++next_;
      if (stop_ || next_ >= entries_.size()) return;
      if (!MayStart(next_)) {
        changed_.wait(lock);
        continue;
      }
      const size_t index = next_++;
      waitingBytes_ += entries_[index].originalSize;
      waitingFiles_ += 1;
      lock.unlock();
      Outcome outcome = Compress(entries_[index], imploder);
      lock.lock();
      outcomes_[index] = std::move(outcome);
      done_[index] = 1;
      changed_.notify_all();
    }
  }

  Outcome Compress(const PakEntry& entry, dcl::Imploder& imploder) const {
    Outcome outcome;
    const std::string path = platform::FoundPath(directory_, entry.name);
    platform::File file;
    if (!OpenChecked(path, entry.originalSize, file, outcome.problem)) return outcome;
    std::vector<uint8_t> data(entry.originalSize);
    size_t got = 0;
    const platform::OsStatus status = file.Read(data.data(), data.size(), got);
    if (!status) {
      outcome.problem = ProblemLine("Cannot read", path, status.message);
      return outcome;
    }
    if (got != data.size()) {
      outcome.problem = SizeChanged(path);
      return outcome;
    }
    if (!StillSized(file, entry.originalSize, path, outcome.problem)) return outcome;
    CompressInMemory(data, level_, imploder, outcome);
    return outcome;
  }

  const std::string& directory_;
  const std::vector<PakEntry>& entries_;
  dcl::ImplodeLevel level_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Outcome> outcomes_;
  std::vector<uint8_t> done_;  // 1 once outcomes_[i] is there
  size_t next_ = 0;            // the next entry a worker looks at
  size_t writerAt_ = 0;        // the entry the writer waits for or works on
  size_t waitingFiles_ = 0;    // started and not yet taken
  uint64_t waitingBytes_ = 0;  // their file sizes
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// A file too large for the pool, compressed by the writer straight into the archive at its
// current position. If the stream does not come out shorter than the file, the file is
// copied over it as a stored entry instead. `storedSize` gets the entry's size there.
bool WriteLargeEntry(const std::string& path, const PakEntry& entry, uint64_t offset, dcl::ImplodeLevel level,
                     dcl::Imploder& imploder, platform::File& archive, const std::string& archiveName,
                     uint32_t& storedSize, std::string& problem) {
  platform::File file;
  if (!OpenChecked(path, entry.originalSize, file, problem)) return false;
  std::vector<uint8_t> sample;
  platform::OsStatus status;
  const bool sampled = GatherSample(entry.originalSize, sample, [&](uint64_t at, uint8_t* into) {
    size_t got = 0;
    status = file.ReadAt(at, into, kSamplePiece, got);
    return status && got == kSamplePiece;
  });
  if (!sampled) {
    problem = status ? SizeChanged(path) : ProblemLine("Cannot read", path, status.message);
    return false;
  }
  const dcl::ImplodeOptions options = ChooseImplodeOptions(sample.data(), sample.size(), level, imploder);
  FileSource source(file);
  FileSink sink(archive);
  const dcl::ImplodeResult result = imploder.Run(source, sink, options, entry.originalSize - 1);
  if (result.status == dcl::ImplodeStatus::kReadFailed) {
    problem = ProblemLine("Cannot read", path, source.status.message);
    return false;
  }
  if (result.status == dcl::ImplodeStatus::kWriteFailed) {
    problem = WriteError(archiveName, sink.status.message);
    return false;
  }
  if (result.status == dcl::ImplodeStatus::kOk) {
    if (result.read != entry.originalSize || !StillSized(file, entry.originalSize, path, problem)) {
      if (problem.empty()) problem = SizeChanged(path);
      return false;
    }
    storedSize = static_cast<uint32_t>(result.written);
    return true;
  }
  // Not shorter than the file: store it, over what the attempt wrote (always less).
  status = archive.Seek(offset);
  if (!status) {
    problem = WriteError(archiveName, status.message);
    return false;
  }
  storedSize = entry.originalSize;
  return CopyFileData(path, entry.originalSize, archive, archiveName, problem);
}

}  // namespace

dcl::ImplodeOptions ChooseImplodeOptions(const uint8_t* sample, size_t size, dcl::ImplodeLevel level,
                                         dcl::Imploder& imploder) {
  unsigned best = 5;  // coded literals with the largest dictionary when nothing is shorter
  uint64_t bestSize = UINT64_MAX;
  for (unsigned choice = 0; choice < 6; ++choice) {
    dcl::MemorySource source(sample, size);
    CountingSink sink;
    const dcl::ImplodeResult result = imploder.Run(source, sink, Choice(choice, dcl::ImplodeLevel::kFast));
    if (result.status == dcl::ImplodeStatus::kOk && result.written < bestSize) {
      bestSize = result.written;
      best = choice;
    }
  }
  return Choice(best, level);
}

int WriteCompressedPak(const std::string& directory, const std::string& archiveName,
                       const std::vector<PakInput>& inputs, const CompressedPackOptions& options) {
  // Sizes are planned as if every entry were stored: no stream is longer than its file, so
  // whatever the plan admits, the compressed archive fits as well.
  std::vector<PakEntry> entries;
  if (!PlanOrReport(directory, inputs, entries)) return kPackFailed;
  platform::OutputFile archive;
  platform::OsStatus status = archive.Open(archiveName);
  if (!status) return Failed(ProblemLine("Cannot create", archiveName, status.message));

  // Room for header and directory, whose length the names alone fix.
  const std::vector<uint8_t> reserved(EncodePakDirectory(entries).size(), 0);
  status = archive.Write(reserved.data(), reserved.size());
  if (!status) return Failed(WriteError(archiveName, status.message));

  unsigned threads = options.threads;
  if (threads == 0) threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  CompressorPool pool(directory, entries, options.level, threads);
  dcl::Imploder imploder;  // for the files too large for the pool
  uint64_t offset = reserved.size();
  for (size_t index = 0; index < entries.size(); ++index) {
    PakEntry& entry = entries[index];
    const std::string path = platform::FoundPath(directory, entry.name);
    std::string problem;
    bool ok = true;
    uint32_t storedSize = entry.originalSize;
    if (CompressorPool::Takes(entry)) {
      Outcome outcome = pool.Take(index);
      ok = outcome.ok;
      problem = outcome.problem;
      if (ok && outcome.compressed) {
        status = archive.Write(outcome.stream.data(), outcome.stream.size());
        if (!status) problem = WriteError(archiveName, status.message);
        ok = static_cast<bool>(status);
        storedSize = static_cast<uint32_t>(outcome.stream.size());
      } else if (ok) {
        ok = CopyFileData(path, entry.originalSize, archive.file(), archiveName, problem);
      }
    } else {
      pool.Passed(index);
      ok = WriteLargeEntry(path, entry, offset, options.level, imploder, archive.file(), archiveName, storedSize,
                           problem);
    }
    if (!ok) {
      Print("pack : " + PrintableName(entry.name) + "\n");
      return Failed(problem);  // the temporary archive goes with `archive`
    }
    entry.offset = static_cast<uint32_t>(offset);
    entry.storedSize = storedSize;
    offset += storedSize;
    std::string line = "pack : " + PrintableName(entry.name);
    if (!entry.IsStored()) line += " : " + std::to_string(entry.originalSize) + " -> " + std::to_string(storedSize);
    Print(line + "\n");
  }
  const std::vector<uint8_t> directoryBytes = EncodePakDirectory(entries);
  status = archive.file().Seek(0);
  if (status) status = archive.Write(directoryBytes.data(), directoryBytes.size());
  if (status) status = archive.Commit();
  if (!status) return Failed(WriteError(archiveName, status.message));
  Print("\nDone\n\n");
  return kPackDone;
}

}  // namespace ql::pak
