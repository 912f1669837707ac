// The ripper's command line.
//
// Every argument is lower-cased (ASCII letters only) before it is used. An argument whose
// extension is exactly ".lnd" is a landscape and is converted as such; any other argument
// is a file pattern: each match whose lower-cased name ends in ".btm" or ".rbt" is announced
// with "convert : name" and converted, every other match is passed over without a word.
// Example: "ql_data *.*" in a directory holding A.B.BTM, x.rbt and notes.txt prints
//   convert : a.b.btm
//   convert : x.rbt
// and writes a.b.btm.tga, a.b.btm_h.tga (for a map with a height layer) and x.rbt.tga.
// An argument that converts nothing says why in a "#" line and makes the exit status 1:
//   # cannot read directory : maps/ : No such file or directory
//   # x.rbt : no such file                   (a plain name, without "*" or "?")
//   # no .btm or .rbt file matches : *.btm   (a pattern)
// On POSIX "Sky.btm" and "sky.btm" can lie side by side, and both would write sky.btm.tga.
// The second to come is passed over, naming the first, and the run fails:
//   # Sky.btm : passed over, its images sky.btm.tga would replace those of sky.btm
//
// Windows hands the program the pattern itself and only the first name (after the options)
// counts there.
// POSIX shells expand the pattern before the program starts, so there every argument is
// taken in turn, and "ql_data *.btm" does the same work on both.
#include "QL_data/ripper.h"

#include <cstdio>

#include "QL_data/landscape/landscape_convert.h"
#include "QL_data/layers/layer_convert.h"
#include "common/text.h"
#include "common/tool_info.h"
#include "platform/platform.h"

namespace ql {
namespace {

const char* const kBanner[] = {
    "# ql_data : QUELLAR data ripper\n",
    "# converts landscapes (.lnd), layer maps (.btm) and masks (.rbt) into 32-bit TGA images\n",
    "# version : " QL_VERSION "\n",
    "# web : https://quellar-tools.example.org/\n",
    "# mail : ripper@quellar-tools.example.org\n",
    "#\n",
};

const char* const kUsage[] = {
    "# USAGE : ql_data.exe <filename.lnd>\n",
    "#         ql_data.exe <mask.btm>\n",
    "#         ql_data.exe <mask.rbt>\n",
    "#         ql_data.exe --help | --version\n",
    "#   options before the names: --png   PNG images in place of TGA\n",
    "#                             --palette   the palette of a map or mask as NAME.gpl too\n",
};

struct RunOptions {
  LayerOutputs outputs;
  size_t firstName = 0;  // the arguments from here on are names and patterns
};

// The options lead the arguments; everything after them is a name, even "--png".
RunOptions ParseOptions(const std::vector<std::string>& arguments) {
  RunOptions options;
  for (; options.firstName < arguments.size(); ++options.firstName) {
    const std::string& argument = arguments[options.firstName];
    if (argument == "--png") {
      options.outputs.png = true;
    } else if (argument == "--palette") {
      options.outputs.palette = true;
    } else {
      break;
    }
  }
  return options;
}

void PrintLines(const char* const* lines, size_t count) {
  for (size_t i = 0; i < count; ++i) std::fputs(lines[i], stdout);
}

// The pattern's directory part, up to and including its last separator ("" when none):
// matches come back as bare names and are opened where the search found them.
std::string DirectoryPart(const std::string& pattern) {
  const size_t split = pattern.find_last_of("/\\");
  return split == std::string::npos ? std::string() : pattern.substr(0, split + 1);
}

// A pattern that can match only itself: a bare name without "*" or "?".
bool IsPlainName(const std::string& pattern) {
  const size_t nameStart = DirectoryPart(pattern).size();
  return nameStart < pattern.size() && pattern.find_first_of("*?", nameStart) == std::string::npos;
}

std::string ExtensionOf(const std::string& name) { return name.substr(FindExtension(name)); }

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// What one run keeps from argument to argument.
struct RipperRun {
  explicit RipperRun(const LayerOutputs& chosen) : outputs(chosen), converter(chosen) {}

  LayerOutputs outputs;
  LayerConverter converter;  // one for the run: a shell may hand over thousands of names
  // The images are named after the lower-cased name, so two inputs that differ only in case,
  // or lie in two directories, would write the same images.
  platform::OutputClaims images;
};

// Converts every .btm and .rbt match of `pattern` (lower-cased). A search that cannot
// start, or that finds nothing to convert, is said in a line and counts as a failure: a
// run that did nothing must not look like one that did everything.
bool ConvertMatches(const std::string& pattern, RipperRun& run) {
  const std::string directory = DirectoryPart(pattern);
  platform::FileFinder finder;
  const platform::OsStatus listed = finder.Search(pattern);
  if (!listed) {
    Print("# " + ProblemLine("cannot read directory", directory, listed.message));
    return false;
  }
  bool allConverted = true;
  bool anyFound = false;        // the search matched some name
  bool anyConvertible = false;  // ... ending in .btm or .rbt
  platform::FindRecord record;
  while (finder.Next(record)) {
    anyFound = true;
    const std::string lowerName = LowerAscii(record.name);
    const std::string extension = ExtensionOf(lowerName);
    const bool isMap = extension == ".btm";
    if (!isMap && extension != ".rbt") continue;
    anyConvertible = true;
    // The found name is opened as the bytes it is: on POSIX "a\b.btm" is one file here,
    // not "b.btm" in "a", whatever the pattern accepts as a separator.
    const std::string pathToOpen = platform::FoundPath(directory, record.name);
    const std::string earlier = run.images.Claim(lowerName, pathToOpen);
    if (!earlier.empty()) {
      Print("# " + ProblemLine("", pathToOpen,
                               "passed over, its images " + PrintableName(lowerName) +
                                   (run.outputs.png ? ".png" : ".tga") + " would replace those of " +
                                   PrintableName(earlier)));
      allConverted = false;
      continue;
    }
    Print("convert : " + PrintableName(lowerName) + "\n");
    const bool converted =
        isMap ? run.converter.ConvertBtm(lowerName, pathToOpen) : run.converter.ConvertRbt(lowerName, pathToOpen);
    allConverted = allConverted && converted;
  }
  finder.Close();
  if (!anyFound && IsPlainName(pattern)) {
    Print("# " + ProblemLine("", pattern, "no such file"));
    return false;
  }
  if (!anyConvertible) {
    Print("# " + ProblemLine("no .btm or .rbt file matches", pattern, ""));
    return false;
  }
  return allConverted;
}

bool ConvertArgument(const std::string& argument, RipperRun& run) {
  const std::string lowerArgument = LowerAscii(argument);
  if (ExtensionOf(lowerArgument) == ".lnd") return ConvertLandscape(lowerArgument, argument, run.outputs.png) == 0;
  return ConvertMatches(lowerArgument, run);
}

}  // namespace

size_t FindExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? 0 : dot;
}

int RunRipper(const std::vector<std::string>& arguments) {
  const ToolRequest request = RequestOf(arguments);
  if (request == ToolRequest::kVersion) {
    Print(VersionLine("ql_data"));
    return StandardOutputArrived() ? kRequestAnswered : 1;
  }
  PrintLines(kBanner, sizeof kBanner / sizeof kBanner[0]);
  const RunOptions options = ParseOptions(arguments);
  if (options.firstName == arguments.size() || request == ToolRequest::kHelp) {
    PrintLines(kUsage, sizeof kUsage / sizeof kUsage[0]);
    if (!StandardOutputArrived()) return 1;
    return request == ToolRequest::kHelp ? kRequestAnswered : 1;
  }
  const size_t namesGiven = arguments.size() - options.firstName;
  const size_t namesTaken = platform::ShellExpandsWildcards() ? namesGiven : 1;
  bool allConverted = true;
  RipperRun run(options.outputs);
  for (size_t i = options.firstName; i < options.firstName + namesTaken; ++i) {
    const bool converted = ConvertArgument(arguments[i], run);
    allConverted = allConverted && converted;
  }
  // Output that cannot be delivered is a failure too.
  if (!StandardOutputArrived()) allConverted = false;
  return allConverted ? 0 : 1;
}

}  // namespace ql
