#include "pak_extractor/xtrak.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/safe_name.h"
#include "common/text.h"
#include "common/tool_info.h"
#include "dcl_implode/dcl_explode.h"
#include "pak_extractor/entry_data.h"
#include "pak_extractor/entry_filter.h"
#include "pak_extractor/entry_selection.h"
#include "pak_extractor/zip_wrapper.h"
#include "pak_format/pak_format.h"
#include "platform/file_random_access.h"
#include "platform/platform.h"

namespace ql::pak {
namespace {

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// How a run ended, before it is turned into the tool's historical exit numbers.
enum class RunOutcome {
  kWrongArgumentCount,  // usage text
  kUnknownCommand,      // usage text, before the archive is opened
  kNotProcessed,        // no such archive, not an archive, or nothing to compare with
  kProcessed,           // every selected entry was handled
  kSomethingFailed,     // processed, but an entry failed or the archive ended early
};

// The one place that knows the exit numbers: old scripts tell "not processed" (0) from
// "processed" (1), and wrong usage has always given 1 while an unknown command gave 0.
int ExitStatusOf(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kWrongArgumentCount: return kXtrakProcessed;
    case RunOutcome::kUnknownCommand: return kXtrakNotProcessed;
    case RunOutcome::kNotProcessed: return kXtrakNotProcessed;
    case RunOutcome::kProcessed: return kXtrakProcessed;
    case RunOutcome::kSomethingFailed: return kXtrakEntryFailed;
  }
  return kXtrakEntryFailed;
}

// The open archive, as every visit sees it.
struct Archive {
  const std::string& name;  // as typed
  platform::File& file;
  platform::FileRandomAccess& source;
  uint64_t size;
  platform::FileIdentity identity;

  // "KIND : ARCHIVE : ENTRY : DETAIL": the problem line, the entry (already shown escaped)
  // first in the reason.
  std::string Problem(const char* kind, const std::string& entryText, const std::string& detail) const {
    return ProblemLine(kind, name, entryText + " : " + detail);
  }
};

// What a command does with each selected entry. Visit prints the entry's line (and a
// problem line after it) and says whether the entry was fine; `chosenPath` is, with -p, the
// file the list names for the entry (empty where the list names none, and for every other
// command). Finish comes after the last record and may print closing lines.
class EntryVisitor {
 public:
  virtual ~EntryVisitor() = default;
  virtual bool Visit(const PakEntry& entry, const std::string& chosenPath) = 0;
  virtual bool Finish() { return true; }
};

class ListVisitor : public EntryVisitor {
 public:
  bool Visit(const PakEntry& entry, const std::string&) override {
    Print(PrintableName(entry.name) + "\n");
    return true;
  }
};

// -e: a stored entry as its file, a compressed one as a ZIP wrapper. -p: the same for the
// entries a list chooses by position, each where the list says (see entry_selection.h).
class ExtractVisitor : public EntryVisitor {
 public:
  explicit ExtractVisitor(const Archive& archive) : archive_(archive) {}

  bool Visit(const PakEntry& entry, const std::string& chosenPath) override {
    Print(PrintableName(entry.name));
    std::string problem;
    bool written = false;
    if (entry.IsStored()) {
      written = chosenPath.empty() ? WriteEntryFile(entry, entry.name, nullptr, problem)
                                   : WriteChosenFile(entry, chosenPath, nullptr, problem);
    } else {
      written = WriteZipWrapper(entry, chosenPath, problem);
    }
    Print(written ? "\t Extracted\n" : "\n");
    Print(problem);
    return problem.empty();
  }

 private:
  bool WriteZipWrapper(const PakEntry& entry, const std::string& chosenPath, std::string& problem) {
    ZipWrapper wrapper{entry.name, entry.storedSize, entry.originalSize};
    const ZipWrapperStatus status = wrapper.Check();
    if (status != ZipWrapperStatus::kOk) return Refused(entry, ZipWrapperStatusMessage(status), problem);
    if (!chosenPath.empty()) return WriteChosenFile(entry, chosenPath, &wrapper, problem);
    return WriteEntryFile(entry, entry.name + ".zip", &wrapper, problem);
  }

  // A file the caller chose is its own business: it must not exist yet, so it can be no
  // other file (not the archive, not an earlier entry's), and it is written in place and
  // removed again unless it is complete. A small one is written in one piece.
  bool WriteChosenFile(const PakEntry& entry, const std::string& path, const ZipWrapper* wrapper,
                       std::string& problem) {
    if (!CanBeWritten(entry, problem)) return false;
    platform::File output;
    platform::OsStatus status;
    {
      const platform::InterruptsHeld held;  // between creating the file and registering it
      status = platform::File::CreateNewExact(path, output);
      if (status) cleanup_ = platform::InterruptCleanup::RemoveFile(path);
    }
    if (!status) return Failure("Cannot create", path, status, problem);
    bool written = CopyInto(entry, wrapper, output, path, problem);
    if (written) {
      status = output.Close();
      if (!status) written = Failure("Write error", path, status, problem);
    }
    if (!written) {
      output.Close();
      platform::RemoveFile(path, platform::PathForm::kExact);
    }
    cleanup_.Release();
    return written;
  }

  bool CopyInto(const PakEntry& entry, const ZipWrapper* wrapper, platform::File& output, const std::string& path,
                std::string& problem) {
    constexpr uint32_t kOnePiece = 256 * 1024;
    std::vector<uint8_t> bytes = wrapper ? wrapper->EncodeHead() : std::vector<uint8_t>();
    platform::OsStatus status;
    if (entry.storedSize <= kOnePiece) {
      const size_t head = bytes.size();
      bytes.resize(head + entry.storedSize);
      size_t got = 0;
      status = archive_.file.ReadAt(entry.offset, bytes.data() + head, entry.storedSize, got);
      if (!status) return Failure("Read error", path, status, problem);
      if (got != entry.storedSize) return CutShort(entry, problem);
    } else {
      status = output.Write(bytes.data(), bytes.size());
      if (!status) return Failure("Write error", path, status, problem);
      bytes.clear();
      uint64_t copied = 0;
      status = platform::CopyRange(archive_.file, entry.offset, entry.storedSize, output, copied);
      if (!status) return Failure("Copy error", path, status, problem);
      if (copied != entry.storedSize) return CutShort(entry, problem);
    }
    if (wrapper) {
      const std::vector<uint8_t> tail = wrapper->EncodeTail();
      bytes.insert(bytes.end(), tail.begin(), tail.end());
    }
    status = output.Write(bytes.data(), bytes.size());
    if (!status) return Failure("Write error", path, status, problem);
    return true;
  }

  bool CutShort(const PakEntry& entry, std::string& problem) const {
    problem = archive_.Problem("Truncated archive", PrintableName(entry.name),
                               "the archive ended inside the entry's data while it was copied");
    return false;
  }

  // Whether the entry may become a file at all: a name that stays in this directory, and
  // data that lie within the archive. False, with `problem` set, when not.
  bool CanBeWritten(const PakEntry& entry, std::string& problem) const {
    const NameCheck nameCheck = CheckEntryName(entry.name);
    if (nameCheck != NameCheck::kOk) return Refused(entry, NameCheckMessage(nameCheck), problem);
    if (CheckEntryData(entry, archive_.size) != PakStatus::kOk) {
      problem = archive_.Problem("Truncated archive", PrintableName(entry.name), DataBeyondEndDetail(entry));
      return false;
    }
    return true;
  }

  bool Refused(const PakEntry& entry, const std::string& reason, std::string& problem) const {
    problem = archive_.Problem("Entry refused", PrintableName(entry.name), reason);
    return false;
  }

  // Writes the entry's data, inside the wrapper's head and tail when there is one, to a file
  // that appears under `outputName` only once it is complete. The name is used as the bytes
  // it is (on POSIX, "A.wav" and "a.wav" are two files, and "a\b" is one file named so).
  // True when the file was written; `problem` may then still tell what it cost (an earlier
  // entry's file that it replaced).
  bool WriteEntryFile(const PakEntry& entry, const std::string& outputName, const ZipWrapper* wrapper,
                      std::string& problem) {
    if (!CanBeWritten(entry, problem)) return false;
    // A link "d" to a directory elsewhere must not carry entry "d/x" out of this directory.
    if (platform::PassesThroughLink(outputName)) {
      return Refused(entry, "its path passes through a symbolic link", problem);
    }
    platform::FileIdentity existing;
    const bool exists = static_cast<bool>(platform::IdentityOf(outputName, existing, platform::PathForm::kExact));
    if (exists && existing == archive_.identity) {
      return Refused(entry, "its file would replace the archive being read", problem);
    }
    const std::string earlier = exists ? written_.HolderOf(existing) : std::string();

    platform::OutputFile output;  // abandoned, leaving no file, unless committed
    platform::OsStatus status =
        exists ? output.Open(outputName, platform::PathForm::kExact) : output.OpenMissing(outputName);
    if (!status) return Failure("Cannot create", outputName, status, problem);
    if (!CopyInto(entry, wrapper, output.file(), outputName, problem)) return false;
    // The file keeps its identity when it is given its name.
    platform::FileIdentity writtenIdentity;
    const bool identified = static_cast<bool>(output.file().Identity(writtenIdentity));
    status = output.Commit();
    if (!status) return Failure("Write error", outputName, status, problem);
    // The later of two entries with one file name wins, as the format's readers expect, but
    // the earlier one is lost and that is said.
    if (identified) written_.Record(writtenIdentity, entry.name);
    if (!earlier.empty()) {
      problem = archive_.Problem("Entry replaced", PrintableName(earlier),
                                 "its file " + PrintableName(outputName) + " was replaced by the later entry " +
                                     PrintableName(entry.name));
    }
    return true;
  }

  bool Failure(const char* kind, const std::string& outputName, const platform::OsStatus& status,
               std::string& problem) const {
    problem = archive_.Problem(kind, PrintableName(outputName), status.message);
    return false;
  }

  std::string DataBeyondEndDetail(const PakEntry& entry) const {
    char text[160];
    std::snprintf(text, sizeof text, "its data end at byte %" PRIu64 ", but the archive has only %" PRIu64 " bytes",
                  entry.DataEnd(), archive_.size);
    return text;
  }

  const Archive& archive_;
  platform::WrittenFiles written_;  // with the entry each file holds
  platform::InterruptCleanup cleanup_;  // the chosen file being written
};

// Why an entry's data could not be expanded, with the system's words for a read error.
std::string ExpandProblem(const Archive& archive, const EntryDataResult& result, const PakEntry& entry) {
  if (result.status == EntryDataStatus::kReadFailed) return "read error: " + archive.source.error();
  return EntryDataMessage(result, entry);
}

// -t: every byte read, every stream decoded in memory, nothing written.
class TestVisitor : public EntryVisitor {
 public:
  explicit TestVisitor(const Archive& archive) : archive_(archive) {}

  bool Visit(const PakEntry& entry, const std::string&) override {
    dcl::CountingSink sink;
    const EntryDataResult result = ExpandEntry(archive_.source, entry, exploder_, sink);
    const bool whole = result.status == EntryDataStatus::kOk;
    Print(PrintableName(entry.name) + "\t " + (whole ? std::string("OK") : ExpandProblem(archive_, result, entry)) +
          "\n");
    return whole;
  }

 private:
  const Archive& archive_;
  dcl::Exploder exploder_;
};

std::string Ratio(uint64_t stored, uint64_t original) {
  if (original == 0) return stored == 0 ? "100.0%" : "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(stored) / static_cast<double>(original));
  return text;
}

// -v: sizes, ratio and method per entry, and their totals.
class VerboseVisitor : public EntryVisitor {
 public:
  explicit VerboseVisitor(const Archive& archive) : archive_(archive) {}

  bool Visit(const PakEntry& entry, const std::string&) override {
    Print(std::to_string(entry.originalSize) + "\t" + std::to_string(entry.storedSize) + "\t" +
          Ratio(entry.storedSize, entry.originalSize) + "\t" + Method(entry) + "\t" + PrintableName(entry.name) +
          "\n");
    original_ += entry.originalSize;
    stored_ += entry.storedSize;
    ++entries_;
    return true;
  }

  bool Finish() override {
    Print(std::to_string(original_) + "\t" + std::to_string(stored_) + "\t" + Ratio(stored_, original_) +
          "\ttotal\t" + std::to_string(entries_) + (entries_ == 1 ? " entry\n" : " entries\n"));
    return true;
  }

 private:
  std::string Method(const PakEntry& entry) const {
    if (entry.IsStored()) return "stored";
    StreamHeader header;
    if (!ReadStreamHeader(archive_.source, entry, header)) return "implode ?";
    return std::string("implode ") + (header.codedLiterals ? "coded " : "plain ") +
           std::to_string(header.dictionaryBytes);
  }

  const Archive& archive_;
  uint64_t original_ = 0;
  uint64_t stored_ = 0;
  uint64_t entries_ = 0;
};

// Takes expanded bytes and checks them against a file read alongside, block by block.
class FileComparingSink : public dcl::ByteSink {
 public:
  explicit FileComparingSink(platform::File& file) : file_(file), buffer_(kEntryBlock) {}

  bool Write(const uint8_t* data, size_t size) override {
    while (size != 0) {
      if (at_ == have_ && !Refill()) return false;
      const size_t step = std::min(size, have_ - at_);
      if (std::memcmp(data, buffer_.data() + at_, step) != 0) return false;
      data += step;
      size -= step;
      at_ += step;
    }
    return true;
  }

  // True when the file holds nothing beyond what was compared.
  bool AtEnd() { return at_ == have_ && !Refill() && error.empty(); }

  std::string error;  // the system's words when the file could not be read

 private:
  bool Refill() {
    size_t got = 0;
    const platform::OsStatus status = file_.Read(buffer_.data(), buffer_.size(), got);
    if (!status) error = status.message;
    at_ = 0;
    have_ = status ? got : 0;
    return have_ != 0;
  }

  platform::File& file_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0;
  size_t have_ = 0;
};

// -c: each entry against the file of its name in a directory, then the directory's files
// that no entry names.
class CompareVisitor : public EntryVisitor {
 public:
  CompareVisitor(const Archive& archive, const std::string& directory, const EntryFilter& filter,
                 std::vector<platform::FindRecord> files)
      : archive_(archive), directory_(directory), filter_(filter), files_(std::move(files)) {}

  bool Visit(const PakEntry& entry, const std::string&) override {
    held_.insert(platform::NameKey(entry.name));
    const std::string shown = PrintableName(entry.name);
    // A name that could not be extracted has no file to be compared with, and must not make
    // us read outside the directory.
    const NameCheck nameCheck = CheckEntryName(entry.name);
    if (nameCheck != NameCheck::kOk) {
      Print(shown + "\n" + archive_.Problem("Entry refused", shown, NameCheckMessage(nameCheck)));
      return false;
    }
    const std::string path = platform::FoundPath(directory_, entry.name);
    if (!platform::Stat(path, platform::PathForm::kExact).exists) return Line(shown, "missing");
    platform::File file;
    const platform::OsStatus opened = platform::File::OpenRead(path, file, platform::PathForm::kExact);
    if (!opened) {
      Print(shown + "\n" + archive_.Problem("Cannot read", PrintableName(path), opened.message));
      return false;
    }
    if (file.SizeWhenOpened() != entry.originalSize) return Line(shown, "differs");
    FileComparingSink sink(file);
    const EntryDataResult result = ExpandEntry(archive_.source, entry, exploder_, sink);
    if (!sink.error.empty()) {
      Print(shown + "\n" + archive_.Problem("Cannot read", PrintableName(path), sink.error));
      return false;
    }
    if (result.status == EntryDataStatus::kRefused) return Line(shown, "differs");
    if (result.status != EntryDataStatus::kOk) return Line(shown, ExpandProblem(archive_, result, entry));
    return Line(shown, sink.AtEnd() ? "same" : "differs");
  }

  bool Finish() override {
    bool none = true;
    for (const platform::FindRecord& file : files_) {
      if (file.IsDirectory() || file.IsSpecial() || !filter_.Matches(file.name)) continue;
      if (held_.count(platform::NameKey(file.name)) != 0 || IsTheArchive(file)) continue;
      Print(PrintableName(file.name) + "\t extra\n");
      none = false;
    }
    return none;
  }

 private:
  static bool Line(const std::string& shown, const std::string& verdict) {
    Print(shown + "\t " + verdict + "\n");
    return verdict == "same";
  }

  // "xtrak -c data.pak ." must not call the archive itself extra.
  bool IsTheArchive(const platform::FindRecord& file) const {
    platform::FileIdentity identity;
    return file.FullSize() == archive_.size &&
           platform::IdentityOf(platform::FoundPath(directory_, file.name), identity, platform::PathForm::kExact) &&
           identity == archive_.identity;
  }

  const Archive& archive_;
  const std::string& directory_;
  const EntryFilter& filter_;
  std::vector<platform::FindRecord> files_;
  std::set<std::string> held_;  // NameKey of every entry seen
  dcl::Exploder exploder_;
};

std::string RecordText(const PakDirectoryReader& reader) {
  return "directory record " + std::to_string(reader.RecordsRead()) + " of " + std::to_string(reader.EntryCount());
}

// Walks the directory, handing each entry the filter selects, or with -p each entry the
// selection chooses, to `visitor`. By position, no record after the last one chosen is read.
RunOutcome VisitEntries(const Archive& archive, PakDirectoryReader& reader, const EntryFilter& filter,
                        const EntrySelection* selection, EntryVisitor& visitor) {
  bool anyFailed = false;
  std::string chosenPath;  // with -p, where the list puts the entry being read
  while (reader.HasNext() && !(selection && reader.RecordsRead() >= selection->Last())) {
    PakEntry entry;
    const PakStatus status = reader.Next(entry);
    if (status == PakStatus::kRecordTruncated) {
      Print(archive.Problem("Truncated archive", RecordText(reader), PakStatusMessage(status)));
      return RunOutcome::kSomethingFailed;
    }
    if (status == PakStatus::kReadFailed) {
      Print(archive.Problem("Read error", RecordText(reader), archive.source.error()));
      return RunOutcome::kSomethingFailed;
    }
    if (selection && !selection->Find(reader.RecordsRead(), chosenPath)) continue;
    if (status == PakStatus::kNameTooLong) {
      Print(archive.Problem("Entry refused", RecordText(reader), PakStatusMessage(status)));
      anyFailed = true;
      continue;
    }
    if (!selection && !filter.Matches(entry.name)) continue;
    if (!visitor.Visit(entry, chosenPath)) anyFailed = true;
  }
  if (!visitor.Finish()) anyFailed = true;
  // Output that could not be delivered (a full disk, a closed pipe) is a failure too.
  if (!StandardOutputArrived()) anyFailed = true;
  return anyFailed ? RunOutcome::kSomethingFailed : RunOutcome::kProcessed;
}

// Opens the archive and reads its header; false, with the reason printed and `outcome` set,
// when it is not there or not an archive.
bool OpenArchive(const std::string& archiveName, platform::File& file, uint64_t& size,
                 platform::FileIdentity& identity, RunOutcome& outcome) {
  outcome = RunOutcome::kNotProcessed;
  platform::OsStatus opened = platform::File::OpenRead(archiveName, file);
  if (opened) opened = file.Size(size);
  if (opened) opened = file.Identity(identity);
  if (opened) return true;
  // "File not found" only when there is no such file; one that exists but cannot be read
  // (no permission, a directory, a FIFO) is named with the reason.
  if (!platform::Stat(archiveName).exists) {
    Print(ProblemLine("File not found", archiveName, ""));
  } else {
    Print(ProblemLine("Cannot open", archiveName, opened.message));
  }
  return false;
}

// -p: the list, read before the archive is opened.
bool ReadSelection(const std::string& path, EntrySelection& selection) {
  std::vector<uint8_t> list;
  std::string problem;
  const platform::OsStatus loaded = platform::LoadWholeFile(path, list);
  if (!loaded) problem = loaded.message;
  if (loaded && selection.Parse(std::string(list.begin(), list.end()), problem)) return true;
  Print(ProblemLine("Bad selection list", path, problem));
  return false;
}

RunOutcome Run(const XtrakRequest& request) {
  const EntryFilter filter = EntryFilter::FromText(request.filter);
  const bool byPosition = request.command == XtrakCommand::kExtractByPosition;
  EntrySelection selection;
  if (byPosition && !ReadSelection(request.list, selection)) return RunOutcome::kNotProcessed;
  platform::File file;
  uint64_t size = 0;
  platform::FileIdentity identity;
  RunOutcome outcome = RunOutcome::kNotProcessed;
  if (!OpenArchive(request.archive, file, size, identity, outcome)) return outcome;
  platform::FileRandomAccess source(file, size, "archive");
  PakDirectoryReader reader(source);
  PakHeader header;
  const PakStatus headerStatus = reader.ReadHeader(header);
  if (headerStatus == PakStatus::kReadFailed) {
    Print(ProblemLine("Read error", request.archive, source.error()));
    return RunOutcome::kSomethingFailed;
  }
  if (headerStatus != PakStatus::kOk) {
    Print(ProblemLine("Bad file format", request.archive, ""));
    return RunOutcome::kNotProcessed;
  }
  const Archive archive{request.archive, file, source, size, identity};

  std::unique_ptr<EntryVisitor> visitor;
  switch (request.command) {
    case XtrakCommand::kList: visitor = std::make_unique<ListVisitor>(); break;
    case XtrakCommand::kExtract:
    case XtrakCommand::kExtractByPosition: visitor = std::make_unique<ExtractVisitor>(archive); break;
    case XtrakCommand::kTest: visitor = std::make_unique<TestVisitor>(archive); break;
    case XtrakCommand::kVerbose: visitor = std::make_unique<VerboseVisitor>(archive); break;
    case XtrakCommand::kCompare: {
      // Listed first, so that a directory that is not there is said before any entry.
      std::vector<platform::FindRecord> files;
      platform::FileFinder finder;
      const platform::OsStatus listed = finder.Search(request.directory + "/*.*");
      if (!listed) {
        Print(ProblemLine("Cannot read directory", request.directory, listed.message));
        return RunOutcome::kNotProcessed;
      }
      for (platform::FindRecord record; finder.Next(record);) files.push_back(record);
      visitor = std::make_unique<CompareVisitor>(archive, request.directory, filter, std::move(files));
      break;
    }
  }
  return VisitEntries(archive, reader, filter, byPosition ? &selection : nullptr, *visitor);
}

// The command word, compared exactly and case-sensitively.
bool ParseCommand(const std::string& word, XtrakCommand& command) {
  static const struct {
    const char* word;
    XtrakCommand command;
  } kCommands[] = {{"-l", XtrakCommand::kList},
                   {"-e", XtrakCommand::kExtract},
                   {"-p", XtrakCommand::kExtractByPosition},
                   {"-t", XtrakCommand::kTest},
                   {"-v", XtrakCommand::kVerbose},
                   {"-c", XtrakCommand::kCompare}};
  for (const auto& known : kCommands) {
    if (word == known.word) {
      command = known.command;
      return true;
    }
  }
  return false;
}

// The command line as a request: ARCHIVE alone lists; COMMAND ARCHIVE [FILTER], for -c
// COMMAND ARCHIVE DIR [FILTER], for -p -p ARCHIVE LIST. False, with `outcome` set, when it
// is none of these.
bool ParseArguments(const std::vector<std::string>& arguments, XtrakRequest& request, RunOutcome& outcome) {
  outcome = RunOutcome::kWrongArgumentCount;
  if (arguments.size() == 1) {
    request.archive = arguments[0];
    return true;
  }
  if (arguments.size() < 2 || arguments.size() > 4) return false;
  if (!ParseCommand(arguments[0], request.command)) {
    // The historical order: too many arguments is wrong usage whatever the command.
    if (arguments.size() <= 3) outcome = RunOutcome::kUnknownCommand;
    return false;
  }
  if (request.command == XtrakCommand::kExtractByPosition) {
    if (arguments.size() != 3) return false;
    request.archive = arguments[1];
    request.list = arguments[2];
    return true;
  }
  const size_t filterAt = request.command == XtrakCommand::kCompare ? 3 : 2;
  if (arguments.size() < filterAt || arguments.size() > filterAt + 1) return false;
  request.archive = arguments[1];
  if (request.command == XtrakCommand::kCompare) request.directory = arguments[2];
  if (arguments.size() > filterAt) request.filter = arguments[filterAt];
  return true;
}

}  // namespace

void PrintXtrakBanner() { Print("# xtrak : PAK archive extractor (c) 1999\n"); }

void PrintXtrakUsage() {
  Print("[Usage] : xtrak.exe -command filename [filter]\n\n\tcommand\t\tfilter\n\n\t-l : list\t*.* (default)\n"
        "\t-e : extract\t*.extention\n\t\t\tfilename\n");
  Print("\n");
  Print("\t-t : test\t-v : sizes and methods\n"
        "\txtrak.exe -c filename directory [filter] : compare with a directory\n\n"
        "\txtrak.exe --help | --version\n\n");
  Print("[Usage] : xtrak.exe -p filename list\n\n\t-p : extract the entries that the file list names by position,\n"
        "\t     one a line: N (1 for the first entry), or N, a tab and the file to write\n\n");
}

int ProcessArchive(const XtrakRequest& request) { return ExitStatusOf(Run(request)); }

int RunXtrak(const std::vector<std::string>& arguments) {
  const ToolRequest request = RequestOf(arguments);
  if (request == ToolRequest::kVersion) {
    Print(VersionLine("xtrak"));
    return StandardOutputArrived() ? kRequestAnswered : kXtrakEntryFailed;
  }
  PrintXtrakBanner();
  if (request == ToolRequest::kHelp) {
    PrintXtrakUsage();
    return StandardOutputArrived() ? kRequestAnswered : kXtrakEntryFailed;
  }
  XtrakRequest xtrakRequest;
  RunOutcome outcome = RunOutcome::kProcessed;
  int status = 0;
  if (ParseArguments(arguments, xtrakRequest, outcome)) {
    status = ProcessArchive(xtrakRequest);
  } else {
    PrintXtrakUsage();
    status = ExitStatusOf(outcome);
  }
  std::fflush(stdout);
  return status;
}

}  // namespace ql::pak
