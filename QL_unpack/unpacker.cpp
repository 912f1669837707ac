#include "QL_unpack/unpacker.h"

#include <cstdio>
#include <set>
#include <vector>

#include "QL_unpack/archive_plan.h"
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
  kBadArchive,
  kDirectoryCutShort,
  kCannotLocateArchive,
  kCannotCreateDirectory,
  kCannotEnterDirectory,
  kCannotWriteProgram,
  kCannotStartProgram,
  kArchiveNotExtracted,
  kEntriesNotExtracted,
  kUnsafeEntryName,
  kWrapperClash,
  kWrapperNotWritten,
  kEntryNotExpanded,
  kWrapperNotRemoved,
  kProgramsNotRemoved,
  kIncomplete,
};

struct ProblemText {
  Problem problem;
  const char* text;
};

constexpr ProblemText kProblemTexts[] = {
    {Problem::kArchiveNotFound, "File not found"},
    {Problem::kArchiveNotAFile, "Not a file"},
    {Problem::kBadArchive, "Bad file format"},
    {Problem::kDirectoryCutShort, "Archive directory cut short"},
    {Problem::kCannotLocateArchive, "Cannot locate archive"},
    {Problem::kCannotCreateDirectory, "Cannot create directory"},
    {Problem::kCannotEnterDirectory, "Cannot enter directory"},
    {Problem::kCannotWriteProgram, "Cannot write program"},
    {Problem::kCannotStartProgram, "Cannot start program"},
    {Problem::kArchiveNotExtracted, "Archive not extracted"},
    {Problem::kEntriesNotExtracted, "Some entries not extracted"},
    {Problem::kUnsafeEntryName, "Entry name refused"},
    {Problem::kWrapperClash, "Wrapper has the name of a stored entry"},
    {Problem::kWrapperNotWritten, "Wrapper not written"},
    {Problem::kEntryNotExpanded, "Entry not expanded"},
    {Problem::kWrapperNotRemoved, "Cannot remove wrapper"},
    {Problem::kProgramsNotRemoved, "Cannot remove the programs' directory"},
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
  // The wrapper of one compressed entry, as planned before the PAK extractor runs.
  struct Wrapper {
    std::string entry;
    std::string file;               // entry + ".zip", in the output directory
    bool existedBefore = false;     // a file of that name was there already...
    platform::FileIdentity before;  // ...and this was it
  };

  bool Prepare(const std::string& archiveArgument);
  bool WritePrograms(std::string& pakExtractor, std::string& zipExtractor);
  bool ExtractEntries(const std::string& pakExtractor);
  void PlanWrappers();
  void ExpandWrappers(const std::string& zipExtractor);
  void ExpandWrapper(const std::string& zipExtractor, const std::string& entry, const std::string& wrapper);
  void RemovePrograms();

  // Reports a problem that costs entries: the run goes on, the exit status tells.
  void Fail(Problem problem, const std::string& subject, const std::string& detail = std::string()) {
    Report(problem, subject, detail);
    complete_ = false;
  }

  ProgramImage pakExtractor_;
  ProgramImage zipExtractor_;
  ArchivePlan plan_;
  std::vector<Wrapper> wrappers_;
  std::string archivePath_;      // absolute, so it stays valid inside the output directory
  std::string outputDirectory_;  // as formed from the argument: ARCHIVE.dir
  ToolDirectory tools_;
  bool complete_ = true;
};

int UnpackRun::Run(const std::string& archiveArgument) {
  if (!Prepare(archiveArgument)) return kExitIncomplete;
  std::string pakExtractor, zipExtractor;
  PlanWrappers();
  if (WritePrograms(pakExtractor, zipExtractor) && ExtractEntries(pakExtractor)) ExpandWrappers(zipExtractor);
  RemovePrograms();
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
  if (!ReadArchivePlan(archiveArgument, plan_, problem)) {
    Report(Problem::kBadArchive, archiveArgument, problem);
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
  // The programs run here and write their files here; so does the removal of wrappers.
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

// Runs tool1.exe -e ARCHIVE in the output directory. True when its files are there to
// work on, even if some entry failed (that is reported and costs that entry alone).
bool UnpackRun::ExtractEntries(const std::string& pakExtractor) {
  int exitCode = -1;
  const platform::OsStatus status = platform::RunProgram(pakExtractor, {"-e", archivePath_}, std::string(), exitCode);
  // Its work is done either way; a failure to delete it now is retried with the directory.
  tools_.RemoveProgram(pakExtractor);
  if (!status) {
    Fail(Problem::kCannotStartProgram, pakExtractor, status.message);
    return false;
  }
  if (exitCode == pak::kXtrakProcessed) return true;
  if (exitCode == pak::kXtrakEntryFailed) {
    Fail(Problem::kEntriesNotExtracted, archivePath_, StatusText("PAK extractor", exitCode));
    return true;
  }
  Fail(Problem::kArchiveNotExtracted, archivePath_, StatusText("PAK extractor", exitCode));
  return false;
}

// Chooses the files that the ZIP extractor will be given: the wrapper of each compressed
// entry of this archive, and nothing else. Other .zip files in the directory (stored entries
// that happen to end in .zip, files left from before) are not ours to expand or delete. A
// file already there under a wrapper's name is noted, so that one the PAK extractor did not
// replace is left alone too.
void UnpackRun::PlanWrappers() {
  // Names compare as the file system resolves them: ASCII letters ignoring case.
  std::set<std::string> storedNames;
  for (const std::string& name : plan_.storedNames) storedNames.insert(LowerAscii(name));
  std::set<std::string> planned;
  for (const std::string& entry : plan_.compressedNames) {
    const NameCheck check = CheckEntryName(entry);
    if (check != NameCheck::kOk) {
      // The extractor refuses it too; a file of that name is none of ours.
      Fail(Problem::kUnsafeEntryName, entry, NameCheckMessage(check));
      continue;
    }
    Wrapper wrapper;
    wrapper.entry = entry;
    wrapper.file = entry + ".zip";
    // A later entry of the same name writes the same wrapper over the earlier one's.
    if (!planned.insert(LowerAscii(wrapper.file)).second) continue;
    if (storedNames.count(LowerAscii(wrapper.file)) != 0) {
      // Whichever of the two comes last ends up in that file; expanding and deleting it
      // could destroy a stored entry, so both stay as they are.
      Fail(Problem::kWrapperClash, wrapper.file, "entry " + entry + " not expanded");
      continue;
    }
    wrapper.existedBefore = static_cast<bool>(platform::IdentityOf(wrapper.file, wrapper.before));
    wrappers_.push_back(wrapper);
  }
}

// Hands each planned wrapper that the PAK extractor wrote in this run to the ZIP extractor.
// The PAK extractor writes a file under a temporary name and renames it into place, so a
// wrapper it wrote is a new file even where one of that name was there before.
void UnpackRun::ExpandWrappers(const std::string& zipExtractor) {
  for (const Wrapper& wrapper : wrappers_) {
    platform::FileIdentity now;
    const bool exists = platform::IdentityOf(wrapper.file, now) && !platform::Stat(wrapper.file).isDirectory;
    if (!exists || (wrapper.existedBefore && now == wrapper.before)) {
      Fail(Problem::kWrapperNotWritten, wrapper.file, "entry " + wrapper.entry + " not extracted");
      continue;
    }
    ExpandWrapper(zipExtractor, wrapper.entry, wrapper.file);
  }
}

void UnpackRun::ExpandWrapper(const std::string& zipExtractor, const std::string& entry, const std::string& wrapper) {
  int exitCode = -1;
  platform::OsStatus status = platform::RunProgram(zipExtractor, {"-extract", wrapper}, std::string(), exitCode);
  if (!status) {
    Fail(Problem::kCannotStartProgram, zipExtractor, status.message);
    return;
  }
  if (exitCode != kZipExtractorComplete) {
    Fail(Problem::kEntryNotExpanded, entry, StatusText("ZIP extractor", exitCode) + "; " + wrapper + " is kept");
    return;
  }
  status = platform::RemoveFile(wrapper);
  if (!status) Fail(Problem::kWrapperNotRemoved, wrapper, status.message);
}

void UnpackRun::RemovePrograms() {
  const std::string directory = tools_.path();
  const platform::OsStatus status = tools_.Remove();
  // The entries are all there; a stray temporary directory is worth a line, not a failure.
  if (!status) Report(Problem::kProgramsNotRemoved, directory, status.message);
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
