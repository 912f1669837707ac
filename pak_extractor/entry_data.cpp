/*
 * Turns an archive entry back into its original bytes: checks its range, then streams it from a
 * RangeSource into the caller's sink, directly or through the exploder. Source and sink keep their
 * own failure flags, which ExpandEntry reads afterwards to name the cause. ReadStreamHeader checks
 * the range itself, so it needs no earlier call.
 */
#include "pak_extractor/entry_data.h"

#include "dcl_implode/range_source.h"

namespace ql::pak {
namespace {

// Remembers whether the sink refused, which the decoder reports as kWriteFailed.
class WatchedSink : public dcl::ByteSink {
 public:
  explicit WatchedSink(dcl::ByteSink& sink) : sink_(sink) {}
  bool Write(const uint8_t* data, size_t size) override {
    // The flag is never cleared, so each decode needs its own WatchedSink.
    if (!sink_.Write(data, size)) refused = true;
    return !refused;
  }
  bool refused = false;

 private:
  dcl::ByteSink& sink_;
};

EntryDataResult Status(EntryDataStatus status) {
  EntryDataResult result;
  result.status = status;
  return result;
}

}  // namespace

EntryDataResult ExpandEntry(RandomAccess& archive, const PakEntry& entry, dcl::Exploder& exploder,
                            dcl::ByteSink& sink) {
  if (CheckEntryData(entry, archive.Size()) != PakStatus::kOk) return Status(EntryDataStatus::kDataBeyondEnd);
  dcl::RangeSource source(archive, entry.offset, entry.storedSize);
  if (entry.IsStored()) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    // An empty block ends the loop and so does a false return; source.failed then tells a read
    // error from the end of the data.
    while (source.Next(data, size) && size != 0) {
      if (!sink.Write(data, size)) return Status(EntryDataStatus::kRefused);
    }
    return Status(source.failed ? EntryDataStatus::kReadFailed : EntryDataStatus::kOk);
  }
  WatchedSink watched(sink);
  const dcl::ExplodeResult decoded = exploder.Run(source, watched, entry.originalSize);
  // A failed read or a refusing sink also stops the decoder, so both are tested before its status;
  // otherwise they would be reported as a damaged stream.
  if (source.failed) return Status(EntryDataStatus::kReadFailed);
  if (watched.refused) return Status(EntryDataStatus::kRefused);
  if (decoded.status != dcl::ExplodeStatus::kOk) {
    EntryDataResult result = Status(EntryDataStatus::kBadStream);
    result.streamStatus = decoded.status;
    return result;
  }
  if (decoded.read != entry.storedSize) {
    EntryDataResult result = Status(EntryDataStatus::kTrailingBytes);
    result.streamLength = decoded.read;
    return result;
  }
  return Status(EntryDataStatus::kOk);
}

std::string EntryDataMessage(const EntryDataResult& result, const PakEntry& entry) {
  switch (result.status) {
    case EntryDataStatus::kOk: return "ok";
    case EntryDataStatus::kDataBeyondEnd: return PakStatusMessage(PakStatus::kDataBeyondEnd);
    case EntryDataStatus::kReadFailed: return PakStatusMessage(PakStatus::kReadFailed);
    case EntryDataStatus::kBadStream:
      return dcl::ExplodeStatusMessage(result.streamStatus);
    case EntryDataStatus::kTrailingBytes:
      return "compressed data ends after byte " + std::to_string(result.streamLength) + " of the entry's " +
             std::to_string(entry.storedSize) + " bytes";
    case EntryDataStatus::kRefused: return "the data were refused";
  }
  return "unknown entry status";
}

bool ReadStreamHeader(RandomAccess& archive, const PakEntry& entry, StreamHeader& header) {
  uint8_t bytes[2];
  // Both bytes must belong to this entry: with storedSize 1 the read would take a byte from beyond
  // it.
  if (entry.storedSize < 2 || CheckEntryData(entry, archive.Size()) != PakStatus::kOk) return false;
  if (!archive.ReadAt(entry.offset, bytes, sizeof bytes)) return false;
  // The second byte is bounded before it serves as a shift: 4 gives 64 << 4 = 1024, 6 gives 4096.
  // On failure `header` is left unchanged.
  if (bytes[0] > 1 || bytes[1] < 4 || bytes[1] > 6) return false;
  header.codedLiterals = bytes[0] == 1;
  header.dictionaryBytes = 64u << bytes[1];
  return true;
}

}  // namespace ql::pak
