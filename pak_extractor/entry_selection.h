// Entries chosen by their position in the archive, for a program that drives xtrak
// (ql_unpack) and must never hand it an entry's name.
//
// The list is text, one line per entry: its position N (1 for the first directory record),
// or N, a tab and the path of the file to write it to, used exactly as given. Without a
// path, the entry goes where "-e" would put it (its name, or NAME.zip for a compressed
// one, in the current directory). With one, the caller picks a name that no length or
// character of the entry's own name can break. Example, "2\t/tmp/w/2.zip\n5\n": record 2
// as the file /tmp/w/2.zip, record 5 under its own name. Every line ends in "\n".
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace ql::pak {

class EntrySelection {
 public:
  // False, with `problem` naming the line, for a line that is not "N" or "N\tPATH" with
  // 1 <= N < 2^32, for a position given twice, or for a list not ending in "\n".
  bool Parse(const std::string& text, std::string& problem);

  // Whether record `position` is chosen, and where it goes: `path` is empty for its
  // usual place.
  bool Find(uint32_t position, std::string& path) const;
  // The highest position chosen (0 for none): no later record needs to be read.
  uint32_t Last() const { return last_; }

 private:
  std::unordered_map<uint32_t, std::string> chosen_;
  uint32_t last_ = 0;
};

}  // namespace ql::pak
