#include "QL_data/landscape/landscape_convert.h"

#include <cstdio>
#include <string>
#include <vector>

#include "QL_data/landscape/landscape.h"
#include "QL_data/landscape/tile_table.h"
#include "platform/platform.h"

namespace ql {

bool CurrentDirectoryMaps::LoadMap(const std::string& fileName, BtmMap& map) { return map.Load(fileName); }

namespace {

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

bool ConvertLandscape(const std::string& name) {
  // The buffer outlives the Landscape: tiles keep addresses into it.
  std::vector<uint8_t> bytes;
  if (!platform::LoadWholeFile(name, bytes)) {
    Print("# I/O error\n");
    return false;
  }
  Landscape landscape;
  CurrentDirectoryMaps maps;
  const LandscapeStatus parsed = landscape.Parse(bytes.data(), bytes.size(), maps);
  if (parsed != LandscapeStatus::kOk) {
    Print(FormatLandscapeFailure(name, landscape, parsed));
    return false;
  }
  PrintTileTable(landscape, stdout);

  const std::string output = name + ".tga";
  Print("convert : " + name + "\n");
  platform::OsStatus osStatus;
  const LandscapeStatus written = landscape.WriteImage(output, osStatus);
  if (written != LandscapeStatus::kOk) {
    std::string line = "# " + output + ": " + LandscapeStatusMessage(written);
    if (!osStatus.message.empty()) line += ": " + osStatus.message;
    Print(line + "\n");
    return false;
  }
  Print("ok... " + output + " consist image of map in RGB and height of map in Alpha components\n");
  return true;
}

}  // namespace ql
