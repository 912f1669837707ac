#include "QL_data/landscape/landscape_convert.h"

#include <cstdio>
#include <string>

#include "QL_data/landscape/landscape.h"
#include "QL_data/landscape/tile_table.h"
#include "common/text.h"
#include "platform/file_random_access.h"
#include "platform/platform.h"

namespace ql {

namespace {

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int ConvertLandscape(const std::string& lowerName, const std::string& pathToOpen, bool png) {
  // The file stays open until the end: the reader keeps no more of it than a few blocks,
  // and reads the cells again for the tile table and for each grid row of the image.
  platform::File file;
  const platform::OsStatus opened = platform::File::OpenRead(pathToOpen, file);
  if (!opened) {
    Print("# I/O error\n# " + ProblemLine("cannot read", lowerName, opened.message));
    return 1;
  }
  platform::FileRandomAccess access(file, file.SizeWhenOpened());
  Landscape landscape;
  CurrentDirectoryMaps maps;
  // A problem of the landscape file itself, met while reading it or reading it again.
  const auto landscapeFailed = [&](LandscapeStatus status) {
    if (status == LandscapeStatus::kReadFailed) {
      Print("# I/O error\n# " + ProblemLine("cannot read", lowerName, access.error()));
    } else {
      Print(FormatLandscapeFailure(lowerName, landscape, status));
    }
    return 1;
  };
  LandscapeStatus parsed = landscape.Parse(access, maps);
  if (parsed == LandscapeStatus::kOk) parsed = PrintTileTable(landscape, stdout);
  if (parsed != LandscapeStatus::kOk) return landscapeFailed(parsed);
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
  if (written == LandscapeStatus::kReadFailed || written == LandscapeStatus::kChangedWhileRead) {
    return landscapeFailed(written);
  }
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
