// Which archive entries a run of xtrak touches.
//
// The filter argument is one of three kinds:
//   "*.*"            every entry (also the default)
//   "*." + text      by extension: the LAST THREE BYTES of the name against the text
//   anything else    one entry name, byte for byte, case-sensitive
// The extension compare is the tool's own old rule, kept as users know it: three positions,
// stopping after the text's end, where the end counts as one more character that must match.
// No dot is needed in front: "*.wav" matches "a.wav" and "awav", not "a.WAV"; of a longer
// text only its first three characters count, so "*.jpeg" matches "x.jpe" and not "x.jpeg";
// a text shorter than three characters matches no ordinary name.
#pragma once

#include <string>

namespace ql::pak {

class EntryFilter {
 public:
  enum class Mode { kAll, kExtension, kExactName };

  static EntryFilter FromText(const std::string& filter);

  bool Matches(const std::string& name) const;
  Mode mode() const { return mode_; }

 private:
  bool MatchesExtension(const std::string& name) const;

  Mode mode_ = Mode::kAll;
  std::string text_;  // the extension text, or the exact name
};

}  // namespace ql::pak
