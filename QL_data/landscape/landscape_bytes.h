// The bytes of a landscape file, read through a few cached blocks instead of held whole.
//
// A landscape file is an object graph: every value is reached through an offset, and an
// offset may point anywhere in the file. The files that exist store each cell's record,
// names and values close together, cell after cell, so a handful of cached blocks serves
// almost every read and memory stays the same however many cells the map has. A file whose
// offsets jump about would make the blocks be fetched again and again; once the blocks
// fetched add up to several times the file, the file is read whole instead, so that such a
// file costs its size in memory (as a loaded file would) rather than an endless stream of
// reads.
// Example: with blocks of 65536 bytes, reading 4 bytes at offset 65534 copies the last 2
// bytes of block 0 and the first 2 of block 1, fetching each block that is not cached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/byte_reader.h"
#include "common/random_access.h"

namespace ql {

class LandscapeBytes {
 public:
  static constexpr size_t kDefaultBlockBytes = 64 * 1024;
  static constexpr size_t kBlocks = 16;

  // `file` must outlive this object; `blockBytes` (at least 1) is small only in tests.
  explicit LandscapeBytes(RandomAccess& file, size_t blockBytes = kDefaultBlockBytes);

  uint64_t size() const { return size_; }
  // Copies the `count` bytes at `offset` to `out`; false when they do not all lie inside
  // the file or the file could not be read (then readFailed() is true). Nearly every read
  // lies in the block the read before it used: that case is copied here, inline, for the
  // dozen small reads of every cell.
  bool Read(uint64_t offset, size_t count, uint8_t* out) {
    if (count != 0 && offset >= lastStart_ && count <= lastLength_ && offset - lastStart_ <= lastLength_ - count) {
      std::memcpy(out, lastBytes_ + (offset - lastStart_), count);
      return true;
    }
    return ReadElsewhere(offset, count, out);
  }
  bool U32(uint64_t offset, uint32_t& value) {
    uint8_t bytes[4];
    if (!Read(offset, sizeof bytes, bytes)) return false;
    value = ByteReader::LoadU32(bytes);
    return true;
  }
  bool U8(uint64_t offset, uint8_t& value) { return Read(offset, 1, &value); }
  // A read of the file itself failed: the file is unreadable or changed under us.
  bool readFailed() const { return readFailed_; }
  // The file was read whole, because its offsets made the blocks be fetched too often.
  bool heldWhole() const { return !whole_.empty(); }
  // Bytes fetched from the file so far.
  uint64_t fetched() const { return fetched_; }

 private:
  // Read when the bytes are not all in the last block used.
  bool ReadElsewhere(uint64_t offset, size_t count, uint8_t* out);
  // The cached block `block` (its number in the file), fetched when it is not cached.
  const uint8_t* Block(uint64_t block);
  bool Fetch(uint64_t offset, size_t count, uint8_t* out);
  bool ReadWhole();

  RandomAccess& file_;
  uint64_t size_;
  size_t blockBytes_;
  std::vector<uint8_t> blocks_;     // kBlocks slots of blockBytes_ each
  std::vector<uint64_t> cachedAs_;  // the block number each slot holds, or kNoBlock
  std::vector<uint8_t> whole_;      // the whole file, once the blocks were fetched too often
  uint64_t fetched_ = 0;            // bytes fetched from the file into blocks so far
  // The block the last read used (or the whole file): `lastLength_` bytes of the file from
  // `lastStart_` on, held at `lastBytes_`; none while lastLength_ is 0.
  uint64_t lastStart_ = 0;
  size_t lastLength_ = 0;
  const uint8_t* lastBytes_ = nullptr;
  bool readFailed_ = false;
};

}  // namespace ql
