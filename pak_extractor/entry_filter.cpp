#include "pak_extractor/entry_filter.h"

namespace ql::pak {

EntryFilter EntryFilter::FromText(const std::string& filter) {
  EntryFilter result;
  if (filter == "*.*") {
    result.mode_ = Mode::kAll;
  } else if (filter.compare(0, 2, "*.") == 0) {
    result.mode_ = Mode::kExtension;
    result.text_ = filter.substr(2);  // any length: only the first three characters take part
  } else {
    result.mode_ = Mode::kExactName;
    result.text_ = filter;
  }
  return result;
}

bool EntryFilter::Matches(const std::string& name) const {
  switch (mode_) {
    case Mode::kAll: return true;
    case Mode::kExtension: return MatchesExtension(name);
    case Mode::kExactName: return name == text_;
  }
  return false;
}

// Format notes: position i of the name's last three bytes is compared with character i of the
// text, where the text's end reads as a zero byte; the compare stops after that zero. A name
// shorter than three bytes has no three last bytes: it never matches (the positions before
// its start are never read).
bool EntryFilter::MatchesExtension(const std::string& name) const {
  if (name.size() < 3) return false;
  const size_t start = name.size() - 3;
  for (size_t i = 0; i < 3; ++i) {
    const char wanted = i < text_.size() ? text_[i] : '\0';
    if (name[start + i] != wanted) return false;
    if (wanted == '\0') break;
  }
  return true;
}

}  // namespace ql::pak
