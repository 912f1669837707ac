// Fuzz target for what ql_unpack decides from an archive and what xtrak reads from the list
// ql_unpack hands it. The bytes are read as an archive; its directory is planned under both
// naming rules, and the plan must be whole and consistent: one outcome per entry, each
// replaced entry pointing at a later written one of the same file, no two written entries
// sharing a file, no refused name written. The same bytes are also parsed as a selection list.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "QL_unpack/unpack_plan.h"
#include "common/random_access.h"
#include "common/safe_name.h"
#include "pak_extractor/entry_selection.h"
#include "pak_format/pak_format.h"

namespace {

void CheckPlan(const ql::unpack::ArchiveDirectory& directory, ql::unpack::NameRules rules) {
  using namespace ql::unpack;
  const UnpackPlan plan = PlanUnpack(directory.entries, directory.names, rules);
  const size_t count = directory.entries.size();
  if (plan.entries.size() != count || plan.decisions.size() != count) std::abort();
  std::set<std::string> written;
  for (size_t i = 0; i < plan.entries.size(); ++i) {
    const Decision& decision = plan.decisions[i];
    const std::string name = plan.NameOf(plan.entries[i]);
    if (name != NameOf(directory.names, directory.entries[i])) std::abort();
    const std::string key = FileKey(name, rules);
    switch (decision.fate) {
      case Fate::kWrite:
        if (ql::CheckEntryName(name) != ql::NameCheck::kOk || key.empty()) std::abort();
        if (!written.insert(key).second) std::abort();
        break;
      case Fate::kReplaced: {
        if (decision.replacedBy <= i || decision.replacedBy >= plan.entries.size()) std::abort();
        if (plan.decisions[decision.replacedBy].fate != Fate::kWrite ||
            FileKey(plan.NameOf(plan.entries[decision.replacedBy]), rules) != key) {
          std::abort();
        }
        break;
      }
      case Fate::kRefused:
        if (decision.refusal == nullptr) std::abort();
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ql;
  MemoryRandomAccess source(data, size);
  pak::PakDirectoryReader reader(source);
  pak::PakHeader header;
  if (reader.ReadHeader(header) == pak::PakStatus::kOk) {
    unpack::ArchiveDirectory directory;
    while (reader.HasNext()) {
      pak::PakEntry entry;
      const pak::PakStatus status = reader.Next(entry);
      if (status == pak::PakStatus::kNameTooLong) continue;
      if (status != pak::PakStatus::kOk) break;
      directory.Append(entry.name, reader.RecordsRead(), !entry.IsStored(), entry.storedSize, entry.originalSize);
    }
    CheckPlan(directory, unpack::NameRules::kPosix);
    CheckPlan(directory, unpack::NameRules::kWindows);
  }
  pak::EntrySelection selection;
  std::string problem;
  if (selection.Parse(std::string(reinterpret_cast<const char*>(data), size), problem) != problem.empty()) {
    std::abort();
  }
  return 0;
}
