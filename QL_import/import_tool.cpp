// The ql_import command line and the file side of an import (see import_tool.h).
//
// Lines printed, one file at a time:
//   import : a.btm                       the file is being rebuilt
//   # a.btm : 12 pixels changed to fit   image colours that the file cannot hold exactly
//                                        were changed to the nearest it can
//   # a.btm : passed over, image a.btm.tga or a.btm.png missing
//   # a.btm : passed over, both a.btm.tga and a.btm.png exist; keep one
//   # a.btm.tga : <problem>              an image that is not one ql_import reads
//   # a.btm : changed pixels marked in imported/a.btm.fit.png   (with -m)
//   # a.btm : <problem>                  a damaged original, or images of the wrong size
//   # a.btm : no reduced copies to rebuild   (-r on a map without room for them; written)
//   # b/A.btm : refused, it shares its images a.btm.tga with a/a.btm
//                                        two templates of one run would read the same
//                                        images (case twins, one name in two directories)
//   # cannot write : imported/A.BTM : <reason>
//   # a.btm : not written, DIR holds the original; choose another -o directory
//   # cannot read directory : maps/ : <reason>
//   # no .btm or .rbt file matches : PATTERN
// Any of the "#" problem lines costs that file (or pattern) alone; the exit status is then 1.
#include "QL_import/import_tool.h"

#include <array>
#include <cstdio>
#include <optional>

#include "QL_data/layers/btm_map.h"
#include "QL_data/layers/png_reader.h"
#include "QL_data/layers/png_writer.h"
#include "QL_data/layers/tga_reader.h"
#include "QL_import/layer_import.h"
#include "common/text.h"
#include "common/tool_info.h"
#include "platform/platform.h"

namespace ql {
namespace {

const char* const kBanner[] = {
    "# ql_import : QUELLAR layer import\n",
    "# puts edited TGA and PNG images back into layer maps (.btm) and masks (.rbt)\n",
    "# version : " QL_VERSION "\n",
    "#\n",
};

const char* const kUsage[] = {
    "# USAGE : ql_import [-o DIR] [-r] [-m] PATTERN...\n",
    "#         ql_import --help | --version\n",
    "#   the images ql_data wrote (name.tga, name_h.tga, or .png) are read from the current directory\n",
    "#   -o DIR : where the rebuilt files go (default imported; made with its parents if missing)\n",
    "#   -r : rebuild the reduced copies of layer maps from their full-size square\n",
    "#   -m : mark the pixels changed to fit in DIR/name.fit.png\n",
};

constexpr const char* kDefaultOutputDirectory = "imported";

struct Settings {
  std::string outputDirectory = kDefaultOutputDirectory;
  ImportOptions options;
  std::vector<std::string> patterns;
};

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void PrintProblem(const std::string& lead, const std::string& name, const std::string& reason) {
  Print("# " + ProblemLine(lead, name, reason));
}

void PrintLines(const char* const* lines, size_t count) {
  for (size_t i = 0; i < count; ++i) std::fputs(lines[i], stdout);
}

bool ParseArguments(const std::vector<std::string>& arguments, Settings& settings) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-r") {
      settings.options.rebuildReducedCopies = true;
    } else if (argument == "-m") {
      settings.options.markChangedPixels = true;
    } else if (argument == "-o") {
      if (++i == arguments.size()) return false;
      settings.outputDirectory = arguments[i];
    } else if (argument.size() > 1 && argument[0] == '-') {
      PrintProblem("unknown option", argument, "");
      return false;
    } else {
      settings.patterns.push_back(argument);
    }
  }
  return !settings.patterns.empty() && !settings.outputDirectory.empty();
}

std::string DirectoryPart(const std::string& pattern) {
  const size_t split = pattern.find_last_of("/\\");
  return split == std::string::npos ? std::string() : pattern.substr(0, split + 1);
}

bool EndsWith(const std::string& text, const char* suffix) {
  const std::string tail(suffix);
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// "image is 64 x 32, the file is 32 x 32: ...": both sizes, so that the user sees which
// one to change.
std::string SizeRefusal(bool heightImage, uint32_t imageWidth, uint32_t imageHeight, uint32_t fileWidth,
                        uint32_t fileHeight) {
  return std::string(heightImage ? "height image" : "image") + " is " + std::to_string(imageWidth) + " x " +
         std::to_string(imageHeight) + ", the file is " + std::to_string(fileWidth) + " x " +
         std::to_string(fileHeight) + ": edit the image at the file's size";
}

// Which file holds the picture `base` (a.btm, or a.btm_h for a height layer): base.tga or
// base.png, whichever exists. With both, neither is taken: an edit saved in one of them
// must never be lost to the other.
struct ImageChoice {
  std::string name;    // the file to read; empty when there is none to take
  std::string reason;  // why none is taken
};

ImageChoice ChooseImageFile(const std::string& base, bool tgaExists, bool pngExists) {
  const std::string tga = base + ".tga", png = base + ".png";
  if (tgaExists && pngExists) {
    return {"", "passed over, both " + PrintableName(tga) + " and " + PrintableName(png) + " exist; keep one"};
  }
  if (tgaExists) return {tga, ""};
  if (pngExists) return {png, ""};
  return {"", "passed over, image " + PrintableName(tga) + " or " + PrintableName(png) + " missing"};
}

// The declared size of a PNG (`png`) or TGA image, read from its checked header; nullptr
// when the header is sound, else the problem.
const char* ReadImageSize(bool png, const std::vector<uint8_t>& bytes, uint32_t& width, uint32_t& height) {
  if (png) {
    // The header alone: decoding walks and checks every chunk, so this does not do it twice.
    const PngReadStatus read = ReadPngSize(bytes.data(), bytes.size(), width, height);
    return read == PngReadStatus::kOk ? nullptr : PngReadStatusMessage(read);
  }
  const TgaReadStatus read = ReadTgaSize(bytes.data(), bytes.size(), width, height);
  return read == TgaReadStatus::kOk ? nullptr : TgaReadStatusMessage(read);
}

const char* DecodeImage(bool png, const std::vector<uint8_t>& bytes, Picture& picture) {
  if (png) {
    const PngReadStatus decoded = DecodePng(bytes.data(), bytes.size(), picture);
    return decoded == PngReadStatus::kOk ? nullptr : PngReadStatusMessage(decoded);
  }
  const TgaReadStatus decoded = DecodeTga(bytes.data(), bytes.size(), picture);
  return decoded == TgaReadStatus::kOk ? nullptr : TgaReadStatusMessage(decoded);
}

// One image read whole and decoded, PNG or TGA as its bytes say (whatever its name ends
// in); the buffers are kept for the next image, which then needs no fresh memory when it
// has the same size.
class ImageFile {
 public:
  // False, with the line printed, when the image is missing (or there are two), not one we
  // read, or not width x height (checked before decoding; `heightImage` says which image
  // that is). `base` is formed from the found name's bytes, as ql_data formed it: on POSIX
  // "a\b.btm.tga" is one file here, and "..\x.btm.tga" never a file of the parent directory.
  bool Load(const std::string& base, const std::string& fileName, uint32_t width, uint32_t height, bool heightImage) {
    const ImageChoice choice = ChooseImageFile(base, platform::Stat(base + ".tga", platform::PathForm::kExact).exists,
                                               platform::Stat(base + ".png", platform::PathForm::kExact).exists);
    if (choice.name.empty()) {
      PrintProblem("", fileName, choice.reason);
      return false;
    }
    const std::string& name = choice.name;
    const platform::OsStatus status = platform::LoadWholeFile(name, bytes_, platform::PathForm::kExact);
    if (!status) {
      PrintProblem("cannot read", name, status.message);
      return false;
    }
    const bool png = LooksLikePng(bytes_.data(), bytes_.size());
    uint32_t declaredWidth = 0, declaredHeight = 0;
    const char* problem = ReadImageSize(png, bytes_, declaredWidth, declaredHeight);
    if (problem == nullptr && (declaredWidth != width || declaredHeight != height)) {
      PrintProblem("", fileName, SizeRefusal(heightImage, declaredWidth, declaredHeight, width, height));
      return false;
    }
    if (problem == nullptr) problem = DecodeImage(png, bytes_, picture_);
    if (problem != nullptr) {
      PrintProblem("", name, problem);
      return false;
    }
    return true;
  }
  const Picture& picture() const { return picture_; }

 private:
  std::vector<uint8_t> bytes_;
  Picture picture_;
};

class Importer {
 public:
  explicit Importer(const Settings& settings) : settings_(settings) {}

  // Rebuilds one matched file; true when it was written.
  bool ImportFile(const std::string& lowerName, const std::string& templateDirectory, const std::string& foundName);

 private:
  bool Rebuild(const std::string& lowerName);
  bool Write(const std::string& lowerName, const std::string& templateDirectory, const std::string& foundName,
             const std::vector<uint8_t>& file);
  bool EnsureOutputDirectory();
  // Writes the marks of the pixels changed to fit as lowerName.fit.png in the output directory.
  bool WriteFitMarks(const std::string& lowerName);
  // True when the output directory is `templateDirectory` itself (where writing would
  // replace originals).
  bool WritesIntoOriginals(const std::string& templateDirectory);

  const Settings& settings_;
  // Buffers kept from file to file: game files come in few sizes, so after the first file
  // the loads and the import need no fresh memory.
  std::vector<uint8_t> original_;
  ImageFile colour_;
  ImageFile height_;
  ImportResult result_;
  PngStreamWriter fitWriter_;
  platform::OutputClaims images_;  // the templates of the run by their images' lower-cased name
  bool directoryReady_ = false;
  std::string outputDirectoryPath_;  // the output directory as the system names it
  std::optional<std::string> checkedDirectory_;  // the directory WritesIntoOriginals last answered for
  bool sameDirectory_ = false;
};

bool Importer::ImportFile(const std::string& lowerName, const std::string& templateDirectory,
                          const std::string& foundName) {
  const std::string templatePath = platform::FoundPath(templateDirectory, foundName);
  // Images are found by the lower-cased name, and the rebuilt file takes the found name: two
  // templates with one lower-cased name would read one image, and might write one file.
  const std::string earlier = images_.Claim(lowerName, templatePath);
  if (!earlier.empty()) {
    PrintProblem("", templatePath,
                 "refused, it shares its images " + PrintableName(lowerName) + ".tga with " + PrintableName(earlier));
    return false;
  }
  Print("import : " + PrintableName(lowerName) + "\n");
  const platform::OsStatus loaded = platform::LoadWholeFile(templatePath, original_, platform::PathForm::kExact);
  if (!loaded) {
    PrintProblem("cannot read", lowerName, loaded.message);
    return false;
  }
  if (!Rebuild(lowerName)) return false;
  if (result_.changedToFit != 0) {
    PrintProblem("", lowerName, std::to_string(result_.changedToFit) + " pixels changed to fit");
  }
  if (settings_.options.rebuildReducedCopies && EndsWith(lowerName, ".btm") && result_.reducedCopiesRebuilt == 0) {
    PrintProblem("", lowerName, "no reduced copies to rebuild");
  }
  if (!Write(lowerName, templateDirectory, foundName, result_.file)) return false;
  return result_.changedToFit == 0 || !settings_.options.markChangedPixels || WriteFitMarks(lowerName);
}

bool Importer::WriteFitMarks(const std::string& lowerName) {
  // Changed pixels opaque red, the rest transparent: laid over the picture in an editor,
  // the marks show where the palette could not hold what was painted.
  std::array<uint32_t, 256> colours{};
  colours[1] = 0xFFFF0000u;
  const std::string name = lowerName + ".fit.png";
  const std::string path = platform::JoinPath(outputDirectoryPath_, name);
  const uint32_t width = colour_.picture().width();
  const platform::OsStatus status =
      fitWriter_.WriteIndexed(path, result_.fitMarks.data(), width, colour_.picture().height(), 1, width, colours);
  if (!status) {
    PrintProblem("cannot write", path, status.message);
    return false;
  }
  PrintProblem("", lowerName, "changed pixels marked in " + PrintableName(platform::JoinPath(settings_.outputDirectory, name)));
  return true;
}

bool Importer::Rebuild(const std::string& lowerName) {
  // The header gives the size the images must have, and whether a map has a height image.
  LayerHeader header;
  const LayerStatus headerStatus = ReadLayerHeader(original_.data(), original_.size(), header);
  if (headerStatus != LayerStatus::kOk) {
    PrintProblem("", lowerName, LayerStatusMessage(headerStatus));
    return false;
  }
  if (!colour_.Load(lowerName, lowerName, header.width, header.height, false)) return false;
  ImportStatus status;
  if (EndsWith(lowerName, ".rbt")) {
    status = ImportRbt(original_.data(), original_.size(), colour_.picture(), result_, settings_.options);
  } else {
    const bool wantsHeight = header.layerCount > 1;
    if (wantsHeight && !height_.Load(lowerName + "_h", lowerName, header.width, header.height, true)) {
      return false;
    }
    status = ImportBtm(original_.data(), original_.size(), colour_.picture(),
                       wantsHeight ? &height_.picture() : nullptr, settings_.options, result_);
  }
  if (status == ImportStatus::kOk) return true;
  if (status == ImportStatus::kTemplateDamaged) {
    PrintProblem("", lowerName, LayerStatusMessage(result_.templateProblem));
  } else if (status == ImportStatus::kColourImageSize || status == ImportStatus::kHeightImageSize) {
    const bool height = status == ImportStatus::kHeightImageSize;
    const Picture& image = height ? height_.picture() : colour_.picture();
    PrintProblem("", lowerName, SizeRefusal(height, image.width(), image.height(), header.width, header.height));
  } else {
    PrintProblem("", lowerName, ImportStatusMessage(status));
  }
  return false;
}

bool Importer::EnsureOutputDirectory() {
  if (directoryReady_) return true;
  const platform::OsStatus status = platform::MakeDirectoryWithParents(settings_.outputDirectory);
  if (!status) {
    PrintProblem("cannot create", settings_.outputDirectory, status.message);
    return false;
  }
  // Resolved once: every file goes into this one directory under the name found for it.
  outputDirectoryPath_ = platform::ResolvePath(settings_.outputDirectory);
  directoryReady_ = true;
  return true;
}

bool Importer::Write(const std::string& lowerName, const std::string& templateDirectory, const std::string& foundName,
                     const std::vector<uint8_t>& file) {
  if (!EnsureOutputDirectory()) return false;
  if (WritesIntoOriginals(templateDirectory)) {
    PrintProblem("", lowerName,
                 "not written, " + PrintableName(settings_.outputDirectory) + " holds the original; choose another -o directory");
    return false;
  }
  const std::string outputPath = platform::JoinPath(outputDirectoryPath_, foundName);
  // The name is the one the directory search found, so it is taken as it is, without a
  // listing of the output directory for every file.
  const platform::OsStatus status =
      platform::SaveWholeFile(outputPath, file.data(), file.size(), platform::PathForm::kExact);
  if (!status) {
    PrintProblem("cannot write", outputPath, status.message);
    return false;
  }
  return true;
}

bool Importer::WritesIntoOriginals(const std::string& templateDirectory) {
  if (checkedDirectory_ && *checkedDirectory_ == templateDirectory) return sameDirectory_;
  // A file written under a name replaces only that directory entry, never the contents of
  // a file linked to it, so an original is at risk exactly when the output directory is
  // its own directory. Asked once per directory rather than once per file.
  platform::FileIdentity output, originals;
  sameDirectory_ = platform::IdentityOf(settings_.outputDirectory, output) &&
                   platform::IdentityOf(templateDirectory.empty() ? "." : templateDirectory, originals) &&
                   output == originals;
  checkedDirectory_ = templateDirectory;
  return sameDirectory_;
}

// Imports every .btm and .rbt file the pattern matches; false when one failed or nothing
// matched at all.
bool ImportMatches(const std::string& pattern, Importer& importer) {
  const std::string directory = DirectoryPart(pattern);
  bool allImported = true;
  bool anyMatched = false;
  platform::FileFinder finder;
  const platform::OsStatus listed = finder.Search(pattern);
  if (!listed) {
    PrintProblem("cannot read directory", directory, listed.message);
    return false;
  }
  platform::FindRecord record;
  while (finder.Next(record)) {
    if (record.IsDirectory()) continue;
    const std::string lowerName = LowerAscii(record.name);
    if (!EndsWith(lowerName, ".btm") && !EndsWith(lowerName, ".rbt")) continue;
    anyMatched = true;
    const bool imported = importer.ImportFile(lowerName, directory, record.name);
    allImported = allImported && imported;
  }
  finder.Close();
  if (!anyMatched) PrintProblem("no .btm or .rbt file matches", pattern, "");
  return allImported && anyMatched;
}

}  // namespace

int RunImport(const std::vector<std::string>& arguments) {
  const ToolRequest request = RequestOf(arguments);
  if (request == ToolRequest::kVersion) {
    Print(VersionLine("ql_import"));
    return StandardOutputArrived() ? kRequestAnswered : 1;
  }
  PrintLines(kBanner, sizeof kBanner / sizeof kBanner[0]);
  Settings settings;
  if (request == ToolRequest::kHelp || !ParseArguments(arguments, settings)) {
    PrintLines(kUsage, sizeof kUsage / sizeof kUsage[0]);
    if (!StandardOutputArrived()) return 1;
    return request == ToolRequest::kHelp ? kRequestAnswered : 1;
  }
  Importer importer(settings);
  bool allImported = true;
  for (const std::string& pattern : settings.patterns) {
    const bool imported = ImportMatches(pattern, importer);
    allImported = allImported && imported;
  }
  if (!StandardOutputArrived()) allImported = false;
  return allImported ? 0 : 1;
}

}  // namespace ql
