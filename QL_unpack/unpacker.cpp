#include "QL_unpack/unpacker.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include "QL_unpack/archive_directory.h"
#include "QL_unpack/carried_program.h"
#include "QL_unpack/unpack_plan.h"
#include "QL_unpack/work_directory.h"
#include "common/text.h"
#include "pak_extractor/xtrak.h"
#include "platform/platform.h"

namespace ql::unpack {
namespace {

// The ZIP extractor ends with 0 only when it wrote every member of every file it was given.
constexpr int kZipExtractorComplete = 0;
// Batches carried out at once, at most: beyond four the disk, not the decoder, sets the pace.
constexpr unsigned kMaxBatchesAtOnce = 4;
// Paths in one ZIP extractor run, well below the 32,767 characters of a Windows command line.
constexpr size_t kMaxBatchArgumentBytes = 24000;
// Work (bytes of decoding, see EntryWork) below which one more process costs more CPU time
// than it saves wall time: measured on 20,000 tiny stored files, four processes writing into
// one directory took 1.8 times the CPU time of one for a tenth less wall time.
constexpr uint64_t kMinBatchWork = 8u << 20;

// One cause each; kProblemTexts turns them into the lead of the printed line.
enum class Problem {
  kArchiveNotFound,
  kCannotOpenArchive,
  kBadArchive,
  kDirectoryCutShort,
  kEntriesNotExtracted,
  kCannotLocateArchive,
  kCannotCreateDirectory,
  kCannotCreateWorkDirectory,
  kCannotWriteProgram,
  kCannotStartProgram,
  kArchiveNotExtracted,
  kUnsafeEntryName,
  kEntryNotExtracted,
  kEntryNotExpanded,
  kEntryReplaced,
  kWrapperNotKept,
  kWorkDirectoryNotRemoved,
  kIncomplete,
};

struct ProblemText {
  Problem problem;
  const char* text;
};

constexpr ProblemText kProblemTexts[] = {
    {Problem::kArchiveNotFound, "File not found"},
    {Problem::kCannotOpenArchive, "Cannot open"},
    {Problem::kBadArchive, "Bad file format"},
    {Problem::kDirectoryCutShort, "Archive directory cut short"},
    {Problem::kEntriesNotExtracted, "Some entries not extracted"},
    {Problem::kCannotLocateArchive, "Cannot locate archive"},
    {Problem::kCannotCreateDirectory, "Cannot create directory"},
    {Problem::kCannotCreateWorkDirectory, "Cannot create a private directory"},
    {Problem::kCannotWriteProgram, "Cannot write program"},
    {Problem::kCannotStartProgram, "Cannot start program"},
    {Problem::kArchiveNotExtracted, "Archive not extracted"},
    {Problem::kUnsafeEntryName, "Entry name refused"},
    {Problem::kEntryNotExtracted, "Entry not extracted"},
    {Problem::kEntryNotExpanded, "Entry not expanded"},
    {Problem::kEntryReplaced, "Entry replaced"},
    {Problem::kWrapperNotKept, "Wrapper not kept"},
    {Problem::kWorkDirectoryNotRemoved, "Cannot remove the private directory"},
    {Problem::kIncomplete, "Unpacking incomplete"},
};

const char* ProblemLead(Problem problem) {
  for (const ProblemText& entry : kProblemTexts) {
    if (entry.problem == problem) return entry.text;
  }
  return "Problem";
}

// Prints "LEAD : SUBJECT\n", or "LEAD : SUBJECT : DETAIL\n" when there is a detail.
void Report(Problem problem, const std::string& subject, const std::string& detail = std::string()) {
  const std::string line = ProblemLine(ProblemLead(problem), subject, detail);
  std::fwrite(line.data(), 1, line.size(), stdout);
}

std::string StatusText(const char* program, int exitCode) {
  return std::string("the ") + program + " ended with status " + std::to_string(exitCode);
}

// The directory part of an absolute path, without the separator.
std::string ParentOf(const std::string& path) {
  const size_t separator = path.find_last_of(HostNameRules() == NameRules::kWindows ? "/\\" : "/");
  if (separator == std::string::npos) return std::string();
  return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

// One entry on its way. Its paths are formed when needed (TargetOf, WrapperOf), so that
// the run holds little more per entry than the plan does.
struct Arrival {
  const DirectoryEntry* entry = nullptr;
  bool existedBefore = false;  // its target was there before the extractors ran (see formerFiles_)
  bool wrapperWritten = false;
  uint32_t batch = 0;  // the batch that carries it out, whose subdirectory holds its wrapper
};

// What one program run of a batch did.
struct ProgramRun {
  bool ran = false;  // it was due to run
  platform::OsStatus started;
  int exitCode = -1;
  std::string outputFile;  // what it printed
};

// A batch is carried out by one PAK extractor run over its entries, then one ZIP extractor
// run over the wrappers that one wrote.
struct BatchRun {
  ProgramRun extract;
  ProgramRun expand;
  bool wrappersRemoved = false;  // all its entries arrived, so the wrappers went at once
};

// One run of the unpacker over one archive.
class UnpackRun {
 public:
  UnpackRun(ProgramImage pakExtractor, ProgramImage zipExtractor)
      : pakExtractor_("tool1.exe", pakExtractor), zipExtractor_("tool2.exe", zipExtractor) {}

  int Run(const std::string& archiveArgument, const std::string& outputOption);

 private:
  bool ReadArchive(const std::string& archiveArgument);
  void ReportPlan();
  bool PrepareOutput(const std::string& archiveArgument, const std::string& outputOption);
  platform::OsStatus CreateWorkDirectory(const std::string& parent);
  bool PreparePrograms();
  void ListArrivals();
  std::vector<Batch> SplitIntoBatches(size_t processes) const;
  void CarryOut();
  bool WriteList(const Batch& batch, const std::string& path);
  void RunBatch(const Batch& batch, size_t index, BatchRun& run);
  void RemoveWrappers(const Batch& batch);
  void ShowResults(const std::vector<Batch>& batches, const std::vector<BatchRun>& runs);
  void CheckArrivals(const Batch& batch, const ProgramRun& run);
  void KeepWrapper(const Arrival& arrival);
  void RemoveWorkDirectory();
  // The entry's exact path in the output directory.
  std::string TargetOf(const Arrival& arrival) const {
    return platform::JoinPath(outputPath_, plan_.NameOf(*arrival.entry));
  }
  // WORK/BATCH/N.zip for a compressed entry; empty for a stored one.
  std::string WrapperOf(const Arrival& arrival) const { return WrapperIn(arrival, arrival.batch); }
  std::string WrapperIn(const Arrival& arrival, size_t batch) const {
    return arrival.entry->compressed
               ? platform::JoinPath(work_.FileFor(std::to_string(batch)), WrapperName(*arrival.entry))
               : std::string();
  }

  // Reports a problem that costs entries: the run goes on, the exit status tells.
  void Fail(Problem problem, const std::string& subject, const std::string& detail = std::string()) {
    Report(problem, subject, detail);
    complete_ = false;
  }

  CarriedProgram pakExtractor_;
  CarriedProgram zipExtractor_;
  ArchiveDirectory directory_;
  UnpackPlan plan_;
  std::string archivePath_;       // absolute, so it stays valid in any working directory
  platform::FileIdentity archiveIdentity_;
  std::string outputShown_;       // as the user named it: ARCHIVE.dir or the -o directory
  std::string outputPath_;        // absolute
  // Made by this run: none of the entries' files is there yet, so none can be the archive.
  bool outputIsNew_ = false;
  WorkDirectory work_;
  std::vector<Arrival> arrivals_;  // the entries to write, in archive order
  // Where the output directory was there before: each arrival's target file as it was
  // then (when existedBefore); empty for a new output directory.
  std::vector<platform::FileIdentity> formerFiles_;
  bool complete_ = true;
};

int UnpackRun::Run(const std::string& archiveArgument, const std::string& outputOption) {
  if (!ReadArchive(archiveArgument)) return kExitIncomplete;
  ReportPlan();
  if (!PrepareOutput(archiveArgument, outputOption)) return kExitIncomplete;
  if (PreparePrograms()) {
    ListArrivals();
    CarryOut();
  }
  RemoveWorkDirectory();
  if (!complete_) Report(Problem::kIncomplete, outputShown_);
  return complete_ ? kExitComplete : kExitIncomplete;
}

// Everything about the archive, before anything is created: a missing or foreign file
// leaves no directory behind.
bool UnpackRun::ReadArchive(const std::string& archiveArgument) {
  if (!platform::Stat(archiveArgument).exists) {
    Report(Problem::kArchiveNotFound, archiveArgument);
    return false;
  }
  std::string problem;
  const DirectoryStatus read = ReadArchiveDirectory(archiveArgument, directory_, problem);
  if (read != DirectoryStatus::kOk) {
    Report(read == DirectoryStatus::kCannotOpen ? Problem::kCannotOpenArchive : Problem::kBadArchive,
                       archiveArgument, problem);
    return false;
  }
  platform::OsStatus status = platform::AbsolutePath(platform::ResolvePath(archiveArgument), archivePath_);
  if (status) status = platform::IdentityOf(archivePath_, archiveIdentity_);
  if (!status) {
    Report(Problem::kCannotLocateArchive, archiveArgument, status.message);
    return false;
  }
  plan_ = PlanUnpack(std::move(directory_.entries), std::move(directory_.names), HostNameRules());
  return true;
}

void UnpackRun::ReportPlan() {
  if (!directory_.directoryProblem.empty()) {
    Fail(Problem::kDirectoryCutShort, archivePath_, directory_.directoryProblem);
  } else if (directory_.unreadableRecords > 0) {
    Fail(Problem::kEntriesNotExtracted, archivePath_,
         std::to_string(directory_.unreadableRecords) + " records have names too long to read");
  }
  for (size_t i = 0; i < plan_.entries.size(); ++i) {
    const Decision& decision = plan_.decisions[i];
    const std::string name = plan_.NameOf(plan_.entries[i]);
    if (decision.fate == Fate::kRefused) {
      Fail(Problem::kUnsafeEntryName, PrintableName(name), decision.refusal);
    } else if (decision.fate == Fate::kReplaced) {
      const std::string later = plan_.NameOf(plan_.entries[decision.replacedBy]);
      Fail(Problem::kEntryReplaced, PrintableName(name),
           later == name ? "a later entry has the same file name"
                         : "the later entry " + PrintableName(later) + " is the same file here");
    }
  }
}

bool UnpackRun::PrepareOutput(const std::string& archiveArgument, const std::string& outputOption) {
  // Beside the archive, whatever directory part the argument has, unless named.
  outputShown_ = outputOption.empty() ? archiveArgument + ".dir" : outputOption;
  platform::OsStatus status = platform::MakeDirectoryWithParents(outputShown_, &outputIsNew_);
  if (status) status = platform::AbsolutePath(platform::ResolvePath(outputShown_), outputPath_);
  if (!status) {
    Report(Problem::kCannotCreateDirectory, outputShown_, status.message);
    return false;
  }
  // Beside the output directory, where the disk has room for the wrappers; else the
  // system's temporary directory.
  status = CreateWorkDirectory(ParentOf(outputPath_));
  if (!status) status = CreateWorkDirectory(std::string());
  if (!status) {
    Fail(Problem::kCannotCreateWorkDirectory, outputShown_, status.message);
    return false;
  }
  return true;
}

// The selection lists name paths in it one a line.
platform::OsStatus UnpackRun::CreateWorkDirectory(const std::string& parent) {
  platform::OsStatus status = work_.Create(parent);
  if (status && work_.path().find('\n') != std::string::npos) {
    work_.Remove();
    status = platform::OsStatus::Fail("its path holds a newline");
  }
  return status;
}

bool UnpackRun::PreparePrograms() {
  for (CarriedProgram* program : {&pakExtractor_, &zipExtractor_}) {
    const platform::OsStatus status = program->Prepare(work_.path());
    if (!status) {
      Fail(Problem::kCannotWriteProgram, program->Shown(), status.message);
      return false;
    }
  }
  return true;
}

// The entries the plan writes, each with its target.
void UnpackRun::ListArrivals() {
  arrivals_.reserve(plan_.entries.size());
  for (size_t i = 0; i < plan_.entries.size(); ++i) {
    if (plan_.decisions[i].fate != Fate::kWrite) continue;
    Arrival arrival;
    arrival.entry = &plan_.entries[i];
    if (!outputIsNew_) {
      // Whatever path leads there (a link "t.pak.dir" to "."), the archive is never replaced.
      platform::FileIdentity before;
      arrival.existedBefore =
          static_cast<bool>(platform::IdentityOf(TargetOf(arrival), before, platform::PathForm::kExact));
      if (arrival.existedBefore && before == archiveIdentity_) {
        Fail(Problem::kUnsafeEntryName, PrintableName(plan_.NameOf(*arrival.entry)),
             "its file would replace the archive being read");
        continue;
      }
      formerFiles_.push_back(before);
    }
    arrivals_.push_back(arrival);
  }
}

// The batches' inputs are let go before they run.
std::vector<Batch> UnpackRun::SplitIntoBatches(size_t processes) const {
  std::vector<uint64_t> work;
  std::vector<size_t> pathLengths;
  work.reserve(arrivals_.size());
  pathLengths.reserve(arrivals_.size());
  for (const Arrival& arrival : arrivals_) {
    work.push_back(EntryWork(*arrival.entry));
    // No batch number has more digits than the number of arrivals.
    pathLengths.push_back(WrapperIn(arrival, arrivals_.size()).size());
  }
  return PlanBatches(work, pathLengths, processes, kMinBatchWork, kMaxBatchArgumentBytes);
}

// Runs the batches over up to kMaxBatchesAtOnce processes at once, then shows what they
// printed in archive order, as one run after another would show it.
void UnpackRun::CarryOut() {
  const size_t processes = std::min(std::max(1u, std::thread::hardware_concurrency()), kMaxBatchesAtOnce);
  const std::vector<Batch> batches = SplitIntoBatches(processes);
  std::vector<BatchRun> runs(batches.size());
  for (size_t b = 0; b < batches.size(); ++b) {
    for (size_t i = batches[b].first; i < batches[b].end; ++i) arrivals_[i].batch = static_cast<uint32_t>(b);
    const platform::OsStatus made = work_.AddSubdirectory(std::to_string(b));
    if (!made) {
      runs[b].extract.ran = true;
      runs[b].extract.started = platform::OsStatus::Fail("cannot create a private directory for its wrappers: " + made.message);
    }
  }
  std::atomic<size_t> next{0};
  auto carryOutBatches = [&] {
    for (size_t b = next++; b < batches.size(); b = next++) {
      if (!runs[b].extract.ran) RunBatch(batches[b], b, runs[b]);
    }
  };
  std::vector<std::thread> threads;
  for (size_t i = 1; i < std::min(processes, batches.size()); ++i) {
    try {
      threads.emplace_back(carryOutBatches);
    } catch (const std::system_error&) {
      break;  // fewer processes at once; this thread does the rest
    }
  }
  carryOutBatches();
  for (std::thread& thread : threads) thread.join();
  ShowResults(batches, runs);
  for (size_t b = 0; b < batches.size(); ++b) {
    if (!runs[b].wrappersRemoved) RemoveWrappers(batches[b]);
  }
}

bool UnpackRun::WriteList(const Batch& batch, const std::string& path) {
  std::string list;
  for (size_t i = batch.first; i < batch.end; ++i) {
    list += std::to_string(arrivals_[i].entry->position);
    const std::string wrapper = WrapperOf(arrivals_[i]);
    if (!wrapper.empty()) list += '\t' + wrapper;
    list += '\n';
  }
  platform::File file;
  platform::OsStatus status = platform::File::CreateNewExact(path, file);
  if (status) status = file.Write(list.data(), list.size());
  if (status) status = file.Close();
  return static_cast<bool>(status);
}

// Called from several threads at once: touches only its own batch.
void UnpackRun::RunBatch(const Batch& batch, size_t index, BatchRun& run) {
  const std::string number = std::to_string(index);
  const std::string list = work_.FileFor("list" + number);
  run.extract.ran = true;
  run.extract.outputFile = work_.FileFor("extract" + number);
  if (!WriteList(batch, list)) {
    run.extract.started = platform::OsStatus::Fail("cannot write the selection list " + list);
    return;
  }
  run.extract.started =
      pakExtractor_.Run({"-p", archivePath_, list}, outputPath_, run.extract.exitCode, run.extract.outputFile);
  if (!run.extract.started ||
      (run.extract.exitCode != pak::kXtrakProcessed && run.extract.exitCode != pak::kXtrakEntryFailed)) {
    return;
  }
  std::vector<std::string> arguments = {"-extract"};
  for (size_t i = batch.first; i < batch.end; ++i) {
    Arrival& arrival = arrivals_[i];
    std::string wrapper = WrapperOf(arrival);
    if (wrapper.empty()) continue;
    // A wrapper the PAK extractor could not write (it said why) has nothing to expand.
    arrival.wrapperWritten = run.extract.exitCode == pak::kXtrakProcessed ||
                             platform::Stat(wrapper, platform::PathForm::kExact).exists;
    if (arrival.wrapperWritten) arguments.push_back(std::move(wrapper));
  }
  if (arguments.size() == 1) return;
  run.expand.ran = true;
  run.expand.outputFile = work_.FileFor("expand" + number);
  run.expand.started = zipExtractor_.Run(arguments, outputPath_, run.expand.exitCode, run.expand.outputFile);
  if (run.expand.started && run.expand.exitCode == kZipExtractorComplete) {
    RemoveWrappers(batch);
    run.wrappersRemoved = true;
  }
}

// A missing wrapper was never made.
void UnpackRun::RemoveWrappers(const Batch& batch) {
  for (size_t i = batch.first; i < batch.end; ++i) {
    if (arrivals_[i].entry->compressed) platform::RemoveFile(WrapperOf(arrivals_[i]), platform::PathForm::kExact);
  }
}

void Show(const ProgramRun& run) {
  std::vector<uint8_t> printed;
  if (run.ran && platform::LoadWholeFile(run.outputFile, printed, platform::PathForm::kExact)) {
    std::fwrite(printed.data(), 1, printed.size(), stdout);
  }
}

void UnpackRun::ShowResults(const std::vector<Batch>& batches, const std::vector<BatchRun>& runs) {
  for (size_t b = 0; b < batches.size(); ++b) {
    const ProgramRun& extract = runs[b].extract;
    work_.Note("list" + std::to_string(b));
    work_.Note("extract" + std::to_string(b));
    work_.Note("expand" + std::to_string(b));
    Show(extract);
    if (!extract.started) {
      Fail(Problem::kCannotStartProgram, pakExtractor_.Shown(), extract.started.message);
    } else if (extract.exitCode == pak::kXtrakEntryFailed) {
      complete_ = false;  // the extractor said which entries and why
    } else if (extract.exitCode != pak::kXtrakProcessed) {
      Fail(Problem::kArchiveNotExtracted, archivePath_, StatusText("PAK extractor", extract.exitCode));
    }
  }
  for (size_t b = 0; b < batches.size(); ++b) {
    const ProgramRun& extract = runs[b].extract;
    if (!extract.started || extract.exitCode != pak::kXtrakEntryFailed) continue;
    for (size_t i = batches[b].first; i < batches[b].end; ++i) {
      const Arrival& arrival = arrivals_[i];
      if (arrival.entry->compressed && !arrival.wrapperWritten) {
        Fail(Problem::kEntryNotExtracted, PrintableName(plan_.NameOf(*arrival.entry)), "its wrapper was not written");
      }
    }
  }
  for (size_t b = 0; b < batches.size(); ++b) {
    const ProgramRun& expand = runs[b].expand;
    if (!expand.ran) continue;
    Show(expand);
    if (!expand.started) Fail(Problem::kCannotStartProgram, zipExtractor_.Shown(), expand.started.message);
    if (!expand.started || expand.exitCode != kZipExtractorComplete) CheckArrivals(batches[b], expand);
  }
}

// After a ZIP extractor run that failed: which of its entries did not arrive. An arrived
// entry's file is a new file of the entry's size (the ZIP extractor writes each under a
// temporary name and renames it into place).
void UnpackRun::CheckArrivals(const Batch& batch, const ProgramRun& run) {
  for (size_t i = batch.first; i < batch.end; ++i) {
    const Arrival& arrival = arrivals_[i];
    if (!arrival.wrapperWritten) continue;
    platform::FileIdentity now;
    const std::string target = TargetOf(arrival);
    const bool exists = static_cast<bool>(platform::IdentityOf(target, now, platform::PathForm::kExact));
    const bool fresh = exists && (!arrival.existedBefore || !(now == formerFiles_[i]));
    const platform::PathInfo info = platform::Stat(target, platform::PathForm::kExact);
    if (fresh && !info.isDirectory && info.size == arrival.entry->originalSize) continue;
    const std::string name = plan_.NameOf(*arrival.entry);
    Fail(Problem::kEntryNotExpanded, PrintableName(name),
         (run.started ? StatusText("ZIP extractor", run.exitCode) : run.started.message) + "; " +
             PrintableName(name + ".zip") + " is kept");
    KeepWrapper(arrival);
  }
}

// A wrapper that could not be expanded holds the entry's data as the archive has them; it
// is copied into the output directory as NAME.zip, where no file of that name is there.
void UnpackRun::KeepWrapper(const Arrival& arrival) {
  const std::string kept = TargetOf(arrival) + ".zip";
  const std::string shown = PrintableName(plan_.NameOf(*arrival.entry) + ".zip");
  if (platform::Stat(kept, platform::PathForm::kExact).exists) {
    Fail(Problem::kWrapperNotKept, shown, "a file of that name is there");
    return;
  }
  platform::File from;
  platform::OutputFile to;
  uint64_t size = 0, copied = 0;
  platform::OsStatus status = platform::File::OpenRead(WrapperOf(arrival), from, platform::PathForm::kExact);
  if (status) status = from.Size(size);
  if (status) status = to.Open(kept, platform::PathForm::kExact);
  if (status) status = platform::CopyRange(from, 0, size, to.file(), copied);
  if (status && copied != size) status = platform::OsStatus::Fail("the wrapper became shorter");
  if (status) status = to.Commit();
  if (!status) Fail(Problem::kWrapperNotKept, shown, status.message);
}

void UnpackRun::RemoveWorkDirectory() {
  const std::string directory = work_.path();
  const platform::OsStatus status = work_.Remove();
  if (!status) Fail(Problem::kWorkDirectoryNotRemoved, directory, status.message);
}

}  // namespace

void PrintBanner() {
  std::printf(
      "#\n"
      "# ql_unpack : QUELLAR .pak archive unpacker\n"
      "# unpacks NAME.pak into the directory NAME.pak.dir, compressed entries expanded\n"
      "#\n");
}

void PrintUsage() {
  std::printf("# USAGE : ql_unpack.exe [-o directory] filename.pak\n#         ql_unpack.exe --help | --version\n");
}

int UnpackArchive(const std::string& archiveArgument, const std::string& outputDirectory, ProgramImage pakExtractor,
                  ProgramImage zipExtractor) {
  UnpackRun run(pakExtractor, zipExtractor);
  return run.Run(archiveArgument, outputDirectory);
}

}  // namespace ql::unpack
