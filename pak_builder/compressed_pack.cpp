// The archive writer for entries whose sizes are known only once written: mode choice, the
// pool of compressing threads, and the writer that lays the entries out behind a reserved
// directory.
#include "pak_builder/compressed_pack.h"

#include <algorithm>
#include <array>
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
// Files up to this size are compressed on the pool, each stream in memory until its turn; a
// larger one by the writing thread, streaming into the archive. Every file the pool takes
// waits for those before it, so the pool must hold the largest of them and still have room
// for the files behind it: otherwise a large file compressed on one thread leaves the others
// idle, and the writer with them.
constexpr uint64_t kPoolFileLimit = 16 * kMiB;
// Bounds on what the pool holds at once: files started but not yet written.
constexpr size_t kMaxWaitingFiles = 64;
constexpr uint64_t kMaxWaitingBytes = 48 * kMiB;
// No stream is shorter than this (two header bytes and the 16-bit end code).
constexpr uint64_t kShortestStream = 4;

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

std::string WriteError(const std::string& archiveName, const std::string& message) {
  return ProblemLine("Write error", archiveName, message);
}

std::string SizeChanged(const std::string& path) {
  return ProblemLine("File changed", path, "its size changed while it was compressed");
}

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

// The stream size of each of the six choices at the fast level (UINT64_MAX where one failed).
std::array<uint64_t, 6> FastTrials(const uint8_t* data, size_t size, dcl::Imploder& imploder) {
  std::array<uint64_t, 6> trials;
  for (unsigned choice = 0; choice < 6; ++choice) {
    dcl::MemorySource source(data, size);
    dcl::CountingSink sink;
    const dcl::ImplodeResult result = imploder.Run(source, sink, Choice(choice, dcl::ImplodeLevel::kFast));
    trials[choice] = result.status == dcl::ImplodeStatus::kOk ? result.written : UINT64_MAX;
  }
  return trials;
}

// What became of one file: a stream shorter than the file, or nothing (store it).
struct Outcome {
  bool ok = false;
  std::string problem;  // when not ok
  bool compressed = false;
  std::vector<uint8_t> stream;  // when compressed
};

// Compresses a small file (up to kWholeTrialLimit) held in memory; see ChooseImplodeOptions
// for the mode.
void CompressInMemory(const std::vector<uint8_t>& data, dcl::ImplodeLevel level, dcl::Imploder& imploder,
                      Outcome& outcome) {
  outcome.ok = true;
  if (data.size() <= kShortestStream) return;
  const uint64_t limit = data.size() - 1;
  std::vector<uint8_t> stream;
  auto attempt = [&](const dcl::ImplodeOptions& options) {
    stream.clear();
    stream.reserve(data.size());
    dcl::MemorySource source(data.data(), data.size());
    dcl::VectorSink sink(stream);
    const dcl::ImplodeResult result = imploder.Run(source, sink, options, limit);
    if (result.status != dcl::ImplodeStatus::kOk) return;  // kOverLimit: not shorter than the file
    if (!outcome.compressed || stream.size() < outcome.stream.size()) {
      outcome.stream.swap(stream);
      outcome.compressed = true;
    }
  };
  if (level == dcl::ImplodeLevel::kFast) {
    for (unsigned choice = 0; choice < 6; ++choice) attempt(Choice(choice, level));
  } else {
    // Fast trials of the whole file rank the six modes, and the best level runs in those
    // that came within 1 % of the shortest trial: on 2,000 files from /usr that keeps
    // every stream within 1 % of the shortest of six best-level runs (the total within
    // 0.001 %), at half the work.
    const std::array<uint64_t, 6> trials = FastTrials(data.data(), data.size(), imploder);
    const uint64_t shortest = *std::min_element(trials.begin(), trials.end());
    for (unsigned choice = 0; choice < 6; ++choice) {
      if (trials[choice] - shortest <= shortest / 100) attempt(Choice(choice, level));
    }
  }
  // The stream may wait for its turn a while: it keeps only the memory it needs.
  outcome.stream.shrink_to_fit();
}

// Compresses the open `file` of `size` bytes (as scanned; larger than kWholeTrialLimit) into
// `sink`, in the mode its sample picks, and gives up with kOverLimit once the stream would
// not be shorter than the file. kReadFailed when the file could not be read or its size
// changed (`problem` says which), kWriteFailed when the sink refused; `written` is the
// stream's length on kOk.
dcl::ImplodeStatus CompressOpenFile(platform::File& file, const std::string& path, uint64_t size,
                                    dcl::ImplodeLevel level, dcl::Imploder& imploder, dcl::ByteSink& sink,
                                    uint64_t& written, std::string& problem) {
  // The sample ChooseImplodeOptions judges it by: pieces spread evenly from start to end.
  std::vector<uint8_t> sample(kSamplePieces * kSamplePiece);
  const uint64_t step = (size - kSamplePiece) / (kSamplePieces - 1);
  for (size_t piece = 0; piece < kSamplePieces; ++piece) {
    size_t got = 0;
    const platform::OsStatus status = file.ReadAt(step * piece, sample.data() + piece * kSamplePiece, kSamplePiece, got);
    if (!status || got != kSamplePiece) {
      problem = status ? SizeChanged(path) : ProblemLine("Cannot read", path, status.message);
      return dcl::ImplodeStatus::kReadFailed;
    }
  }
  const dcl::ImplodeOptions options = ChooseImplodeOptions(sample.data(), sample.size(), level, imploder);
  FileSource source(file);
  const dcl::ImplodeResult result = imploder.Run(source, sink, options, size - 1);
  if (result.status == dcl::ImplodeStatus::kReadFailed) {
    problem = ProblemLine("Cannot read", path, source.status.message);
  } else if (result.status == dcl::ImplodeStatus::kOk) {
    if (result.read != size || !StillSized(file, size, path, problem)) {
      if (problem.empty()) problem = SizeChanged(path);
      return dcl::ImplodeStatus::kReadFailed;
    }
    written = result.written;
  }
  return result.status;
}

// One file the pool compresses.
struct PoolTask {
  std::string path;
  uint64_t size = 0;  // as scanned
};

// Compresses small files on a few threads, ahead of the writer and in the order the writer
// takes them. Each outcome waits in memory until taken. The files started and not yet taken
// are at most kMaxWaitingFiles, and hold at most kMaxWaitingBytes unless only one waits, so
// the writer's next file can always start.
class CompressorPool {
 public:
  CompressorPool(std::vector<PoolTask> tasks, dcl::ImplodeLevel level, unsigned threads)
      : tasks_(std::move(tasks)), level_(level), outcomes_(tasks_.size()), done_(tasks_.size()) {
    threads = static_cast<unsigned>(std::min<size_t>(threads, tasks_.size()));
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

  // Waits for the outcome of the next task, in order, and hands it over.
  Outcome TakeNext() {
    std::unique_lock<std::mutex> lock(mutex_);
    const size_t index = taken_;
    changed_.wait(lock, [&] { return done_[index] != 0; });
    Outcome outcome = std::move(outcomes_[index]);
    outcomes_[index] = Outcome();
    waitingBytes_ -= tasks_[index].size;
    ++taken_;
    lock.unlock();
    changed_.notify_all();
    return outcome;
  }

 private:
  // Called with the lock held, for task next_. Tasks taken_ to next_ - 1 are waiting.
  bool MayStart() const {
    const size_t waitingFiles = next_ - taken_;
    if (waitingFiles == 0) return true;
    return waitingFiles < kMaxWaitingFiles && waitingBytes_ + tasks_[next_].size <= kMaxWaitingBytes;
  }

  void Work() {
    dcl::Imploder imploder;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_ && next_ < tasks_.size()) {
      if (!MayStart()) {
        changed_.wait(lock);
        continue;
      }
      const size_t index = next_++;
      waitingBytes_ += tasks_[index].size;
      lock.unlock();
      Outcome outcome = Compress(tasks_[index], imploder);
      lock.lock();
      outcomes_[index] = std::move(outcome);
      done_[index] = 1;
      changed_.notify_all();
    }
  }

  Outcome Compress(const PoolTask& task, dcl::Imploder& imploder) const {
    Outcome outcome;
    platform::File file;
    if (!OpenChecked(task.path, task.size, file, outcome.problem)) return outcome;
    if (task.size > kWholeTrialLimit) {
      // Streamed from the file: only the stream is held, never more than the file's size.
      outcome.stream.reserve(static_cast<size_t>(task.size));
      dcl::VectorSink sink(outcome.stream);
      uint64_t written = 0;
      const dcl::ImplodeStatus status =
          CompressOpenFile(file, task.path, task.size, level_, imploder, sink, written, outcome.problem);
      outcome.ok = status == dcl::ImplodeStatus::kOk || status == dcl::ImplodeStatus::kOverLimit;
      outcome.compressed = status == dcl::ImplodeStatus::kOk;
      if (!outcome.compressed) outcome.stream = std::vector<uint8_t>();
      outcome.stream.shrink_to_fit();
      return outcome;
    }
    std::vector<uint8_t> data(static_cast<size_t>(task.size));
    size_t got = 0;
    const platform::OsStatus status = file.Read(data.data(), data.size(), got);
    if (!status) {
      outcome.problem = ProblemLine("Cannot read", task.path, status.message);
      return outcome;
    }
    if (got != data.size()) {
      outcome.problem = SizeChanged(task.path);
      return outcome;
    }
    if (!StillSized(file, task.size, task.path, outcome.problem)) return outcome;
    CompressInMemory(data, level_, imploder, outcome);
    return outcome;
  }

  const std::vector<PoolTask> tasks_;
  const dcl::ImplodeLevel level_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Outcome> outcomes_;
  std::vector<uint8_t> done_;  // 1 once outcomes_[i] is there
  size_t next_ = 0;            // the next task a worker starts
  size_t taken_ = 0;           // the next task the writer takes
  uint64_t waitingBytes_ = 0;  // sizes of the files started and not yet taken
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// A file too large for the pool, compressed by the writer straight into the archive at its
// current position. If the stream does not come out shorter than the file, the file is
// copied over it as a stored entry instead. `storedSize` gets the entry's size there.
bool WriteLargeEntry(const std::string& path, uint64_t size, uint64_t offset, dcl::ImplodeLevel level,
                     dcl::Imploder& imploder, platform::File& archive, const std::string& archiveName,
                     uint64_t& storedSize, std::string& problem) {
  platform::File file;
  if (!OpenChecked(path, size, file, problem)) return false;
  FileSink sink(archive);
  const dcl::ImplodeStatus status =
      CompressOpenFile(file, path, size, level, imploder, sink, storedSize, problem);
  if (status == dcl::ImplodeStatus::kWriteFailed) problem = WriteError(archiveName, sink.status.message);
  if (status != dcl::ImplodeStatus::kOverLimit) return status == dcl::ImplodeStatus::kOk;
  // Not shorter than the file: store it, over what the attempt wrote (always less).
  const platform::OsStatus sought = archive.Seek(offset);
  if (!sought) {
    problem = WriteError(archiveName, sought.message);
    return false;
  }
  storedSize = size;
  platform::BlockWriter unbuffered(archive, 0);
  return CopyFileData(path, static_cast<uint32_t>(size), unbuffered, archiveName, problem);
}

// The three routes an entry's data take into the archive.
enum class Route {
  kCopy,      // bytes copied as they are: a file stored, or a run of entries kept from an archive
  kPooled,    // a small file compressed on the pool, stored if that is not shorter
  kStreamed,  // a large file compressed by the writer straight into the archive
};

Route RouteOf(const PackJob& job) {
  if (!job.compress || job.kept != nullptr) return Route::kCopy;
  return job.size <= kPoolFileLimit ? Route::kPooled : Route::kStreamed;
}

// Where the run of kept entries that starts at jobs[first] ends: the entries behind it whose
// data lie in the old archive right behind one another's, as they will in the new one.
// Between two changes every entry is such a run, copied in one piece: the system's copy
// then meets whole blocks (which a file system with reflinks shares instead of copying)
// rather than an entry's odd ends.
size_t KeptRunEnd(const std::vector<PackJob>& jobs, size_t first) {
  size_t end = first + 1;
  while (end < jobs.size() && jobs[end].kept != nullptr &&
         jobs[end].kept->offset == uint64_t{jobs[end - 1].kept->offset} + jobs[end - 1].kept->storedSize) {
    ++end;
  }
  return end;
}

// The kCopy route for kept entries: the stored bytes of jobs[first] to jobs[end - 1], which
// lie back to back in `keptFrom`, in one copy.
bool CopyKeptRun(const std::vector<PackJob>& jobs, size_t first, size_t end, platform::File& keptFrom,
                 platform::File& archive, const std::string& archiveName, std::string& problem) {
  const uint64_t start = jobs[first].kept->offset;
  const uint64_t count = uint64_t{jobs[end - 1].kept->offset} + jobs[end - 1].kept->storedSize - start;
  uint64_t copied = 0;
  bool failedWriting = false;
  const platform::OsStatus status = platform::CopyRange(keptFrom, start, count, archive, copied, &failedWriting);
  if (status && copied == count) return true;
  // The entry the copy stopped in.
  size_t at = first;
  while (at + 1 < end && jobs[at + 1].kept->offset <= start + copied) ++at;
  if (!status) {
    problem = failedWriting ? WriteError(archiveName, status.message)
                            : ProblemLine("Cannot copy", jobs[at].name, status.message);
  } else {
    problem = ProblemLine("Cannot copy", jobs[at].name, "the archive ended inside the entry's data");
  }
  return false;
}

// The pooled route: the stream the pool made, or the file stored.
bool WritePooled(const PackJob& job, Outcome outcome, platform::File& archive, const std::string& archiveName,
                 uint64_t& storedSize, std::string& problem) {
  if (!outcome.ok) {
    problem = outcome.problem;
    return false;
  }
  if (!outcome.compressed) {
    platform::BlockWriter unbuffered(archive, 0);
    return CopyFileData(job.path, static_cast<uint32_t>(job.size), unbuffered, archiveName, problem);
  }
  const platform::OsStatus status = archive.Write(outcome.stream.data(), outcome.stream.size());
  if (!status) problem = WriteError(archiveName, status.message);
  storedSize = outcome.stream.size();
  return static_cast<bool>(status);
}

std::string SizesText(const PakEntry& entry) {
  if (entry.IsStored()) return std::string();
  return " : " + std::to_string(entry.originalSize) + " -> " + std::to_string(entry.storedSize);
}

}  // namespace

dcl::ImplodeOptions ChooseImplodeOptions(const uint8_t* sample, size_t size, dcl::ImplodeLevel level,
                                         dcl::Imploder& imploder) {
  const std::array<uint64_t, 6> trials = FastTrials(sample, size, imploder);
  unsigned best = 5;  // coded literals with the largest dictionary when nothing is shorter
  uint64_t bestSize = UINT64_MAX;
  for (unsigned choice = 0; choice < 6; ++choice) {
    if (trials[choice] < bestSize) {
      bestSize = trials[choice];
      best = choice;
    }
  }
  return Choice(best, level);
}

int WritePakJobs(const std::vector<PackJob>& jobs, const std::string& archiveName, const CompressedPackOptions& options,
                 platform::File* keptFrom) {
  // Names and sizes fix the directory's length; where the data end is learnt entry by entry.
  std::vector<PakInput> inputs;
  inputs.reserve(jobs.size());
  for (const PackJob& job : jobs) inputs.push_back({job.name, job.kept ? job.kept->originalSize : job.size});
  uint64_t offset = 0;
  size_t failedIndex = 0;
  const PakStatus plan = PlanDirectory(inputs, offset, failedIndex);
  if (plan != PakStatus::kOk) {
    const PackJob& job = jobs[failedIndex];
    return PackFailed(ProblemLine("Cannot pack", job.path.empty() ? job.name : job.path, PakStatusMessage(plan)));
  }
  platform::OutputFile archive;
  platform::OsStatus status = archive.Open(archiveName);
  if (!status) return PackFailed(ProblemLine("Cannot create", archiveName, status.message));
  const std::vector<uint8_t> reserved(static_cast<size_t>(offset), 0);
  status = archive.Write(reserved.data(), reserved.size());
  if (!status) return PackFailed(WriteError(archiveName, status.message));

  std::vector<PoolTask> tasks;
  for (const PackJob& job : jobs) {
    if (RouteOf(job) == Route::kPooled) tasks.push_back({job.path, job.size});
  }
  unsigned threads = options.threads;
  if (threads == 0) threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  CompressorPool pool(std::move(tasks), options.level, threads);
  dcl::Imploder imploder;  // for the streamed route

  std::vector<PakEntry> entries(jobs.size());
  size_t keptCopiedUntil = 0;  // kept entries before this one are already in the archive
  for (size_t index = 0; index < jobs.size(); ++index) {
    const PackJob& job = jobs[index];
    PakEntry& entry = entries[index];
    entry.name = job.name;
    entry.originalSize = static_cast<uint32_t>(inputs[index].size);
    uint64_t storedSize = entry.originalSize;
    std::string problem;
    bool ok = false;
    switch (RouteOf(job)) {
      case Route::kCopy:
        if (job.kept == nullptr) {
          platform::BlockWriter unbuffered(archive.file(), 0);
          ok = CopyFileData(job.path, static_cast<uint32_t>(job.size), unbuffered, archiveName, problem);
        } else {
          storedSize = job.kept->storedSize;
          ok = true;  // copied already with the run it belongs to, unless it starts one
          if (index >= keptCopiedUntil) {
            keptCopiedUntil = KeptRunEnd(jobs, index);
            ok = CopyKeptRun(jobs, index, keptCopiedUntil, *keptFrom, archive.file(), archiveName, problem);
          }
        }
        break;
      case Route::kPooled:
        ok = WritePooled(job, pool.TakeNext(), archive.file(), archiveName, storedSize, problem);
        break;
      case Route::kStreamed:
        ok = WriteLargeEntry(job.path, job.size, offset, options.level, imploder, archive.file(), archiveName,
                             storedSize, problem);
        break;
    }
    if (ok && storedSize > kPakMaxArchiveSize - offset) {
      problem = ProblemLine("Cannot pack", job.path.empty() ? job.name : job.path,
                            PakStatusMessage(PakStatus::kArchiveTooLarge));
      ok = false;
    }
    if (!ok) {
      if (!job.verb.empty()) Print(job.verb + " : " + PrintableName(job.name) + "\n");
      return PackFailed(problem);  // the temporary archive goes with `archive`
    }
    entry.offset = static_cast<uint32_t>(offset);
    entry.storedSize = static_cast<uint32_t>(storedSize);
    offset += storedSize;
    if (!job.verb.empty()) Print(job.verb + " : " + PrintableName(job.name) + SizesText(entry) + "\n");
  }
  const std::vector<uint8_t> directoryBytes = EncodePakDirectory(entries);
  status = archive.file().Seek(0);
  if (status) status = archive.Write(directoryBytes.data(), directoryBytes.size());
  // The archive read from is closed before its replacement is renamed over it, which some
  // systems refuse for a file still open.
  if (status && keptFrom) status = keptFrom->Close();
  if (status) status = archive.Commit();
  if (!status) return PackFailed(WriteError(archiveName, status.message));
  Print("\nDone\n\n");
  return kPackDone;
}

int WriteCompressedPak(const std::string& directory, const std::string& archiveName,
                       const std::vector<PakInput>& inputs, const CompressedPackOptions& options) {
  std::vector<PackJob> jobs;
  jobs.reserve(inputs.size());
  for (const PakInput& input : inputs) {
    PackJob job;
    job.name = input.name;
    job.path = platform::FoundPath(directory, input.name);
    job.size = input.size;
    job.compress = true;
    jobs.push_back(std::move(job));
  }
  return WritePakJobs(jobs, archiveName, options, nullptr);
}

}  // namespace ql::pak
