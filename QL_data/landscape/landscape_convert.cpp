#include "QL_data/landscape/landscape_convert.h"

#include <cstdio>
#include <string>
#include <vector>

#include "QL_data/landscape/landscape.h"
#include "QL_data/landscape/tile_table.h"
#include "common/text.h"
#include "platform/platform.h"

namespace ql {

namespace {

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int ConvertLandscape(const std::string& lowerName, const std::string& pathToOpen, bool png) {
  // The buffer outlives the Landscape: tiles keep addresses into it.
  std::vector<uint8_t> bytes;
  const platform::OsStatus loaded = platform::LoadWholeFile(pathToOpen, bytes);
  if (!loaded) {
    Print("# I/O error\n# " + ProblemLine("cannot read", lowerName, loaded.message));
    return 1;
  }
  Landscape landscape;
  CurrentDirectoryMaps maps;
  const LandscapeStatus parsed = landscape.Parse(bytes.data(), bytes.size(), maps);
  if (parsed != LandscapeStatus::kOk) {
    Print(FormatLandscapeFailure(lowerName, landscape, parsed));
    return 1;
  }
  PrintTileTable(landscape, stdout);
  // A damaged map costs its tiles' pixels only: the image is still written.
  for (const MapProblem& problem : maps.problems()) {
    Print("# " + ProblemLine(problem.unreadable ? "cannot read" : "", problem.fileName, problem.reason));
  }

  const std::string output = lowerName + (png ? ".png" : ".tga");
  Print("convert : " + PrintableName(lowerName) + "\n");
  platform::OsStatus osStatus;
  // Beside the landscape, under the lower-cased name: the directory is found as typed
  // (in any letter case), the image's own name is taken as it is.
  const std::string path = platform::FormedPath(output);
  const LandscapeStatus written =
      png ? landscape.WritePngImage(path, osStatus) : landscape.WriteImage(path, osStatus);
  if (written != LandscapeStatus::kOk) {
    std::string reason = LandscapeStatusMessage(written);
    if (!osStatus.message.empty()) reason += " : " + osStatus.message;
    Print("# " + ProblemLine("", output, reason));
    return 1;
  }
  Print("ok... " + PrintableName(output) + " consist image of map in RGB and height of map in Alpha components\n");
  return maps.problems().empty() ? 0 : 1;
}

}  // namespace ql
