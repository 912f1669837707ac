/*
 * Parses lines of an entry position, optionally followed by a tab and a path, into a map that Find
 * looks up by position. Each Parse starts afresh; one that fails keeps the lines before the bad
 * one.
 */
#include "pak_extractor/entry_selection.h"

namespace ql::pak {

bool EntrySelection::Parse(const std::string& text, std::string& problem) {
  chosen_.clear();
  last_ = 0;
  // Ensures that the newline search below finds an end for every line. Empty text passes and
  // chooses nothing.
  if (!text.empty() && text.back() != '\n') {
    problem = "the last line does not end in a newline";
    return false;
  }
  size_t start = 0;
  for (uint64_t line = 1; start < text.size(); ++line) {
    const size_t end = text.find('\n', start);
    uint64_t position = 0;
    size_t i = start;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
      position = position * 10 + static_cast<uint64_t>(text[i] - '0');
      // Stopping at the first value above UINT32_MAX, such as 4294967296, keeps the sum from
      // wrapping; numberOk then rejects it.
      if (position > UINT32_MAX) break;
    }
    const bool numberOk = i > start && position >= 1 && position <= UINT32_MAX;
    // "7" alone is accepted with an empty path, but a tab with nothing after it is refused.
    const bool restOk = i == end || (text[i] == '\t' && i + 1 < end);
    if (!numberOk || !restOk) {
      problem = "line " + std::to_string(line) + " is not a position with an optional tab and path";
      return false;
    }
    const std::string path = i == end ? std::string() : text.substr(i + 1, end - i - 1);
    if (!chosen_.emplace(static_cast<uint32_t>(position), path).second) {
      problem = "line " + std::to_string(line) + " names position " + std::to_string(position) + " again";
      return false;
    }
    if (position > last_) last_ = static_cast<uint32_t>(position);
    start = end + 1;
  }
  return true;
}

bool EntrySelection::Find(uint32_t position, std::string& path) const {
  const auto found = chosen_.find(position);
  if (found == chosen_.end()) return false;
  path = found->second;
  return true;
}

}  // namespace ql::pak
