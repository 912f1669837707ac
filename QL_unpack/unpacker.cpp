#include "QL_unpack/unpacker.h"

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "QL_unpack/archive_directory.h"
#include "QL_unpack/staging_directory.h"
#include "QL_unpack/tool_directory.h"
#include "common/safe_name.h"
#include "common/text.h"
#include "pak_extractor/xtrak.h"
#include "platform/platform.h"

namespace ql::unpack {
namespace {

// The ZIP extractor ends with 0 only when it wrote the member.
constexpr int kZipExtractorComplete = 0;

// One cause each; kProblemTexts turns them into the lead of the printed line.
enum class Problem {
  kArchiveNotFound,
  kArchiveNotAFile,
  kCannotOpenArchive,
  kBadArchive,
  kDirectoryCutShort,
  kCannotLocateArchive,
  kCannotCreateDirectory,
  kCannotEnterDirectory,
  kCannotWriteProgram,
  kCannotStartProgram,
  kArchiveNotExtracted,
  kEntriesNotExtracted,
  kCannotStage,
  kUnsafeEntryName,
  kEntryNotExtracted,
  kWrapperNotWritten,
  kEntryNotMoved,
  kEntryNotExpanded,
  kEntryReplaced,
  kWrapperNotKept,
  kProgramsNotRemoved,
  kStagingNotRemoved,
  kIncomplete,
};

struct ProblemText {
  Problem problem;
  const char* text;
};

constexpr ProblemText kProblemTexts[] = {
    {Problem::kArchiveNotFound, "File not found"},
    {Problem::kArchiveNotAFile, "Not a file"},
    {Problem::kCannotOpenArchive, "Cannot open"},
    {Problem::kBadArchive, "Bad file format"},
    {Problem::kDirectoryCutShort, "Archive directory cut short"},
    {Problem::kCannotLocateArchive, "Cannot locate archive"},
    {Problem::kCannotCreateDirectory, "Cannot create directory"},
    {Problem::kCannotEnterDirectory, "Cannot enter directory"},
    {Problem::kCannotWriteProgram, "Cannot write program"},
    {Problem::kCannotStartProgram, "Cannot start program"},
    {Problem::kArchiveNotExtracted, "Archive not extracted"},
    {Problem::kEntriesNotExtracted, "Some entries not extracted"},
    {Problem::kCannotStage, "Cannot create the staging directory"},
    {Problem::kUnsafeEntryName, "Entry name refused"},
    {Problem::kEntryNotExtracted, "Entry not extracted"},
    {Problem::kWrapperNotWritten, "Wrapper not written"},
    {Problem::kEntryNotMoved, "Entry not moved into place"},
    {Problem::kEntryNotExpanded, "Entry not expanded"},
    {Problem::kEntryReplaced, "Entry replaced"},
    {Problem::kWrapperNotKept, "Wrapper not kept"},
    {Problem::kProgramsNotRemoved, "Cannot remove the programs' directory"},
    {Problem::kStagingNotRemoved, "Cannot remove the staging directory"},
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

// One run of the unpacker over one archive.
class UnpackRun {
 public:
  UnpackRun(ProgramImage pakExtractor, ProgramImage zipExtractor)
      : pakExtractor_(pakExtractor), zipExtractor_(zipExtractor) {}

  int Run(const std::string& archiveArgument);

 private:
  // One entry that is to arrive: the last of the archive's entries with its file name.
  struct Arrival {
    const DirectoryEntry* entry = nullptr;
    std::string stagedName;  // its file in staging: the name, or the wrapper's NAME.zip
    const StagingDirectory* staging = nullptr;  // where that file was written
  };

  bool Prepare(const std::string& archiveArgument);
  bool WritePrograms(std::string& pakExtractor, std::string& zipExtractor);
  std::vector<Arrival> PlanArrivals();
  bool Extract(const std::string& pakExtractor, const std::string& filter, StagingDirectory& staging);
  bool StageEntries(const std::string& pakExtractor, std::vector<Arrival>& arrivals);
  void PlaceEntries(const std::string& zipExtractor, const std::vector<Arrival>& arrivals);
  void Expand(const std::string& zipExtractor, const Arrival& arrival);
  void KeepFailedWrappers();
  void RemovePrograms();
  void RemoveStaging();

  // Reports a problem that costs entries: the run goes on, the exit status tells.
  void Fail(Problem problem, const std::string& subject, const std::string& detail = std::string()) {
    Report(problem, subject, detail);
    complete_ = false;
  }

  ProgramImage pakExtractor_;
  ProgramImage zipExtractor_;
  ArchiveDirectory plan_;
  std::string archivePath_;      // absolute, so it stays valid in any working directory
  std::string outputDirectory_;  // as formed from the argument: ARCHIVE.dir
  ToolDirectory tools_;
  // The first extraction's staging, then one more for each entry whose staged file a later
  // entry of another name took (a stored "c.txt.zip" and the wrapper of a compressed "c.txt").
  std::vector<std::unique_ptr<StagingDirectory>> stagings_;
  std::vector<Arrival> failedWrappers_;  // kept in the output directory at the end
  bool complete_ = true;
};

int UnpackRun::Run(const std::string& archiveArgument) {
  if (!Prepare(archiveArgument)) return kExitIncomplete;
  std::string pakExtractor, zipExtractor;
  std::vector<Arrival> arrivals = PlanArrivals();
  if (WritePrograms(pakExtractor, zipExtractor) && StageEntries(pakExtractor, arrivals)) {
    PlaceEntries(zipExtractor, arrivals);
    KeepFailedWrappers();
  }
  RemovePrograms();
  RemoveStaging();
  if (!complete_) Report(Problem::kIncomplete, outputDirectory_);
  return complete_ ? kExitComplete : kExitIncomplete;
}

// Everything before the first program runs. The archive is checked before anything is
// created, so a missing or foreign file leaves no directory behind.
bool UnpackRun::Prepare(const std::string& archiveArgument) {
  const platform::PathInfo info = platform::Stat(archiveArgument);
  if (!info.exists) {
    Report(Problem::kArchiveNotFound, archiveArgument);
    return false;
  }
  if (info.isDirectory) {
    Report(Problem::kArchiveNotAFile, archiveArgument);
    return false;
  }
  std::string problem;
  const DirectoryStatus planned = ReadArchiveDirectory(archiveArgument, plan_, problem);
  if (planned != DirectoryStatus::kOk) {
    Report(planned == DirectoryStatus::kCannotOpen ? Problem::kCannotOpenArchive : Problem::kBadArchive, archiveArgument,
           problem);
    return false;
  }
  if (!plan_.directoryProblem.empty()) Fail(Problem::kDirectoryCutShort, archiveArgument, plan_.directoryProblem);

  platform::OsStatus status = platform::AbsolutePath(archiveArgument, archivePath_);
  if (!status) {
    Report(Problem::kCannotLocateArchive, archiveArgument, status.message);
    return false;
  }
  // Beside the archive, whatever directory part the argument has.
  outputDirectory_ = archiveArgument + ".dir";
  bool alreadyExisted = false;
  status = platform::MakeDirectory(outputDirectory_, alreadyExisted);
  if (!status) {
    Report(Problem::kCannotCreateDirectory, outputDirectory_, status.message);
    return false;
  }
  // Entries arrive here under their names; the ZIP extractor writes here too.
  status = platform::ChangeDirectory(outputDirectory_);
  if (!status) {
    Report(Problem::kCannotEnterDirectory, outputDirectory_, status.message);
    return false;
  }
  return true;
}

bool UnpackRun::WritePrograms(std::string& pakExtractor, std::string& zipExtractor) {
  platform::OsStatus status = tools_.Create();
  if (!status) {
    Fail(Problem::kCannotWriteProgram, "a private directory for tool1.exe and tool2.exe", status.message);
    return false;
  }
  status = tools_.WriteProgram("tool1.exe", pakExtractor_, pakExtractor);
  if (!status) {
    Fail(Problem::kCannotWriteProgram, pakExtractor, status.message);
    return false;
  }
  status = tools_.WriteProgram("tool2.exe", zipExtractor_, zipExtractor);
  if (!status) {
    Fail(Problem::kCannotWriteProgram, zipExtractor, status.message);
    return false;
  }
  return true;
}

// Which entries are to arrive: of several entries with one file name (as the file system
// compares names), the last, as the format's readers have it; each earlier one is reported
// as replaced. Entries whose names would leave the directory are refused here too.
std::vector<UnpackRun::Arrival> UnpackRun::PlanArrivals() {
  std::map<std::string, size_t> lastWithName;  // name key -> index of the last such entry
  for (size_t i = 0; i < plan_.entries.size(); ++i) lastWithName[platform::NameKey(plan_.entries[i].name)] = i;
  std::vector<Arrival> arrivals;
  for (size_t i = 0; i < plan_.entries.size(); ++i) {
    const DirectoryEntry& entry = plan_.entries[i];
    const NameCheck check = CheckEntryName(entry.name);
    if (check != NameCheck::kOk) {
      // The extractor refuses it too; a file of that name is none of ours.
      Fail(Problem::kUnsafeEntryName, entry.name, NameCheckMessage(check));
      continue;
    }
    if (lastWithName[platform::NameKey(entry.name)] != i) {
      Fail(Problem::kEntryReplaced, PrintableName(entry.name), "a later entry has the same file name");
      continue;
    }
    arrivals.push_back({&entry, entry.compressed ? entry.name + ".zip" : entry.name, nullptr});
  }
  return arrivals;
}

// Runs tool1.exe -e ARCHIVE [FILTER] in a fresh staging directory. True when it ran through
// the archive; an entry that failed is told by its missing file.
bool UnpackRun::Extract(const std::string& pakExtractor, const std::string& filter, StagingDirectory& staging) {
  platform::OsStatus status = staging.Create("..");
  if (!status) {
    Fail(Problem::kCannotStage, outputDirectory_, status.message);
    return false;
  }
  std::vector<std::string> arguments = {"-e", archivePath_};
  if (!filter.empty()) arguments.push_back(filter);
  int exitCode = -1;
  status = platform::RunProgram(pakExtractor, arguments, staging.path(), exitCode);
  if (!status) {
    Fail(Problem::kCannotStartProgram, pakExtractor, status.message);
    return false;
  }
  if (exitCode == pak::kXtrakProcessed || exitCode == pak::kXtrakEntryFailed) return true;
  Fail(Problem::kArchiveNotExtracted, archivePath_, StatusText("PAK extractor", exitCode));
  return false;
}

// Extracts the whole archive into staging. Where an entry that is to arrive wrote its file
// there and a later entry of another name wrote the same file (a stored "c.txt.zip" after a
// compressed "c.txt", or the other way round), the earlier one is extracted again, alone by
// its exact name, into a staging directory of its own. That is rare, and costs one more run
// of the PAK extractor per such entry.
bool UnpackRun::StageEntries(const std::string& pakExtractor, std::vector<Arrival>& arrivals) {
  stagings_.push_back(std::make_unique<StagingDirectory>());
  if (!Extract(pakExtractor, std::string(), *stagings_.back())) return false;
  const StagingDirectory& whole = *stagings_.back();

  // The last writer of each staged file, over every entry the extractor writes.
  std::map<std::string, const DirectoryEntry*> lastWriter;
  for (const DirectoryEntry& entry : plan_.entries) {
    lastWriter[platform::NameKey(entry.compressed ? entry.name + ".zip" : entry.name)] = &entry;
  }
  for (Arrival& arrival : arrivals) {
    arrival.staging = &whole;
    if (lastWriter[platform::NameKey(arrival.stagedName)] == arrival.entry) continue;
    stagings_.push_back(std::make_unique<StagingDirectory>());
    if (Extract(pakExtractor, arrival.entry->name, *stagings_.back())) arrival.staging = stagings_.back().get();
  }
  // The PAK extractor is done; a failure to delete it now is retried with the directory.
  tools_.RemoveProgram(pakExtractor);
  return true;
}

// Moves each stored entry into place and expands each wrapper straight into the output
// directory, in the archive's order.
void UnpackRun::PlaceEntries(const std::string& zipExtractor, const std::vector<Arrival>& arrivals) {
  for (const Arrival& arrival : arrivals) {
    const std::string staged = arrival.staging->FileFor(arrival.stagedName);
    const DirectoryEntry& entry = *arrival.entry;
    const platform::PathInfo info = platform::Stat(staged, platform::PathForm::kExact);
    if (!info.exists || info.isDirectory) {
      // The PAK extractor said why.
      if (entry.compressed) {
        Fail(Problem::kWrapperNotWritten, PrintableName(arrival.stagedName),
             "entry " + PrintableName(entry.name) + " not extracted");
      } else {
        Fail(Problem::kEntryNotExtracted, PrintableName(entry.name));
      }
      continue;
    }
    if (entry.compressed) {
      Expand(zipExtractor, arrival);
      continue;
    }
    if (platform::PassesThroughLink(entry.name)) {
      Fail(Problem::kEntryNotMoved, PrintableName(entry.name), "its path passes through a symbolic link");
      continue;
    }
    const platform::OsStatus status = platform::RenameReplace(staged, entry.name, platform::PathForm::kExact);
    if (!status) Fail(Problem::kEntryNotMoved, PrintableName(entry.name), status.message);
  }
}

void UnpackRun::Expand(const std::string& zipExtractor, const Arrival& arrival) {
  const std::string wrapper = arrival.staging->FileFor(arrival.stagedName);
  int exitCode = -1;
  platform::OsStatus status = platform::RunProgram(zipExtractor, {"-extract", wrapper}, std::string(), exitCode);
  if (!status) {
    Fail(Problem::kCannotStartProgram, zipExtractor, status.message);
    return;
  }
  if (exitCode != kZipExtractorComplete) {
    Fail(Problem::kEntryNotExpanded, PrintableName(arrival.entry->name),
         StatusText("ZIP extractor", exitCode) + "; " + PrintableName(arrival.stagedName) + " is kept");
    failedWrappers_.push_back(arrival);
  }
}

// A wrapper that could not be expanded holds the entry's data as the archive has them; it
// goes into the output directory once every entry has arrived, so it can replace none, and
// only where no file of its name is there.
void UnpackRun::KeepFailedWrappers() {
  for (const Arrival& arrival : failedWrappers_) {
    const std::string& name = arrival.stagedName;
    if (platform::Stat(name, platform::PathForm::kExact).exists) {
      Fail(Problem::kWrapperNotKept, PrintableName(name), "a file of that name is there");
      continue;
    }
    const platform::OsStatus status =
        platform::RenameReplace(arrival.staging->FileFor(name), name, platform::PathForm::kExact);
    if (!status) Fail(Problem::kWrapperNotKept, PrintableName(name), status.message);
  }
}

void UnpackRun::RemovePrograms() {
  const std::string directory = tools_.path();
  const platform::OsStatus status = tools_.Remove();
  // The entries are all there; a stray temporary directory is worth a line, not a failure.
  if (!status) Report(Problem::kProgramsNotRemoved, directory, status.message);
}

void UnpackRun::RemoveStaging() {
  for (const std::unique_ptr<StagingDirectory>& staging : stagings_) {
    const std::string directory = staging->path();
    const platform::OsStatus status = staging->Remove();
    // Beside the output directory, where the user would find it: a failure.
    if (!status) Fail(Problem::kStagingNotRemoved, directory, status.message);
  }
}

}  // namespace

void PrintBanner() {
  std::printf(
      "#\n"
      "# ql_unpack : QUELLAR .pak archive unpacker\n"
      "# unpacks NAME.pak into the directory NAME.pak.dir, compressed entries expanded\n"
      "#\n");
}

void PrintUsage() { std::printf("# USAGE : ql_unpack.exe filename.pak\n"); }

int UnpackArchive(const std::string& archiveArgument, ProgramImage pakExtractor, ProgramImage zipExtractor) {
  UnpackRun run(pakExtractor, zipExtractor);
  return run.Run(archiveArgument);
}

}  // namespace ql::unpack
