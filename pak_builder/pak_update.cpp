/*
 * Changes an existing .pak archive by building a whole new one that takes its place. An update and
 * a delete both open the old archive and read its directory, then turn it into a plan of keep,
 * replace and add steps in the order the new archive will have. The plan becomes a list of jobs
 * for WritePakJobs, which copies kept entries from the old file and reads the others from disk.
 * Planning works on names and entry records alone, touching no file. The jobs point into the old
 * archive's entry list, so that list has to stay put until the writer returns.
 */
#include "pak_builder/pak_update.h"

#include <cstdio>

#include "common/text.h"
#include "pak_builder/ql_pack.h"
#include "platform/file_random_access.h"
#include "platform/platform.h"

namespace ql::pak {
namespace {

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

bool SameName(const std::string& a, const std::string& b, bool ignoreCase) {
  return ignoreCase ? LowerAscii(a) == LowerAscii(b) : a == b;
}

bool CompressesFile(UpdateCompression compression, bool replacesCompressed) {
  switch (compression) {
    case UpdateCompression::kAsBefore: return replacesCompressed;
    case UpdateCompression::kCompress: return true;
    case UpdateCompression::kStore: return false;
  }
  return false;
}

// The archive being changed: open, its whole directory read and checked.
struct OldArchive {
  // Stays open after the directory is read, because the writer copies the kept entries' bytes from
  // it.
  platform::File file;
  // Kept jobs hold pointers to these elements: adding or removing any once JobsOf has run would
  // leave them dangling.
  std::vector<PakEntry> entries;
};

// On failure the reason has already gone to PackFailed, so callers return kPackFailed without
// reporting again.
bool ReadOldArchive(const std::string& archiveName, OldArchive& archive) {
  platform::OsStatus status = platform::File::OpenRead(archiveName, archive.file);
  if (!status) {
    PackFailed(ProblemLine("Cannot update", archiveName, status.message));
    return false;
  }
  platform::FileRandomAccess source(archive.file, archive.file.SizeWhenOpened());
  uint32_t failedRecord = 0;
  const PakStatus read = ReadPakDirectory(source, archive.entries, failedRecord);
  if (read == PakStatus::kOk) return true;
  // Record 0 means the failure belongs to no particular record, and the message then names none.
  std::string where = failedRecord == 0 ? std::string() : "directory record " + std::to_string(failedRecord) + ": ";
  const std::string reason = read == PakStatus::kReadFailed ? source.error() : PakStatusMessage(read);
  PackFailed(ProblemLine("Cannot update", archiveName, where + reason));
  return false;
}

// The plan as the writer's jobs; `files` are in `directory`.
std::vector<PackJob> JobsOf(const UpdatePlan& plan, const std::vector<PakEntry>& entries,
                            const std::string& directory, const std::vector<PakInput>& files) {
  std::vector<PackJob> jobs;
  jobs.reserve(plan.steps.size());
  for (const UpdateStep& step : plan.steps) {
    PackJob job;
    if (step.action == UpdateAction::kKeep) {
      job.name = entries[step.entry].name;
      // PackJob starts with the verb "pack"; clearing it keeps the writer from printing a line for
      // an untouched entry.
      job.verb.clear();
      job.kept = &entries[step.entry];
    } else {
      const PakInput& file = files[step.file];
      // A replaced entry keeps the archive's spelling of its name, while the path below uses the
      // file's own spelling.
      job.name = step.action == UpdateAction::kReplace ? entries[step.entry].name : file.name;
      job.verb = step.action == UpdateAction::kReplace ? "replace" : "add";
      job.path = platform::FoundPath(directory, file.name);
      job.size = file.size;
      job.compress = step.compress;
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

}  // namespace

UpdatePlan PlanUpdate(const std::vector<PakEntry>& entries, const std::vector<PakInput>& files,
                      UpdateCompression compression, bool ignoreCase) {
  UpdatePlan plan;
  // Step i stands for entry i from here on. Additions go only to the end, so an entry's index also
  // finds its step.
  for (size_t i = 0; i < entries.size(); ++i) plan.steps.push_back({UpdateAction::kKeep, i, 0, false});
  for (size_t file = 0; file < files.size(); ++file) {
    size_t match = entries.size();
    // Searches from the back, so of several entries with one name the last is replaced: with a, b,
    // a in the archive, file a replaces entry 2 and entry 0 is kept.
    for (size_t i = entries.size(); i-- > 0;) {
      if (SameName(entries[i].name, files[file].name, ignoreCase)) {
        match = i;
        break;
      }
    }
    // An entry an earlier file already replaces is not replaced twice: the later file is added.
    if (match == entries.size() || plan.steps[match].action == UpdateAction::kReplace) {
      plan.steps.push_back({UpdateAction::kAdd, 0, file, CompressesFile(compression, false)});
      continue;
    }
    plan.steps[match] = {UpdateAction::kReplace, match, file, CompressesFile(compression, !entries[match].IsStored())};
  }
  return plan;
}

UpdatePlan PlanDelete(const std::vector<PakEntry>& entries, const std::vector<std::string>& names) {
  UpdatePlan plan;
  // Marking entries instead of removing them keeps the indices valid, and a name given twice still
  // deletes its entry once.
  std::vector<bool> gone(entries.size(), false);
  for (const std::string& name : names) {
    bool found = false;
    // Every entry of the exact name; only when there is none, those of the name in another case.
    for (const bool ignoreCase : {false, true}) {
      for (size_t i = 0; i < entries.size(); ++i) {
        if (SameName(entries[i].name, name, ignoreCase)) gone[i] = found = true;
      }
      if (found) break;
    }
    if (!found) plan.notFound.push_back(name);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (gone[i]) {
      plan.deleted.push_back(i);
    } else {
      plan.steps.push_back({UpdateAction::kKeep, i, 0, false});
    }
  }
  return plan;
}

int UpdatePak(const std::string& archiveName, const std::string& directoryName, UpdateCompression compression,
              dcl::ImplodeLevel level) {
  Print("\n");
  OldArchive archive;
  if (!ReadOldArchive(archiveName, archive)) return kPackFailed;
  const std::string directory = WithoutTrailingSeparators(directoryName);
  std::vector<PakInput> files;
  const platform::OsStatus scanned = ScanPakInputs(directory, archiveName, files);
  if (!scanned) return PackFailed(ProblemLine("Cannot pack", directory, scanned.message));
  // The file system's own rule: two names with one key are one file there.
  const bool ignoreCase = platform::NameKey("A") == platform::NameKey("a");
  const UpdatePlan plan = PlanUpdate(archive.entries, files, compression, ignoreCase);
  CompressedPackOptions options;
  options.level = level;
  return WritePakJobs(JobsOf(plan, archive.entries, directory, files), archiveName, options, &archive.file);
}

int DeleteFromPak(const std::string& archiveName, const std::vector<std::string>& names) {
  Print("\n");
  OldArchive archive;
  if (!ReadOldArchive(archiveName, archive)) return kPackFailed;
  const UpdatePlan plan = PlanDelete(archive.entries, names);
  if (!plan.notFound.empty()) {
    for (const std::string& name : plan.notFound) {
      Print(ProblemLine("Cannot delete", name, "no such entry in " + PrintableName(archiveName)));
    }
    // One unmatched name stops the whole deletion, after every such name is listed and before any
    // writing starts.
    return PackFailed(std::string());
  }
  for (const size_t index : plan.deleted) Print("delete : " + PrintableName(archive.entries[index].name) + "\n");
  // A delete plan holds only keep steps, so JobsOf never uses the empty directory and file list.
  return WritePakJobs(JobsOf(plan, archive.entries, std::string(), {}), archiveName, CompressedPackOptions(),
                      &archive.file);
}

}  // namespace ql::pak
