#include "QL_unpack/unpack_plan.h"

#include <algorithm>
#include <string_view>

#include "common/safe_name.h"

namespace ql::unpack {
namespace {

bool IsSeparator(char c, NameRules rules) { return c == '/' || (rules == NameRules::kWindows && c == '\\'); }

// The components of `name`, without empty and "." ones (which name no file of their own).
std::vector<std::string> Components(const std::string& name, NameRules rules) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsSeparator(name[i], rules)) continue;
    std::string part = name.substr(start, i - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = i + 1;
  }
  return parts;
}

// Windows opens a device, not a file, for these base names whatever the extension.
bool IsDeviceName(const std::string& component) {
  std::string base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$") {
    return true;
  }
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '1' &&
         base[3] <= '9';
}

bool OnlyDotsAndSpaces(const std::string& component) {
  return component.find_first_not_of(". ") == std::string::npos;
}

// Why Windows cannot make a file of `name`; nullptr when it can.
const char* WindowsRefusal(const std::string& name) {
  for (const char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*') {
      return "name holds a character Windows does not allow in file names";
    }
  }
  for (const std::string& component : Components(name, NameRules::kWindows)) {
    if (IsDeviceName(component)) return "name is a device on Windows (CON, PRN, AUX, NUL, COM1-9, LPT1-9)";
    if (OnlyDotsAndSpaces(component)) return "name has a part of only dots and spaces, which Windows drops";
  }
  return nullptr;
}

const char* Refusal(const std::string& name, NameRules rules) {
  const NameCheck check = CheckEntryName(name);
  if (check != NameCheck::kOk) return NameCheckMessage(check);
  if (Components(name, rules).empty()) return "name names the output directory itself";
  return rules == NameRules::kWindows ? WindowsRefusal(name) : nullptr;
}

}  // namespace

NameRules HostNameRules() {
#ifdef _WIN32
  return NameRules::kWindows;
#else
  return NameRules::kPosix;
#endif
}

std::string FileKey(const std::string& name, NameRules rules) {
  std::string key;
  for (std::string component : Components(name, rules)) {
    if (rules == NameRules::kWindows) {
      while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.pop_back();
      for (char& c : component) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    }
    if (!key.empty()) key += '/';
    key += component;
  }
  return key;
}

UnpackPlan PlanUnpack(std::vector<DirectoryEntry> entries, std::string names, NameRules rules) {
  UnpackPlan plan;
  plan.entries = std::move(entries);
  plan.names = std::move(names);
  plan.decisions.resize(plan.entries.size());
  // The file keys side by side in one string, entry i's from keyStarts[i] to keyStarts[i + 1]
  // (empty for a refused name): a key costs its bytes rather than a node of a hash table.
  std::string keys;
  std::vector<size_t> keyStarts(plan.entries.size() + 1, 0);
  std::vector<uint32_t> order;  // the entries that may be written, sorted by key below
  for (size_t i = 0; i < plan.entries.size(); ++i) {
    const std::string name = plan.NameOf(plan.entries[i]);
    if (const char* refusal = Refusal(name, rules)) {
      plan.decisions[i].fate = Fate::kRefused;
      plan.decisions[i].refusal = refusal;
    } else {
      keys += FileKey(name, rules);
      order.push_back(static_cast<uint32_t>(i));
    }
    keyStarts[i + 1] = keys.size();
  }
  auto keyOf = [&](uint32_t i) {
    return std::string_view(keys).substr(keyStarts[i], keyStarts[i + 1] - keyStarts[i]);
  };
  // Entries of one file end up side by side, in archive order; the last of them wins.
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const int compared = keyOf(a).compare(keyOf(b));
    return compared != 0 ? compared < 0 : a < b;
  });
  for (size_t run = 0; run < order.size();) {
    size_t end = run + 1;
    while (end < order.size() && keyOf(order[end]) == keyOf(order[run])) ++end;
    for (size_t i = run; i + 1 < end; ++i) {
      plan.decisions[order[i]].fate = Fate::kReplaced;
      plan.decisions[order[i]].replacedBy = order[end - 1];
    }
    run = end;
  }
  return plan;
}

std::string WrapperName(const DirectoryEntry& entry) { return std::to_string(entry.position) + ".zip"; }

uint64_t EntryWork(const DirectoryEntry& entry) {
  return entry.compressed ? entry.originalSize : entry.storedSize / 8;
}

std::vector<Batch> PlanBatches(const std::vector<uint64_t>& work, const std::vector<size_t>& pathLengths,
                               size_t processes, uint64_t minBatchWork, size_t maxArgumentBytes) {
  uint64_t total = 0;
  for (const uint64_t entryWork : work) total += entryWork;
  const uint64_t share = std::max(minBatchWork, total / (2 * std::max<size_t>(processes, 1)));
  std::vector<Batch> batches;
  Batch batch;
  uint64_t batchWork = 0;
  size_t argumentBytes = 0;
  for (size_t i = 0; i < work.size(); ++i) {
    const size_t length = pathLengths[i] == 0 ? 0 : pathLengths[i] + 1;  // and its separator
    if (i > batch.first && (batchWork >= share || argumentBytes + length > maxArgumentBytes)) {
      batch.end = i;
      batches.push_back(batch);
      batch.first = i;
      batchWork = 0;
      argumentBytes = 0;
    }
    batchWork += work[i];
    argumentBytes += length;
  }
  if (batch.first < work.size()) {
    batch.end = work.size();
    batches.push_back(batch);
  }
  return batches;
}

}  // namespace ql::unpack
