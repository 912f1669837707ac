#include "QL_data/landscape/landscape_bytes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ql {
namespace {

constexpr uint64_t kNoBlock = UINT64_MAX;
// The file is read whole once the blocks fetched add up to this many times its size: a
// file laid out cell after cell is fetched about three times (to read it, to print its
// table, to draw its rows), so only offsets that jump about reach it.
constexpr uint64_t kFetchesBeforeWhole = 8;

}  // namespace

LandscapeBytes::LandscapeBytes(RandomAccess& file, size_t blockBytes)
    : file_(file), size_(file.Size()), blockBytes_(std::max<size_t>(blockBytes, 1)) {
  // A small file fits in one block: no more room than the file needs.
  const size_t slotBytes = static_cast<size_t>(std::min<uint64_t>(blockBytes_, size_));
  blocks_.resize(kBlocks * slotBytes);
  cachedAs_.assign(kBlocks, kNoBlock);
}

bool LandscapeBytes::ReadElsewhere(uint64_t offset, size_t count, uint8_t* out) {
  if (offset > size_ || count > size_ - offset) return false;
  if (count == 0) return true;
  if (!whole_.empty()) {
    std::memcpy(out, whole_.data() + offset, count);
    return true;
  }
  if (count >= blockBytes_) return Fetch(offset, count, out);  // a long name: no use caching it
  while (count > 0) {
    const uint64_t block = offset / blockBytes_;
    const size_t within = static_cast<size_t>(offset % blockBytes_);
    const uint8_t* bytes = Block(block);
    if (bytes == nullptr) return false;
    const size_t piece = std::min(count, blockBytes_ - within);
    std::memcpy(out, bytes + within, piece);
    out += piece;
    offset += piece;
    count -= piece;
  }
  return true;
}

const uint8_t* LandscapeBytes::Block(uint64_t block) {
  const uint64_t start = block * blockBytes_;
  if (!whole_.empty()) return whole_.data() + start;
  const size_t slot = static_cast<size_t>(block % kBlocks);
  uint8_t* bytes = blocks_.data() + slot * (blocks_.size() / kBlocks);
  const size_t length = static_cast<size_t>(std::min<uint64_t>(blockBytes_, size_ - start));
  if (cachedAs_[slot] != block) {
    if (fetched_ / kFetchesBeforeWhole >= size_) return ReadWhole() ? whole_.data() + start : nullptr;
    lastLength_ = 0;  // the slot may be the last block used
    cachedAs_[slot] = kNoBlock;
    if (!Fetch(start, length, bytes)) return nullptr;
    cachedAs_[slot] = block;
  }
  lastStart_ = start;
  lastLength_ = length;
  lastBytes_ = bytes;
  return bytes;
}

bool LandscapeBytes::Fetch(uint64_t offset, size_t count, uint8_t* out) {
  fetched_ += count;
  if (!file_.ReadAt(offset, out, count)) {
    readFailed_ = true;
    return false;
  }
  return true;
}

bool LandscapeBytes::ReadWhole() {
  std::vector<uint8_t> whole;
  try {
    if (size_ > whole.max_size()) throw std::length_error("landscape file");
    whole.resize(static_cast<size_t>(size_));
  } catch (const std::exception&) {  // bad_alloc or length_error: no room for it here
    readFailed_ = true;
    return false;
  }
  if (!Fetch(0, whole.size(), whole.data())) return false;
  whole_ = std::move(whole);
  blocks_ = std::vector<uint8_t>();
  lastStart_ = 0;
  lastLength_ = whole_.size();
  lastBytes_ = whole_.data();
  return true;
}

}  // namespace ql
