#include "pak_builder/ql_pack.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/text.h"
#include "pak_format/pak_format.h"
#include "platform/platform.h"

namespace ql::pak {
namespace {

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int Failed(const std::string& problem) {
  Print(problem);
  Print("\nFailed\n\n");
  return kPackFailed;
}

// "maps/" and "maps\" pack "maps" into "maps.pak" beside it, not into a hidden ".pak" inside
// it. A root such as "/" is kept as it is.
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

}  // namespace

bool CopyFileData(const std::string& path, uint32_t size, platform::BlockWriter& archive, std::string& problem) {
  platform::File input;
  platform::OsStatus status = platform::File::OpenRead(path, input, platform::PathForm::kExact);
  if (!status) {
    problem = "Cannot read : " + PrintableName(path) + " : " + status.message + "\n";
    return false;
  }
  const uint64_t sizeNow = input.SizeWhenOpened();
  if (sizeNow != size) {
    problem = "File changed : " + PrintableName(path) + " : its size went from " + std::to_string(size) + " to " +
              std::to_string(sizeNow) + " bytes after the directory was scanned\n";
    return false;
  }
  uint64_t copied = 0;
  bool longer = false;
  status = archive.AppendFile(input, size, copied, longer);
  if (!status) {
    problem = "Cannot copy : " + PrintableName(path) + " : " + status.message + "\n";
    return false;
  }
  if (copied != size) {
    problem = "File changed : " + PrintableName(path) + " : its size changed while it was copied\n";
    return false;
  }
  if (longer) {
    problem = "File changed : " + PrintableName(path) + " : it holds more than the " + std::to_string(size) +
              " bytes its size says\n";
    return false;
  }
  return true;
}

bool EndsAtItsSize(platform::File& file, uint64_t size, const std::string& shown, std::string& problem) {
  uint8_t probe = 0;
  size_t got = 0;
  const platform::OsStatus status = file.ReadAt(size, &probe, 1, got);
  if (!status || got != 0) {
    problem = "File changed : " + shown + " : it holds more than the " + std::to_string(size) +
              " bytes its size says\n";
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
      Print("skip : " + PrintableName(record.name) + " : not a regular file\n");
      continue;
    }
    platform::FileIdentity identity;
    if (archiveExists && record.FullSize() == archiveSize &&
        platform::IdentityOf(platform::FoundPath(directory, record.name), identity, platform::PathForm::kExact) &&
        identity == archive) {
      Print("skip : " + PrintableName(record.name) + " : the archive being written\n");
      continue;
    }
    inputs.push_back({record.name, record.FullSize()});
  }
  finder.Close();
  return status;
}

void PrintPackBanner() { Print("# ql_pack : PAK archive builder (c) 1999\n"); }

void PrintPackUsage() { Print("# USAGE : ql_pack.exe directoryname\n"); }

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
  if (!status) Failed("Cannot pack : " + PrintableName(directory) + " : " + status.message + "\n");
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

bool PlanOrReport(const std::string& directory, const std::vector<PakInput>& inputs, std::vector<PakEntry>& entries) {
  size_t failedIndex = 0;
  const PakStatus plan = PlanPak(inputs, entries, failedIndex);
  if (plan == PakStatus::kOk) return true;
  Failed("Cannot pack : " + PrintableName(directory + "/" + inputs[failedIndex].name) + " : " +
         PakStatusMessage(plan) + "\n");
  return false;
}

int WritePak(const std::string& directory, const std::string& archiveName, const std::vector<PakInput>& inputs) {
  // The whole layout is fixed, and every limit checked, before anything is written.
  std::vector<PakEntry> entries;
  if (!PlanOrReport(directory, inputs, entries)) return kPackFailed;

  platform::OutputFile archive;
  platform::OsStatus status = archive.Open(archiveName);
  if (!status) return Failed("Cannot create : " + PrintableName(archiveName) + " : " + status.message + "\n");
  // Directory and small files are gathered into large writes.
  platform::BlockWriter writer(archive.file());
  const std::vector<uint8_t> directoryBytes = EncodePakDirectory(entries);
  status = writer.Write(directoryBytes.data(), directoryBytes.size());
  if (!status) return Failed("Write error : " + PrintableName(archiveName) + " : " + status.message + "\n");

  const std::string found = platform::FoundPath(directory, "");  // the directory resolved once
  for (const PakEntry& entry : entries) {
    Print("pack : " + PrintableName(entry.name) + "\n");
    std::string problem;
    if (!CopyFileData(platform::JoinPath(found, entry.name), entry.storedSize, writer, problem)) {
      return Failed(problem);  // the temporary archive goes with `archive`
    }
  }
  status = writer.Flush();
  if (status) status = archive.Commit();
  if (!status) return Failed("Write error : " + PrintableName(archiveName) + " : " + status.message + "\n");
  Print("\nDone\n\n");
  return kPackDone;
}

int RunQlPack(const std::vector<std::string>& arguments) {
  PrintPackBanner();
  int status = kPackFailed;
  // An empty argument would name the root directory through "/*.*": treat it as none.
  if (arguments.empty() || arguments[0].empty()) {
    PrintPackUsage();
  } else if (IsCompressOption(arguments[0]) && arguments.size() >= 2) {
    CompressedPackOptions options;
    if (arguments[0] == "-cf") options.level = dcl::ImplodeLevel::kFast;
    if (arguments[1].empty()) {
      PrintPackUsage();
    } else {
      status = BuildCompressedPak(arguments[1], options);
    }
  } else {
    status = BuildPak(arguments[0]);
  }
  std::fflush(stdout);
  return status;
}

}  // namespace ql::pak
