// Small text helpers shared by the tools: ASCII case folding, and the one way every tool
// shows a name and words a problem.
#pragma once

#include <string>

namespace ql {

// Lower-cases ASCII letters A to Z only; every other byte stays as it is.
inline std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// How the console that shows our output reads bytes from 0x80 up.
enum class NameDisplay {
  // As UTF-8 (POSIX terminals). There a C1 control (U+0080 to U+009F) can start an escape
  // sequence, and a bidirectional control can make a name show as another one.
  kUtf8,
  // Through a one-byte code page (the Windows console): every byte from 0x80 up is a
  // printable character there.
  kCodePage,
};

#ifdef _WIN32
constexpr NameDisplay kConsoleNameDisplay = NameDisplay::kCodePage;
#else
constexpr NameDisplay kConsoleNameDisplay = NameDisplay::kUtf8;
#endif

// A name from a directory listing, an archive or a command line as it may be printed on one
// line without steering the terminal or forging another line. C0 controls and DEL appear as
// \xNN (a newline as \x0A). Shown as UTF-8, C1 and bidirectional controls appear as \uNNNN
// (U+202E as \u202E) and bytes that are not valid UTF-8 as \xNN; every other character is
// kept, so ordinary names, in any script, print unchanged. The name's own bytes are still
// what files are opened and written under: this is for printing only.
std::string PrintableName(const std::string& name, NameDisplay display = kConsoleNameDisplay);

// The one form of a problem line: "LEAD : NAME : REASON\n", the name shown through
// PrintableName. An empty lead or reason is left out with its separator: ("", "a.btm",
// "truncated") gives "a.btm : truncated\n".
std::string ProblemLine(const std::string& lead, const std::string& name, const std::string& reason);

}  // namespace ql
