#include "pak_builder/ql_pack.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/tool_info.h"
#include "pak_builder/pak_update.h"
#include "pak_format/pak_format.h"
#include "platform/platform.h"

namespace ql::pak {
namespace {

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int PackFailed(const std::string& problem) {
  Print(problem);
  Print("\nFailed\n\n");
  return kPackFailed;
}

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

namespace {

std::string HoldsMore(const std::string& path, uint64_t size) {
  return ProblemLine("File changed", path, "it holds more than the " + std::to_string(size) + " bytes its size says");
}

}  // namespace

bool OpenChecked(const std::string& path, uint64_t size, platform::File& file, std::string& problem) {
  const platform::OsStatus status = platform::File::OpenRead(path, file, platform::PathForm::kExact);
  const uint64_t sizeNow = file.SizeWhenOpened();  // from the check made at open
  if (!status) {
    problem = ProblemLine("Cannot read", path, status.message);
    return false;
  }
  if (sizeNow != size) {
    problem = ProblemLine("File changed", path,
                          "its size went from " + std::to_string(size) + " to " + std::to_string(sizeNow) +
                              " bytes after the directory was scanned");
    return false;
  }
  return true;
}

bool CopyFileData(const std::string& path, uint32_t size, platform::BlockWriter& archive,
                  const std::string& archiveName, std::string& problem) {
  platform::File input;
  if (!OpenChecked(path, size, input, problem)) return false;
  uint64_t copied = 0;
  bool longer = false;
  bool failedWriting = false;
  const platform::OsStatus status = archive.AppendFile(input, size, copied, longer, &failedWriting);
  if (!status) {
    // A full disk is the archive's failure, not the input's.
    problem = failedWriting ? ProblemLine("Write error", archiveName, status.message)
                            : ProblemLine("Cannot copy", path, status.message);
    return false;
  }
  if (copied != size) {
    problem = ProblemLine("File changed", path, "its size changed while it was copied");
    return false;
  }
  if (longer) {
    problem = HoldsMore(path, size);
    return false;
  }
  return true;
}

bool EndsAtItsSize(platform::File& file, uint64_t size, const std::string& path, std::string& problem) {
  uint8_t probe = 0;
  size_t got = 0;
  const platform::OsStatus status = file.ReadAt(size, &probe, 1, got);
  if (!status || got != 0) {
    problem = HoldsMore(path, size);
    return false;
  }
  return true;
}

platform::OsStatus ScanPakInputs(const std::string& directory, const std::string& archiveName,
                                 std::vector<PakInput>& inputs) {
  inputs.clear();
  // The archive of an earlier run may lie in the directory itself ("ql_pack ." writes
  // "..pak" there). It is told by identity, compared only for files of its size. The new
  // archive's temporary file is made after the scan, so it is never among the files found.
  platform::FileIdentity archive;
  uint64_t archiveSize = 0;
  const bool archiveExists = static_cast<bool>(platform::IdentityOf(archiveName, archive));
  if (archiveExists) archiveSize = platform::Stat(archiveName).size;

  platform::FileFinder finder;
  platform::OsStatus status = finder.Search(directory + "/*.*");
  if (!status) return status;
  platform::FindRecord record;
  while (finder.Next(record)) {
    if (record.IsDirectory()) continue;
    if (record.IsSpecial()) {
      Print(ProblemLine("skip", record.name, "not a regular file"));
      continue;
    }
    // An editor's lock file (".#notes.txt") is such a link: it holds no data to pack.
    if (record.IsDanglingLink()) {
      Print(ProblemLine("skip", record.name, "a symbolic link to nothing"));
      continue;
    }
    platform::FileIdentity identity;
    if (archiveExists && record.FullSize() == archiveSize &&
        platform::IdentityOf(platform::FoundPath(directory, record.name), identity, platform::PathForm::kExact) &&
        identity == archive) {
      Print(ProblemLine("skip", record.name, "the archive being written"));
      continue;
    }
    inputs.push_back({record.name, record.FullSize()});
  }
  finder.Close();
  return status;
}

void PrintPackBanner() { Print("# ql_pack : PAK archive builder (c) 1999\n"); }

void PrintPackUsage() {
  Print("# USAGE : ql_pack.exe directoryname\n"
        "#         ql_pack.exe -c directoryname    compressed entries (-cf: faster, packs less tightly)\n"
        "#         ql_pack.exe [-c|-cf|-s] -u archive directoryname    replaces and adds entries\n"
        "#         ql_pack.exe -d archive name...  deletes entries\n"
        "#         ql_pack.exe --help | --version\n");
}

// "-c DIR" compresses at the best level, "-cf DIR" at the fast one. Alone, "-c" is still
// the name of a directory, as it always was.
bool IsCompressOption(const std::string& argument) { return argument == "-c" || argument == "-cf"; }

namespace {

// The start of every run: "\n", then the directory's scan. False, with the failure printed,
// when the directory cannot be listed.
bool StartPack(const std::string& directoryName, std::string& directory, std::string& archiveName,
               std::vector<PakInput>& inputs) {
  Print("\n");
  directory = WithoutTrailingSeparators(directoryName);
  archiveName = directory + ".pak";
  const platform::OsStatus status = ScanPakInputs(directory, archiveName, inputs);
  if (!status) PackFailed(ProblemLine("Cannot pack", directory, status.message));
  return static_cast<bool>(status);
}

}  // namespace

int BuildPak(const std::string& directoryName) {
  std::string directory, archiveName;
  std::vector<PakInput> inputs;
  if (!StartPack(directoryName, directory, archiveName, inputs)) return kPackFailed;
  return WritePak(directory, archiveName, inputs);
}

int BuildCompressedPak(const std::string& directoryName, const CompressedPackOptions& options) {
  std::string directory, archiveName;
  std::vector<PakInput> inputs;
  if (!StartPack(directoryName, directory, archiveName, inputs)) return kPackFailed;
  return WriteCompressedPak(directory, archiveName, inputs, options);
}

namespace {

// Lays out `inputs` with PlanPak; a refusal is printed as the run's failure, giving false.
bool PlanOrReport(const std::string& directory, const std::vector<PakInput>& inputs, std::vector<PakEntry>& entries) {
  size_t failedIndex = 0;
  const PakStatus plan = PlanPak(inputs, entries, failedIndex);
  if (plan == PakStatus::kOk) return true;
  PackFailed(ProblemLine("Cannot pack", directory + "/" + inputs[failedIndex].name, PakStatusMessage(plan)));
  return false;
}

}  // namespace

int WritePak(const std::string& directory, const std::string& archiveName, const std::vector<PakInput>& inputs) {
  // The whole layout is fixed, and every limit checked, before anything is written.
  std::vector<PakEntry> entries;
  if (!PlanOrReport(directory, inputs, entries)) return kPackFailed;

  platform::OutputFile archive;
  platform::OsStatus status = archive.Open(archiveName);
  if (!status) return PackFailed(ProblemLine("Cannot create", archiveName, status.message));
  // Directory and small files are gathered into large writes.
  platform::BlockWriter writer(archive.file());
  const std::vector<uint8_t> directoryBytes = EncodePakDirectory(entries);
  status = writer.Write(directoryBytes.data(), directoryBytes.size());
  if (!status) return PackFailed(ProblemLine("Write error", archiveName, status.message));

  const std::string found = platform::FoundPath(directory, "");  // the directory resolved once
  for (const PakEntry& entry : entries) {
    Print("pack : " + PrintableName(entry.name) + "\n");
    std::string problem;
    if (!CopyFileData(platform::JoinPath(found, entry.name), entry.storedSize, writer, archiveName, problem)) {
      return PackFailed(problem);  // the temporary archive goes with `archive`
    }
  }
  status = writer.Flush();
  if (status) status = archive.Commit();
  if (!status) return PackFailed(ProblemLine("Write error", archiveName, status.message));
  Print("\nDone\n\n");
  return kPackDone;
}

namespace {

// The command lines besides plain packing:
//   -c DIR, -cf DIR                  packs with compressed entries
//   [-c|-cf|-s] -u ARCHIVE DIR       updates ARCHIVE from the files of DIR
//   -d ARCHIVE NAME...               deletes entries
// An option alone is still the name of a directory, as it always was. Gives -1 when the
// line is none of these, so that it packs its first argument.
int RunOption(const std::vector<std::string>& arguments) {
  const std::string& first = arguments[0];
  if (arguments.size() < 2) return -1;
  size_t update = 0;  // where "-u" is
  UpdateCompression compression = UpdateCompression::kAsBefore;
  if ((IsCompressOption(first) || first == "-s") && arguments[1] == "-u") {
    update = 1;
    compression = first == "-s" ? UpdateCompression::kStore : UpdateCompression::kCompress;
  }
  const dcl::ImplodeLevel level = first == "-cf" ? dcl::ImplodeLevel::kFast : dcl::ImplodeLevel::kBest;
  const auto usage = [] {
    PrintPackUsage();
    return kPackFailed;
  };
  if (arguments[update] == "-u") {
    if (arguments.size() != update + 3 || arguments[update + 1].empty() || arguments[update + 2].empty()) return usage();
    return UpdatePak(arguments[update + 1], arguments[update + 2], compression, level);
  }
  if (first == "-d") {
    if (arguments.size() < 3 || arguments[1].empty()) return usage();
    return DeleteFromPak(arguments[1], std::vector<std::string>(arguments.begin() + 2, arguments.end()));
  }
  if (IsCompressOption(first)) {
    if (arguments[1].empty()) return usage();
    CompressedPackOptions options;
    options.level = level;
    return BuildCompressedPak(arguments[1], options);
  }
  return -1;
}

}  // namespace

int RunQlPack(const std::vector<std::string>& arguments) {
  const ToolRequest request = RequestOf(arguments);
  if (request == ToolRequest::kVersion) {
    Print(VersionLine("ql_pack"));
    return StandardOutputArrived() ? kRequestAnswered : kPackFailed;
  }
  PrintPackBanner();
  int status = kPackFailed;
  if (request == ToolRequest::kHelp) {
    PrintPackUsage();
    status = kRequestAnswered;
  } else if (arguments.empty() || arguments[0].empty()) {
    // An empty argument would name the root directory through "/*.*": treat it as none.
    PrintPackUsage();
  } else {
    status = RunOption(arguments);
    if (status < 0) status = BuildPak(arguments[0]);
  }
  // "Done" that never reached its reader (a full standard output) is no success.
  if (!StandardOutputArrived()) status = kPackFailed;
  return status;
}

}  // namespace ql::pak
