/*
 * Decides whether an archive's entry name could lead outside the output directory, and turns the
 * verdict into text. The checks look at the string alone, never at the file system, and the first
 * rule broken gives the result.
 */
#include "common/safe_name.h"

namespace ql {

NameCheck CheckEntryName(const std::string& name) {
  if (name.empty()) return NameCheck::kEmpty;
  if (name.find('\0') != std::string::npos) return NameCheck::kHasNul;
  if (name[0] == '/' || name[0] == '\\') return NameCheck::kAbsolute;
  // "C:" followed by anything is drive-relative or absolute on Windows; refuse it everywhere
  // so that an archive behaves the same on both platforms.
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return NameCheck::kDriveLetter;
  }
  size_t start = 0;
  // The start may equal the size, as after the trailing slash in "a/", where the last component is
  // empty and passes.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    // Only a whole component counts: "a/.." is refused, while "a..b" and "..." pass.
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return NameCheck::kParentComponent;
    start = end + 1;
  }
  return NameCheck::kOk;
}

const char* NameCheckMessage(NameCheck check) {
  switch (check) {
    case NameCheck::kOk: return "name is acceptable";
    case NameCheck::kEmpty: return "empty name";
    case NameCheck::kHasNul: return "name holds a NUL byte";
    case NameCheck::kAbsolute: return "absolute name leaves the output directory";
    case NameCheck::kDriveLetter: return "name with a drive letter leaves the output directory";
    case NameCheck::kParentComponent: return "name with a \"..\" component leaves the output directory";
  }
  return "unknown name problem";
}

}  // namespace ql
