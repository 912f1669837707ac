/*
 * Table-driven checks of how a file name is made fit to print on a console and how a one-line
 * problem report is built around it. Each name runs through both display rules, so a row shows
 * side by side what UTF-8 output escapes and what one-byte code page output leaves as it is. A
 * separate test pins which rule applies when the caller names none. The last table checks that the
 * report line uses the escaped name and leaves out empty parts.
 */
#include <gtest/gtest.h>

#include "common/text.h"

namespace ql {
namespace {

struct PrintedNameCase {
  const char* what;
  // A std::string rather than a char pointer, so that a row can hold a NUL by giving its length:
  // three bytes for a, NUL, b.
  std::string name;
  std::string onUtf8;      // as shown where the console reads UTF-8
  std::string onCodePage;  // as shown where it reads a one-byte code page
};

class PrintableNameTest : public ::testing::TestWithParam<PrintedNameCase> {};

TEST_P(PrintableNameTest, EscapesWhatCouldSteerTheConsole) {
  EXPECT_EQ(PrintableName(GetParam().name, NameDisplay::kUtf8), GetParam().onUtf8) << GetParam().what;
  EXPECT_EQ(PrintableName(GetParam().name, NameDisplay::kCodePage), GetParam().onCodePage) << GetParam().what;
}

// Literals such as "a\x9B" "2J" are split because a hex escape takes in every hex digit after it.
// Under UTF-8 a malformed sequence is escaped byte by byte, and decoding resumes at the next byte:
// FF C3 A9 gives \xFF and then the intact character. Under a code page only bytes below 0x20 and
// 0x7F are escaped here.
INSTANTIATE_TEST_SUITE_P(
    Table, PrintableNameTest,
    ::testing::Values(
        PrintedNameCase{"plain", "maps/a b.btm", "maps/a b.btm", "maps/a b.btm"},
        PrintedNameCase{"ESC sequence", "\x1B[2Jx", "\\x1B[2Jx", "\\x1B[2Jx"},
        PrintedNameCase{"newline forging a line", "a\nDone", "a\\x0ADone", "a\\x0ADone"},
        PrintedNameCase{"tab and DEL", "a\tb\x7F", "a\\x09b\\x7F", "a\\x09b\\x7F"},
        PrintedNameCase{"NUL inside", std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
        PrintedNameCase{"raw 0x9B (CSI) is not UTF-8", "a\x9B" "2J", "a\\x9B2J", "a\x9B" "2J"},
        PrintedNameCase{"U+0085 in UTF-8", "a\xC2\x85" "b", "a\\u0085b", "a\xC2\x85" "b"},
        PrintedNameCase{"U+009B in UTF-8", "\xC2\x9B", "\\u009B", "\xC2\x9B"},
        PrintedNameCase{"U+00A0 is printable", "\xC2\xA0", "\xC2\xA0", "\xC2\xA0"},
        PrintedNameCase{"U+202E reverses the rest", "safe\xE2\x80\xAEtxt.exe", "safe\\u202Etxt.exe",
                        "safe\xE2\x80\xAEtxt.exe"},
        PrintedNameCase{"U+2066 isolate", "\xE2\x81\xA6x", "\\u2066x", "\xE2\x81\xA6x"},
        PrintedNameCase{"U+200F and U+061C marks", "\xE2\x80\x8F\xD8\x9C", "\\u200F\\u061C", "\xE2\x80\x8F\xD8\x9C"},
        PrintedNameCase{"U+2029 is not a bidi control", "\xE2\x80\xA9", "\xE2\x80\xA9", "\xE2\x80\xA9"},
        PrintedNameCase{"valid UTF-8 in other scripts", "\xC3\xA9t\xC3\xA9_\xE5\x9C\xB0\xF0\x9F\x97\xBA",
                        "\xC3\xA9t\xC3\xA9_\xE5\x9C\xB0\xF0\x9F\x97\xBA",
                        "\xC3\xA9t\xC3\xA9_\xE5\x9C\xB0\xF0\x9F\x97\xBA"},
        PrintedNameCase{"Windows-1252 name", "caf\xE9 \x80.btm", "caf\\xE9 \\x80.btm", "caf\xE9 \x80.btm"},
        PrintedNameCase{"sequence cut at the end", "a\xE2\x80", "a\\xE2\\x80", "a\xE2\x80"},
        PrintedNameCase{"overlong form of '/'", "\xC0\xAF", "\\xC0\\xAF", "\xC0\xAF"},
        PrintedNameCase{"overlong three-byte form", "\xE0\x80\xAF", "\\xE0\\x80\\xAF", "\xE0\x80\xAF"},
        PrintedNameCase{"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80", "\xED\xA0\x80"},
        PrintedNameCase{"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "\xF4\x90\x80\x80"},
        PrintedNameCase{"bad byte then a valid character", "\xFF\xC3\xA9", "\\xFF\xC3\xA9", "\xFF\xC3\xA9"}));

// The input tells the rules apart: E9 stays raw only under the code page rule, while ESC is
// escaped under both.
TEST(PrintableNameTest, ThisConsoleUsesItsOwnRule) {
#ifdef _WIN32
  EXPECT_EQ(PrintableName("caf\xE9\x1B"), "caf\xE9\\x1B");
#else
  EXPECT_EQ(PrintableName("caf\xE9\x1B"), "caf\\xE9\\x1B");
#endif
}

struct ProblemLineCase {
  std::string lead, name, reason, expected;
};

class ProblemLineTest : public ::testing::TestWithParam<ProblemLineCase> {};

TEST_P(ProblemLineTest, OneFormWithTheNameShownSafely) {
  EXPECT_EQ(ProblemLine(GetParam().lead, GetParam().name, GetParam().reason), GetParam().expected);
}

// An empty lead or reason takes its " : " separator with it. The only raw newline is the final
// one, even when the name contains one.
INSTANTIATE_TEST_SUITE_P(
    Table, ProblemLineTest,
    ::testing::Values(ProblemLineCase{"Cannot read", "a.txt", "Permission denied", "Cannot read : a.txt : Permission denied\n"},
                      ProblemLineCase{"", "a.btm", "truncated", "a.btm : truncated\n"},
                      ProblemLineCase{"File not found", "x.pak", "", "File not found : x.pak\n"},
                      ProblemLineCase{"skip", "a\nDone", "not a regular file", "skip : a\\x0ADone : not a regular file\n"}));

}  // namespace
}  // namespace ql
