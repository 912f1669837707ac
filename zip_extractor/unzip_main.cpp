// ql_unzip: expands the members of ZIP files into the current directory.
//
// Command line: ql_unzip -extract NAME.zip [NAME.zip ...]
// The files are done one after the other, in the order given, each exactly as a run for it
// alone would do it (the same lines; a bad file costs that file alone); the unpacker hands
// over thousands of wrappers in one run. Each member is written under its stored name,
// expanded from method 0 (stored) or 10 (DCL Implode) to exactly its recorded size. A
// member that fails (unsafe name, other method, bad data, wrong size or CRC-32, data that
// overlap another member's, a name that would replace the ZIP file itself or pass through
// a symbolic link) leaves no file behind and is reported; the other members are still
// expanded. Names are used as the bytes they are. A member whose file replaces that of an
// earlier member of the same name in the same ZIP file is written and reported. Exit
// status: 0 when every member of every file was written in full, none replaced another and
// every line reached standard output, 1 otherwise (a wrong command line too).
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/safe_name.h"
#include "common/text.h"
#include "common/tool_info.h"
#include "dcl_implode/dcl_explode.h"
#include "platform/file_random_access.h"
#include "platform/interrupt.h"
#include "platform/platform.h"
#include "zip_extractor/zip_expand.h"
#include "zip_extractor/zip_reader.h"

namespace ql {
namespace {

// Expanded bytes into the member's output file (written under a temporary name).
class OutputSink : public dcl::ByteSink {
 public:
  explicit OutputSink(platform::OutputFile& file) : file_(file) {}
  bool Write(const uint8_t* data, size_t size) override {
    const platform::OsStatus status = file_.Write(data, size);
    if (!status) error = status.message;
    return static_cast<bool>(status);
  }
  std::string error;

 private:
  platform::OutputFile& file_;
};

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void PrintMemberError(const std::string& name, const std::string& reason) { Print(ProblemLine("ERR", name, reason)); }

std::string DescribeFailure(const zip::ZipMember& member, const zip::ExpandResult& result, const platform::FileRandomAccess& input,
                            const OutputSink& output) {
  switch (result.status) {
    case zip::MemberStatus::kStreamInvalid: return dcl::ExplodeStatusMessage(result.stream);
    case zip::MemberStatus::kReadFailed:
      return std::string(zip::MemberStatusMessage(result.status)) + ": " + input.error();
    case zip::MemberStatus::kWriteFailed:
      return std::string(zip::MemberStatusMessage(result.status)) + ": " + output.error;
    case zip::MemberStatus::kUnsupportedMethod: return "unsupported method " + std::to_string(member.method);
    default: return zip::MemberStatusMessage(result.status);
  }
}

// What a run has to know beyond the member: the ZIP file it reads, and what it wrote so far.
struct ExtractRun {
  platform::FileIdentity zipFile;
  platform::WrittenFiles written;  // with the member each file holds
};

// Writes one member; true when its file is complete and replaced no earlier member's.
bool ExtractMember(platform::FileRandomAccess& input, const zip::ZipDirectory& directory, const zip::ZipMember& member,
                   zip::TakenSpans& taken, dcl::Exploder& exploder, ExtractRun& run) {
  zip::ExpandResult result;
  result.status = zip::CheckMember(member);
  uint64_t dataOffset = 0;
  if (result.status == zip::MemberStatus::kOk) {
    result.status = zip::LocateMemberData(input, directory, member, taken, dataOffset);
  }
  if (result.status == zip::MemberStatus::kUnsafeName) {
    PrintMemberError(member.name, NameCheckMessage(CheckEntryName(member.name)));
    return false;
  }
  if (result.status == zip::MemberStatus::kOk) {
    platform::FileIdentity existing;
    if (platform::IdentityOf(member.name, existing, platform::PathForm::kExact) && existing == run.zipFile) {
      PrintMemberError(member.name, "its file would replace the ZIP file being read");
      return false;
    }
    if (platform::PassesThroughLink(member.name)) {
      PrintMemberError(member.name, "its path passes through a symbolic link");
      return false;
    }
  }
  const std::string earlier = run.written.HolderOf(member.name);
  platform::OutputFile output;
  OutputSink sink(output);
  if (result.status == zip::MemberStatus::kOk) {
    const platform::OsStatus opened = output.Open(member.name, platform::PathForm::kExact);
    if (!opened) {
      PrintMemberError(member.name, "cannot create the file: " + opened.message);
      return false;
    }
    result = zip::ExpandMember(input, member, dataOffset, sink, exploder);
  }
  if (result.status != zip::MemberStatus::kOk) {
    output.Abandon();
    PrintMemberError(member.name, DescribeFailure(member, result, input, sink));
    return false;
  }
  const platform::OsStatus committed = output.Commit();
  if (!committed) {
    PrintMemberError(member.name, "cannot complete the file: " + committed.message);
    return false;
  }
  std::printf("expand : %s (%" PRIu64 " bytes)\n", PrintableName(member.name).c_str(), result.written);
  run.written.Record(member.name, member.name);
  if (!earlier.empty()) {
    PrintMemberError(earlier, "replaced by the later member of the same name");
    return false;
  }
  return true;
}

// Expands every member of `zipName`; true when all were written in full. `exploder` is the
// run's one decoder, whose window is allocated once for all files.
bool ExtractAll(const std::string& zipName, dcl::Exploder& exploder) {
  platform::File file;
  uint64_t size = 0;
  ExtractRun run;
  platform::OsStatus status = platform::File::OpenRead(zipName, file);
  if (status) status = file.Size(size);
  if (status) status = file.Identity(run.zipFile);
  if (!status) {
    if (!platform::Stat(zipName).exists) {
      Print(ProblemLine("File not found", zipName, ""));
    } else {
      Print(ProblemLine("Cannot open", zipName, status.message));
    }
    return false;
  }
  platform::FileRandomAccess input(file, size);
  zip::ZipDirectory directory;
  const zip::ZipStatus read = zip::ReadDirectory(input, directory);
  if (read != zip::ZipStatus::kOk) {
    Print(ProblemLine("Bad ZIP file", zipName, zip::ZipStatusMessage(read)));
    return false;
  }
  zip::TakenSpans taken;
  bool allWritten = true;
  for (const zip::ZipMember& member : directory.members) {
    // A failed member costs that member alone; the others are still expanded.
    if (!ExtractMember(input, directory, member, taken, exploder, run)) allWritten = false;
  }
  return allWritten;
}

// Flushes standard output; false, said on standard error, when any line did not arrive
// (a full disk, /dev/full): a run whose report was lost has not succeeded.
bool StandardOutputComplete() {
  if (StandardOutputArrived()) return true;
  std::fprintf(stderr, "Write failed : standard output : %s\n", std::strerror(errno));
  return false;
}

}  // namespace
}  // namespace ql

int main(int argc, char** argv) {
  ql::platform::PrepareConsole();
  ql::platform::InstallInterruptHandlers();
  const ql::ToolRequest request = ql::RequestOf(std::vector<std::string>(argv + 1, argv + argc));
  if (request == ql::ToolRequest::kVersion) {
    std::fputs(ql::VersionLine("ql_unzip").c_str(), stdout);
    return ql::StandardOutputComplete() ? ql::kRequestAnswered : 1;
  }
  std::printf("# ql_unzip : ZIP extractor for stored and DCL Implode members\n");
  if (request == ql::ToolRequest::kHelp || argc < 3 || std::strcmp(argv[1], "-extract") != 0) {
    std::printf("# USAGE : ql_unzip -extract file.zip [file.zip ...]\n"
                "#         ql_unzip --help | --version\n");
    if (!ql::StandardOutputComplete()) return 1;
    return request == ql::ToolRequest::kHelp ? ql::kRequestAnswered : 1;
  }
  ql::dcl::Exploder exploder;
  bool allWritten = true;
  for (int i = 2; i < argc; ++i) {
    if (!ql::ExtractAll(argv[i], exploder)) allWritten = false;
  }
  if (!ql::StandardOutputComplete()) return 1;
  return allWritten ? 0 : 1;
}
