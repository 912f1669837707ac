// xtrak, the .pak extractor: lists, extracts, tests and compares the entries of an archive.
//
//   xtrak [-l] ARCHIVE [FILTER]   one line per entry: its name
//   xtrak -e ARCHIVE [FILTER]     writes each entry into the current directory, a stored
//                                 entry as the file itself and a compressed entry as a
//                                 one-member ZIP file named after it with ".zip" appended
//                                 (see zip_wrapper.h): "NAME\t Extracted" once it is complete
//   xtrak -p ARCHIVE LIST         as -e for the entries that the file LIST chooses by their
//                                 position, each to its usual place or to a file the list
//                                 names (see entry_selection.h): the interface ql_unpack drives
//   xtrak -t ARCHIVE [FILTER]     reads every entry, decoding compressed ones in memory, and
//                                 writes nothing: "NAME\t OK" or "NAME\t " and the problem
//   xtrak -v ARCHIVE [FILTER]     "ORIGINAL\tSTORED\tRATIO\tMETHOD\tNAME" per entry, METHOD
//                                 "stored" or "implode plain|coded 1024|2048|4096" from the
//                                 stream's header; then "ORIGINAL\tSTORED\tRATIO\ttotal\tN entries"
//   xtrak -c ARCHIVE DIR [FILTER] compares each entry, decoded, with the file of its name in
//                                 DIR: "NAME\t same", "\t differs" or "\t missing"; then
//                                 "NAME\t extra" for each file in DIR (that FILTER selects)
//                                 the archive does not hold
//
// Everything goes to standard output. After an entry that failed comes one line
// "KIND : ARCHIVE : ENTRY : WHAT", KIND being one of "Entry refused" (a name that would leave
// the directory or replace the archive, or too long), "Truncated archive", "Cannot create",
// "Copy error", "Write error", "Read error" or "Cannot read". Names are shown through
// PrintableName. A bad entry costs only itself; a directory that ends early ends the run.
#pragma once

#include <string>
#include <vector>

namespace ql::pak {

// Exit statuses. The first two keep the tool's historical meanings, which scripts rely on;
// the third says that the archive was processed but something in it failed (for -t, an
// entry that is not whole; for -c, anything not the same).
constexpr int kXtrakNotProcessed = 0;  // archive not found or not an archive; unknown command
constexpr int kXtrakProcessed = 1;     // the archive was processed to its end; also wrong usage
constexpr int kXtrakEntryFailed = 2;   // processed, but an entry failed or the archive ended early

enum class XtrakCommand { kList, kExtract, kExtractByPosition, kTest, kVerbose, kCompare };

struct XtrakRequest {
  XtrakCommand command = XtrakCommand::kList;
  std::string archive;
  std::string directory;  // -c only: the directory compared with
  std::string list;       // -p only: the selection list
  std::string filter = "*.*";
};

void PrintXtrakBanner();
void PrintXtrakUsage();

// Carries out one request on its archive. Gives the exit status.
int ProcessArchive(const XtrakRequest& request);

// The whole program: banner, then the command line (the arguments after the program name).
int RunXtrak(const std::vector<std::string>& arguments);

}  // namespace ql::pak
