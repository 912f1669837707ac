// An entry's original bytes, read back from an archive: a stored entry's data as they are, a
// compressed entry's DCL Implode stream decoded, checked on the way.
//
// A compressed entry is whole only when its stream is whole and exact: it decodes to exactly
// originalSize bytes, and its end code falls in its last stored byte. A stream that ends
// earlier leaves bytes in the entry that belong to nothing (a sign of a stream cut short
// and glued, or of a wrong storedSize), and one that runs past storedSize is cut short.
// Example: an entry with storedSize 10 whose stream ends after 8 bytes is refused with
// kTrailingBytes, though it decodes to the right size.
//
// Everything is read through a RandomAccess in blocks of kEntryBlock bytes, so memory does
// not depend on the entry's size; the archive may be a file or memory (tests, fuzzer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/random_access.h"
#include "dcl_implode/dcl_explode.h"
#include "pak_format/pak_format.h"

namespace ql::pak {

constexpr size_t kEntryBlock = 64 * 1024;

enum class EntryDataStatus {
  kOk,
  kDataBeyondEnd,  // the entry's data run past the end of the archive
  kReadFailed,     // the archive could not be read
  kBadStream,      // the stream is damaged or decodes to another size (see streamStatus)
  kTrailingBytes,  // the stream ends before the entry's last stored byte
  kRefused,        // the sink took no more (a comparison found a difference)
};

struct EntryDataResult {
  EntryDataStatus status = EntryDataStatus::kOk;
  dcl::ExplodeStatus streamStatus = dcl::ExplodeStatus::kOk;  // with kBadStream
  uint64_t streamLength = 0;                                  // with kTrailingBytes
};

// Hands the entry's original bytes to `sink`, in pieces. `exploder` is reused from entry to
// entry.
EntryDataResult ExpandEntry(RandomAccess& archive, const PakEntry& entry, dcl::Exploder& exploder,
                            dcl::ByteSink& sink);

// A line's worth of text for a result that is not kOk.
std::string EntryDataMessage(const EntryDataResult& result, const PakEntry& entry);

// The literal mode and dictionary size of a compressed entry, from its stream's two header
// bytes; false when they cannot be read or are not a stream's.
struct StreamHeader {
  bool codedLiterals = false;
  unsigned dictionaryBytes = 0;  // 1024, 2048 or 4096
};
bool ReadStreamHeader(RandomAccess& archive, const PakEntry& entry, StreamHeader& header);

}  // namespace ql::pak
