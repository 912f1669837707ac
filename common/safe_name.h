// Entry names from archives are hostile paths.
//
// A name read from an archive (a .pak entry, a ZIP member) becomes a file in the current
// directory only when it cannot leave it: it is not empty, holds no NUL byte, is not
// absolute, has no drive letter ("C:x" or "C:\x"), and no component, split at "/" or "\"
// whichever platform we run on, is "..". Example: "maps/a.btm" is accepted (the caller may
// still fail to create it when "maps" does not exist), "..\\a" and "/etc/x" are refused.
#pragma once

#include <string>

namespace ql {

enum class NameCheck {
  kOk,
  kEmpty,
  kHasNul,
  kAbsolute,
  kDriveLetter,
  kParentComponent,
};

NameCheck CheckEntryName(const std::string& name);

// One line of text for a refused name, e.g. "name leaves the output directory".
const char* NameCheckMessage(NameCheck check);

}  // namespace ql
