// xtrak, the .pak extractor: lists the entries of an archive or writes them into the current
// directory, a stored entry as the file itself and a compressed entry as a one-member ZIP
// file named after it with ".zip" appended (see zip_wrapper.h).
//
// Everything it prints goes to standard output: the banner, the usage text, one line per
// matching entry ("name", in extract mode "name\t Extracted" once the file is complete), and
// after an entry that failed one line "KIND : ARCHIVE : ENTRY : WHAT", KIND being one of
// "Entry refused" (a name that would leave the directory or replace the archive, or too long),
// "Truncated archive", "Cannot create", "Copy error", "Write error" or "Read error". Names are
// shown with control bytes as \xNN. A bad entry costs only itself; a directory that ends
// early ends the run.
#pragma once

#include <string>
#include <vector>

namespace ql::pak {

// Exit statuses. The first two keep the tool's historical meanings, which scripts rely on;
// the third says that the archive was processed but something in it failed.
constexpr int kXtrakNotProcessed = 0;  // archive not found or not an archive; unknown command
constexpr int kXtrakProcessed = 1;     // the archive was processed to its end; also wrong usage
constexpr int kXtrakEntryFailed = 2;   // processed, but an entry failed or the archive ended early

void PrintXtrakBanner();
void PrintXtrakUsage();

// Lists ("-l") or extracts ("-e") the entries of `archiveName` that `filter` matches, or
// extracts ("-p") the entries that the list file `filter` names by position (see
// entry_selection.h); any other command prints the usage text. Gives the exit status.
int ProcessArchive(const std::string& archiveName, const std::string& command, const std::string& filter);

// The whole program: banner, then the command line (the arguments after the program name).
int RunXtrak(const std::vector<std::string>& arguments);

}  // namespace ql::pak
