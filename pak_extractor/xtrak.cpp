#include "pak_extractor/xtrak.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "common/safe_name.h"
#include "common/text.h"
#include "common/tool_info.h"
#include "pak_extractor/entry_filter.h"
#include "pak_extractor/entry_selection.h"
#include "pak_extractor/zip_wrapper.h"
#include "pak_format/pak_format.h"
#include "platform/platform.h"

namespace ql::pak {
namespace {

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// The archive file as the directory reader's source. Records are small and read one after
// another, so reads go through a window of the file instead of costing a system call each.
class FilePakSource : public PakSource {
 public:
  FilePakSource(platform::File& file, uint64_t size) : file_(file), size_(size) {}

  uint64_t Size() const override { return size_; }

  bool ReadAt(uint64_t position, uint8_t* buffer, size_t size) override {
    if (position > size_ || size > size_ - position) {
      error_ = "read beyond the end of the archive";
      return false;
    }
    if (position >= windowStart_ && position - windowStart_ <= window_.size() &&
        size <= window_.size() - (position - windowStart_)) {
      std::copy_n(window_.begin() + static_cast<std::ptrdiff_t>(position - windowStart_), size, buffer);
      return true;
    }
    if (size > kWindowSize) return ReadExactly(position, buffer, size);
    const size_t length = static_cast<size_t>(std::min<uint64_t>(kWindowSize, size_ - position));
    window_.resize(length);
    windowStart_ = position;
    if (!ReadExactly(position, window_.data(), length)) {
      window_.clear();
      return false;
    }
    std::copy_n(window_.begin(), size, buffer);
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  static constexpr size_t kWindowSize = 64 * 1024;

  bool ReadExactly(uint64_t position, uint8_t* buffer, size_t size) {
    size_t got = 0;
    platform::OsStatus status = file_.ReadAt(position, buffer, size, got);
    if (!status) {
      error_ = status.message;
      return false;
    }
    if (got != size) {
      error_ = "the archive became shorter while it was read";
      return false;
    }
    return true;
  }

  platform::File& file_;
  uint64_t size_;
  std::vector<uint8_t> window_;
  uint64_t windowStart_ = 0;
  std::string error_;
};

// What became of one entry in extract mode: whether its file is complete, and the line that
// says why not, or what it cost (an earlier entry's file that it replaced).
struct EntryOutcome {
  bool written = false;
  std::string problem;
};

// One archive being listed or extracted.
class ArchiveRun {
 public:
  ArchiveRun(const std::string& archiveName, platform::File& archive, uint64_t archiveSize,
             const platform::FileIdentity& identity)
      : archiveName_(archiveName), archive_(archive), archiveSize_(archiveSize), identity_(identity) {}

  // `chosenPath`, when not empty, is the file the caller chose for the entry (see
  // entry_selection.h); otherwise the entry's name, or NAME.zip for a wrapper, is.
  EntryOutcome ExtractStored(const PakEntry& entry, const std::string& chosenPath) {
    if (!chosenPath.empty()) return WriteChosenFile(entry, chosenPath, nullptr);
    return WriteEntryFile(entry, entry.name, nullptr);
  }

  EntryOutcome WriteZipWrapper(const PakEntry& entry, const std::string& chosenPath) {
    ZipWrapper wrapper{entry.name, entry.storedSize, entry.originalSize};
    const ZipWrapperStatus status = wrapper.Check();
    if (status != ZipWrapperStatus::kOk) return Refused(entry, ZipWrapperStatusMessage(status));
    if (!chosenPath.empty()) return WriteChosenFile(entry, chosenPath, &wrapper);
    return WriteEntryFile(entry, entry.name + ".zip", &wrapper);
  }

  // "KIND : ARCHIVE : ENTRY : DETAIL": the problem line, the entry (already shown escaped)
  // first in the reason.
  std::string Problem(const char* kind, const std::string& entryText, const std::string& detail) const {
    return ProblemLine(kind, archiveName_, entryText + " : " + detail);
  }

 private:
  EntryOutcome Refused(const PakEntry& entry, const std::string& reason) const {
    return {false, Problem("Entry refused", PrintableName(entry.name), reason)};
  }

  // Writes the entry's data, inside the wrapper's head and tail when there is one, to a file
  // that appears under `outputName` only once it is complete. The name is used as the bytes
  // it is (on POSIX, "A.wav" and "a.wav" are two files, and "a\b" is one file named so).
  EntryOutcome WriteEntryFile(const PakEntry& entry, const std::string& outputName, const ZipWrapper* wrapper) {
    const NameCheck nameCheck = CheckEntryName(entry.name);
    if (nameCheck != NameCheck::kOk) return Refused(entry, NameCheckMessage(nameCheck));
    if (CheckEntryData(entry, archiveSize_) != PakStatus::kOk) {
      return {false, Problem("Truncated archive", PrintableName(entry.name), DataBeyondEndDetail(entry))};
    }
    // A link "d" to a directory elsewhere must not carry entry "d/x" out of this directory.
    if (platform::PassesThroughLink(outputName)) return Refused(entry, "its path passes through a symbolic link");
    platform::FileIdentity existing;
    if (platform::IdentityOf(outputName, existing, platform::PathForm::kExact) && existing == identity_) {
      return Refused(entry, "its file would replace the archive being read");
    }
    const std::string earlier = written_.HolderOf(outputName);

    platform::OutputFile output;  // abandoned, leaving no file, unless committed
    platform::OsStatus status = output.Open(outputName, platform::PathForm::kExact);
    if (!status) return {false, Problem("Cannot create", PrintableName(outputName), status.message)};
    if (wrapper) {
      const std::vector<uint8_t> head = wrapper->EncodeHead();
      status = output.Write(head.data(), head.size());
      if (!status) return WriteError(outputName, status);
    }
    uint64_t copied = 0;
    status = platform::CopyRange(archive_, entry.offset, entry.storedSize, output.file(), copied);
    if (!status) return {false, Problem("Copy error", PrintableName(outputName), status.message)};
    if (copied != entry.storedSize) return CutShort(entry);
    if (wrapper) {
      const std::vector<uint8_t> tail = wrapper->EncodeTail();
      status = output.Write(tail.data(), tail.size());
      if (!status) return WriteError(outputName, status);
    }
    status = output.Commit();
    if (!status) return WriteError(outputName, status);
    // The later of two entries with one file name wins, as the format's readers expect, but
    // the earlier one is lost and that is said.
    written_.Record(outputName, entry.name);
    if (earlier.empty()) return {true, std::string()};
    return {true, Problem("Entry replaced", PrintableName(earlier),
                          "its file " + PrintableName(outputName) + " was replaced by the later entry " +
                              PrintableName(entry.name))};
  }

  // A file the caller chose (see entry_selection.h) is its own business: it must not exist
  // yet, so it can be no other file (not the archive, not an earlier entry's), and it is
  // written in place and removed again unless it is complete. A small one is written in
  // one piece.
  EntryOutcome WriteChosenFile(const PakEntry& entry, const std::string& path, const ZipWrapper* wrapper) {
    const NameCheck nameCheck = CheckEntryName(entry.name);
    if (nameCheck != NameCheck::kOk) return Refused(entry, NameCheckMessage(nameCheck));
    if (CheckEntryData(entry, archiveSize_) != PakStatus::kOk) {
      return {false, Problem("Truncated archive", PrintableName(entry.name), DataBeyondEndDetail(entry))};
    }
    platform::File output;
    platform::OsStatus status = platform::File::CreateNewExact(path, output);
    if (!status) return {false, Problem("Cannot create", path, status.message)};
    EntryOutcome outcome = CopyInto(entry, wrapper, output, path);
    if (outcome.written) {
      status = output.Close();
      if (!status) outcome = WriteError(path, status);
    }
    if (!outcome.written) {
      output.Close();
      platform::RemoveFile(path, platform::PathForm::kExact);
    }
    return outcome;
  }

  EntryOutcome CopyInto(const PakEntry& entry, const ZipWrapper* wrapper, platform::File& output,
                        const std::string& path) {
    constexpr uint32_t kOnePiece = 256 * 1024;
    std::vector<uint8_t> bytes = wrapper ? wrapper->EncodeHead() : std::vector<uint8_t>();
    platform::OsStatus status;
    if (entry.storedSize <= kOnePiece) {
      const size_t head = bytes.size();
      bytes.resize(head + entry.storedSize);
      size_t got = 0;
      status = archive_.ReadAt(entry.offset, bytes.data() + head, entry.storedSize, got);
      if (!status) return {false, Problem("Read error", PrintableName(entry.name), status.message)};
      if (got != entry.storedSize) return CutShort(entry);
    } else {
      status = output.Write(bytes.data(), bytes.size());
      if (!status) return WriteError(path, status);
      bytes.clear();
      uint64_t copied = 0;
      status = platform::CopyRange(archive_, entry.offset, entry.storedSize, output, copied);
      if (!status) return {false, Problem("Copy error", path, status.message)};
      if (copied != entry.storedSize) return CutShort(entry);
    }
    if (wrapper) {
      const std::vector<uint8_t> tail = wrapper->EncodeTail();
      bytes.insert(bytes.end(), tail.begin(), tail.end());
    }
    status = output.Write(bytes.data(), bytes.size());
    if (!status) return WriteError(path, status);
    return {true, std::string()};
  }

  EntryOutcome CutShort(const PakEntry& entry) const {
    return {false, Problem("Truncated archive", PrintableName(entry.name),
                           "the archive ended inside the entry's data while it was copied")};
  }

  EntryOutcome WriteError(const std::string& outputName, const platform::OsStatus& status) const {
    return {false, Problem("Write error", PrintableName(outputName), status.message)};
  }

  std::string DataBeyondEndDetail(const PakEntry& entry) const {
    char text[160];
    std::snprintf(text, sizeof text, "its data end at byte %" PRIu64 ", but the archive has only %" PRIu64 " bytes",
                  entry.DataEnd(), archiveSize_);
    return text;
  }

  const std::string& archiveName_;
  platform::File& archive_;
  uint64_t archiveSize_;
  platform::FileIdentity identity_;
  platform::WrittenFiles written_;  // with the entry each file holds
};

std::string RecordText(const PakDirectoryReader& reader) {
  return "directory record " + std::to_string(reader.RecordsRead()) + " of " + std::to_string(reader.EntryCount());
}

}  // namespace

void PrintXtrakBanner() { Print("# xtrak : PAK archive extractor (c) 1999\n"); }

void PrintXtrakUsage() {
  Print("[Usage] : xtrak.exe -command filename [filter]\n\n\tcommand\t\tfilter\n\n\t-l : list\t*.* (default)\n"
        "\t-e : extract\t*.extention\n\t\t\tfilename\n");
  Print("\n");
  Print("\txtrak.exe --help | --version\n\n");
  Print("[Usage] : xtrak.exe -p filename list\n\n\t-p : extract the entries that the file list names by position,\n"
        "\t     one a line: N (1 for the first entry), or N, a tab and the file to write\n\n");
}

int ProcessArchive(const std::string& archiveName, const std::string& command, const std::string& filter) {
  bool extract = false;
  const bool byPosition = command == "-p";
  if (command == "-e" || byPosition) {
    extract = true;
  } else if (command != "-l") {
    PrintXtrakUsage();
    return kXtrakNotProcessed;
  }
  const EntryFilter entryFilter = EntryFilter::FromText(filter);
  EntrySelection selection;
  if (byPosition) {
    std::vector<uint8_t> list;
    std::string problem;
    const platform::OsStatus loaded = platform::LoadWholeFile(filter, list);
    if (!loaded) problem = loaded.message;
    const bool parsed = loaded && selection.Parse(std::string(list.begin(), list.end()), problem);
    if (!parsed) {
      Print("Bad selection list : " + filter + " : " + problem + "\n");
      return kXtrakNotProcessed;
    }
  }

  platform::File archive;
  uint64_t archiveSize = 0;
  platform::FileIdentity identity;
  platform::OsStatus opened = platform::File::OpenRead(archiveName, archive);
  if (opened) opened = archive.Size(archiveSize);
  if (opened) opened = archive.Identity(identity);
  if (!opened) {
    // "File not found" only when there is no such file; one that exists but cannot be read
    // (no permission, a directory, a FIFO) is named with the reason.
    if (!platform::Stat(archiveName).exists) {
      Print(ProblemLine("File not found", archiveName, ""));
    } else {
      Print(ProblemLine("Cannot open", archiveName, opened.message));
    }
    return kXtrakNotProcessed;
  }
  FilePakSource source(archive, archiveSize);
  PakDirectoryReader reader(source);
  PakHeader header;
  const PakStatus headerStatus = reader.ReadHeader(header);
  if (headerStatus == PakStatus::kReadFailed) {
    Print(ProblemLine("Read error", archiveName, source.error()));
    return kXtrakEntryFailed;
  }
  if (headerStatus != PakStatus::kOk) {
    Print(ProblemLine("Bad file format", archiveName, ""));
    return kXtrakNotProcessed;
  }

  ArchiveRun run(archiveName, archive, archiveSize, identity);
  bool anyFailed = false;
  // By position, the records after the last one chosen do not matter.
  while (reader.HasNext() && !(byPosition && reader.RecordsRead() >= selection.Last())) {
    PakEntry entry;
    const PakStatus status = reader.Next(entry);
    if (status == PakStatus::kRecordTruncated) {
      Print(run.Problem("Truncated archive", RecordText(reader), PakStatusMessage(status)));
      return kXtrakEntryFailed;
    }
    if (status == PakStatus::kReadFailed) {
      Print(run.Problem("Read error", RecordText(reader), source.error()));
      return kXtrakEntryFailed;
    }
    std::string chosenPath;
    const bool chosen = byPosition ? selection.Find(reader.RecordsRead(), chosenPath) : true;
    if (!chosen) continue;
    if (status == PakStatus::kNameTooLong) {
      Print(run.Problem("Entry refused", RecordText(reader), PakStatusMessage(status)));
      anyFailed = true;
      continue;
    }
    if (!byPosition && !entryFilter.Matches(entry.name)) continue;
    Print(PrintableName(entry.name));
    if (!extract) {
      Print("\n");
      continue;
    }
    // The reader keeps its own place in the directory and the copy reads at the entry's
    // absolute offset, so no position has to be saved and restored around it.
    const EntryOutcome outcome = entry.IsStored() ? run.ExtractStored(entry, chosenPath) : run.WriteZipWrapper(entry, chosenPath);
    Print(outcome.written ? "\t Extracted\n" : "\n");
    if (!outcome.problem.empty()) {
      Print(outcome.problem);
      anyFailed = true;
    }
  }
  // A listing that could not be delivered (a full disk, a closed pipe) is a failure too.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) anyFailed = true;
  return anyFailed ? kXtrakEntryFailed : kXtrakProcessed;
}

int RunXtrak(const std::vector<std::string>& arguments) {
  const ToolRequest request = RequestOf(arguments);
  if (request == ToolRequest::kVersion) {
    Print(VersionLine("xtrak"));
    return std::fflush(stdout) == 0 ? kRequestAnswered : kXtrakEntryFailed;
  }
  PrintXtrakBanner();
  if (request == ToolRequest::kHelp) {
    PrintXtrakUsage();
    return std::fflush(stdout) == 0 ? kRequestAnswered : kXtrakEntryFailed;
  }
  int status = kXtrakProcessed;
  switch (arguments.size()) {
    case 1: status = ProcessArchive(arguments[0], "-l", "*.*"); break;
    case 2: status = ProcessArchive(arguments[1], arguments[0], "*.*"); break;
    case 3: status = ProcessArchive(arguments[1], arguments[0], arguments[2]); break;
    default: PrintXtrakUsage(); status = kXtrakProcessed; break;
  }
  std::fflush(stdout);
  return status;
}

}  // namespace ql::pak
