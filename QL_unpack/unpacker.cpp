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
// ZIP extractor runs at once, at most: beyond four the disk, not the decoder, sets the pace.
constexpr unsigned kMaxZipExtractors = 4;
// Paths in one ZIP extractor run, well below the 32,767 characters of a Windows command line.
constexpr size_t kMaxBatchArgumentBytes = 24000;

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
  kOutputNotWritten,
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
    {Problem::kOutputNotWritten, "Output not written"},
    {Problem::kIncomplete, "Unpacking incomplete"},
};

const char* ProblemLead(Problem problem) {
  for (const ProblemText& entry : kProblemTexts) {
    if (entry.problem == problem) return entry.text;
  }
  return "Problem";
}

// Prints "LEAD : SUBJECT\n", or "LEAD : SUBJECT (DETAIL)\n" when there is a detail.
void Report(Problem problem, const std::string& subject, const std::string& detail = std::string()) {
  if (detail.empty()) {
    std::printf("%s : %s\n", ProblemLead(problem), subject.c_str());
  } else {
    std::printf("%s : %s (%s)\n", ProblemLead(problem), subject.c_str(), detail.c_str());
  }
}

std::string StatusText(const char* program, int exitCode) {
  return std::string("the ") + program + " ended with status " + std::to_string(exitCode);
}

// The directory part of an absolute path, without the separator.
std::string ParentOf(const std::string& path) {
  const size_t separator = path.find_last_of(platform::ShellExpandsWildcards() ? "/" : "/\\");
  if (separator == std::string::npos) return std::string();
  return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

// Creates `path` and every missing directory above it; `created` tells whether `path`
// itself is new.
platform::OsStatus MakeDirectoryWithParents(const std::string& path, bool& created) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/' && path[i] != '\\') continue;
    const std::string parent = path.substr(0, i);
    if (parent.back() == ':' || platform::Stat(parent).isDirectory) continue;
    bool existed = false;
    platform::MakeDirectory(parent, existed);  // a failure shows on the last step
  }
  bool existed = false;
  const platform::OsStatus status = platform::MakeDirectory(path, existed);
  created = status && !existed;
  return status;
}

// One compressed entry on its way: its wrapper, and the file it should become.
struct Expansion {
  const PlannedEntry* planned = nullptr;
  std::string wrapper;  // WORK/N.zip
  std::string target;   // the entry's exact path in the output directory
  bool existedBefore = false;
  platform::FileIdentity before;  // the target's file before the ZIP extractor ran
};

struct BatchRun {
  platform::OsStatus started;
  int exitCode = -1;
  std::string outputFile;  // what it printed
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
  bool ExtractEntries();
  void ExpandWrappers();
  std::vector<BatchRun> RunBatches(const std::vector<Batch>& batches);
  void CheckArrivals(const Batch& batch, const BatchRun& run);
  void KeepWrapper(const Expansion& expansion);
  void RemoveWorkDirectory();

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
  bool allWrappersWritten_ = false;  // the PAK extractor reported no failure
  WorkDirectory work_;
  std::vector<Expansion> expansions_;  // the compressed entries to expand, in archive order
  bool complete_ = true;
};

int UnpackRun::Run(const std::string& archiveArgument, const std::string& outputOption) {
  if (!ReadArchive(archiveArgument)) return kExitIncomplete;
  ReportPlan();
  if (!PrepareOutput(archiveArgument, outputOption)) return kExitIncomplete;
  if (PreparePrograms() && ExtractEntries()) ExpandWrappers();
  RemoveWorkDirectory();
  if (!complete_) Report(Problem::kIncomplete, outputShown_);
  // What was printed must have arrived (a full disk, a closed pipe).
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) complete_ = false;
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
    Report(read == DirectoryStatus::kCannotOpen ? Problem::kCannotOpenArchive : Problem::kBadArchive, archiveArgument,
           problem);
    return false;
  }
  platform::OsStatus status = platform::AbsolutePath(platform::ResolvePath(archiveArgument), archivePath_);
  if (status) status = platform::IdentityOf(archivePath_, archiveIdentity_);
  if (!status) {
    Report(Problem::kCannotLocateArchive, archiveArgument, status.message);
    return false;
  }
  plan_ = PlanUnpack(directory_.entries, HostNameRules());
  return true;
}

void UnpackRun::ReportPlan() {
  if (!directory_.directoryProblem.empty()) {
    Fail(Problem::kDirectoryCutShort, archivePath_, directory_.directoryProblem);
  } else if (directory_.unreadableRecords > 0) {
    Fail(Problem::kEntriesNotExtracted, archivePath_,
         std::to_string(directory_.unreadableRecords) + " records have names too long to read");
  }
  for (const PlannedEntry& planned : plan_.entries) {
    const std::string& name = planned.entry.name;
    if (planned.fate == Fate::kRefused) {
      Fail(Problem::kUnsafeEntryName, PrintableName(name), planned.refusal);
    } else if (planned.fate == Fate::kReplaced) {
      const std::string& later = plan_.entries[planned.replacedBy].entry.name;
      Fail(Problem::kEntryReplaced, PrintableName(name),
           later == name ? "a later entry has the same file name"
                         : "the later entry " + PrintableName(later) + " is the same file here");
    }
  }
}

bool UnpackRun::PrepareOutput(const std::string& archiveArgument, const std::string& outputOption) {
  // Beside the archive, whatever directory part the argument has, unless named.
  outputShown_ = outputOption.empty() ? archiveArgument + ".dir" : outputOption;
  platform::OsStatus status = MakeDirectoryWithParents(outputShown_, outputIsNew_);
  if (status) status = platform::AbsolutePath(platform::ResolvePath(outputShown_), outputPath_);
  if (!status) {
    Report(Problem::kCannotCreateDirectory, outputShown_, status.message);
    return false;
  }
  // Beside the output directory, where the disk has room for the wrappers; else the
  // system's temporary directory. The list names paths in it one a line.
  status = CreateWorkDirectory(ParentOf(outputPath_));
  if (!status) status = CreateWorkDirectory(std::string());
  if (!status) {
    Fail(Problem::kCannotCreateWorkDirectory, outputShown_, status.message);
    return false;
  }
  return true;
}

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

// Runs the PAK extractor once over the entries that are to arrive, chosen by position.
bool UnpackRun::ExtractEntries() {
  std::string list;
  for (const PlannedEntry& planned : plan_.entries) {
    if (planned.fate != Fate::kWrite) continue;
    const std::string target = platform::JoinPath(outputPath_, planned.entry.name);
    platform::FileIdentity existing;
    // Whatever path leads there (a link "t.pak.dir" to "."), the archive is never replaced.
    if (!outputIsNew_ && platform::IdentityOf(target, existing, platform::PathForm::kExact) &&
        existing == archiveIdentity_) {
      Fail(Problem::kUnsafeEntryName, PrintableName(planned.entry.name), "its file would replace the archive being read");
      continue;
    }
    list += std::to_string(planned.entry.position);
    if (planned.entry.compressed) {
      Expansion expansion;
      expansion.planned = &planned;
      expansion.wrapper = work_.FileFor(planned.wrapperName);
      expansion.target = target;
      list += '\t' + expansion.wrapper;
      work_.Note(planned.wrapperName);
      expansions_.push_back(std::move(expansion));
    }
    list += '\n';
  }
  const std::string listPath = work_.FileFor("list");
  work_.Note("list");
  platform::File listFile;
  platform::OsStatus status = platform::File::CreateNewExact(listPath, listFile);
  if (status) status = listFile.Write(list.data(), list.size());
  if (status) status = listFile.Close();
  if (!status) {
    Fail(Problem::kCannotCreateWorkDirectory, listPath, status.message);
    return false;
  }
  int exitCode = -1;
  status = pakExtractor_.Run({"-p", archivePath_, listPath}, outputPath_, exitCode);
  if (!status) {
    Fail(Problem::kCannotStartProgram, pakExtractor_.Shown(), status.message);
    return false;
  }
  if (exitCode == pak::kXtrakProcessed) {
    allWrappersWritten_ = true;
    return true;
  }
  if (exitCode == pak::kXtrakEntryFailed) {
    complete_ = false;  // the extractor said which entries and why
    return true;
  }
  Fail(Problem::kArchiveNotExtracted, archivePath_, StatusText("PAK extractor", exitCode));
  return false;
}

void UnpackRun::ExpandWrappers() {
  // A wrapper the PAK extractor could not write (it said why) has nothing to expand.
  std::vector<Expansion> written;
  for (Expansion& expansion : expansions_) {
    if (allWrappersWritten_ || platform::Stat(expansion.wrapper, platform::PathForm::kExact).exists) {
      expansion.existedBefore =
          !outputIsNew_ &&
          static_cast<bool>(platform::IdentityOf(expansion.target, expansion.before, platform::PathForm::kExact));
      written.push_back(std::move(expansion));
    } else {
      Fail(Problem::kEntryNotExtracted, PrintableName(expansion.planned->entry.name), "its wrapper was not written");
    }
  }
  expansions_ = std::move(written);
  if (expansions_.empty()) return;

  std::vector<uint64_t> sizes;
  std::vector<size_t> pathLengths;
  for (const Expansion& expansion : expansions_) {
    sizes.push_back(expansion.planned->entry.originalSize);
    pathLengths.push_back(expansion.wrapper.size());
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::vector<Batch> batches =
      PlanBatches(sizes, pathLengths, std::min(cores, kMaxZipExtractors), kMaxBatchArgumentBytes);
  const std::vector<BatchRun> runs = RunBatches(batches);
  // Shown in archive order, as one run after another would show them.
  for (size_t b = 0; b < batches.size(); ++b) {
    std::vector<uint8_t> printed;
    if (platform::LoadWholeFile(runs[b].outputFile, printed, platform::PathForm::kExact)) {
      std::fwrite(printed.data(), 1, printed.size(), stdout);
    }
    if (!runs[b].started) Fail(Problem::kCannotStartProgram, zipExtractor_.Shown(), runs[b].started.message);
    if (!runs[b].started || runs[b].exitCode != kZipExtractorComplete) CheckArrivals(batches[b], runs[b]);
  }
}

// The batches, over up to kMaxZipExtractors processes at once.
std::vector<BatchRun> UnpackRun::RunBatches(const std::vector<Batch>& batches) {
  std::vector<BatchRun> runs(batches.size());
  for (size_t b = 0; b < batches.size(); ++b) work_.Note("out" + std::to_string(b));
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t b = next++; b < batches.size(); b = next++) {
      std::vector<std::string> arguments = {"-extract"};
      for (size_t i = batches[b].first; i < batches[b].end; ++i) arguments.push_back(expansions_[i].wrapper);
      runs[b].outputFile = work_.FileFor("out" + std::to_string(b));
      runs[b].started = zipExtractor_.Run(arguments, outputPath_, runs[b].exitCode, runs[b].outputFile);
    }
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t helpers = std::min<size_t>(std::min(cores, kMaxZipExtractors), batches.size()) - 1;
  std::vector<std::thread> threads;
  for (size_t i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer processes at once; this thread does the rest
    }
  }
  work();
  for (std::thread& thread : threads) thread.join();
  return runs;
}

// After a batch that failed: which of its entries did not arrive. An arrived entry's file
// is a new file of the entry's size (the ZIP extractor writes each under a temporary name
// and renames it into place).
void UnpackRun::CheckArrivals(const Batch& batch, const BatchRun& run) {
  for (size_t i = batch.first; i < batch.end; ++i) {
    const Expansion& expansion = expansions_[i];
    platform::FileIdentity now;
    const bool exists = static_cast<bool>(platform::IdentityOf(expansion.target, now, platform::PathForm::kExact));
    const bool fresh = exists && (!expansion.existedBefore || !(now == expansion.before));
    const platform::PathInfo info = platform::Stat(expansion.target, platform::PathForm::kExact);
    if (fresh && !info.isDirectory && info.size == expansion.planned->entry.originalSize) continue;
    const std::string name = expansion.planned->entry.name;
    Fail(Problem::kEntryNotExpanded, PrintableName(name),
         (run.started ? StatusText("ZIP extractor", run.exitCode) : run.started.message) + "; " +
             PrintableName(name + ".zip") + " is kept");
    KeepWrapper(expansion);
  }
}

// A wrapper that could not be expanded holds the entry's data as the archive has them; it
// is copied into the output directory as NAME.zip, where no file of that name is there.
void UnpackRun::KeepWrapper(const Expansion& expansion) {
  const std::string kept = expansion.target + ".zip";
  const std::string shown = PrintableName(expansion.planned->entry.name + ".zip");
  if (platform::Stat(kept, platform::PathForm::kExact).exists) {
    Fail(Problem::kWrapperNotKept, shown, "a file of that name is there");
    return;
  }
  platform::File from;
  platform::OutputFile to;
  uint64_t size = 0, copied = 0;
  platform::OsStatus status = platform::File::OpenRead(expansion.wrapper, from, platform::PathForm::kExact);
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

void PrintUsage() { std::printf("# USAGE : ql_unpack.exe [-o directory] filename.pak\n"); }

int UnpackArchive(const std::string& archiveArgument, const std::string& outputDirectory, ProgramImage pakExtractor,
                  ProgramImage zipExtractor) {
  UnpackRun run(pakExtractor, zipExtractor);
  return run.Run(archiveArgument, outputDirectory);
}

}  // namespace ql::unpack
