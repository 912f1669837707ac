// An open file as a RandomAccess, keeping the system's words for the last failed read so a
// tool can say why an archive could not be read.
//
// Format readers ask for many small pieces (a 16-byte record, then its name, a 30-byte
// header); each would cost a system call. A small read is therefore served from a window
// of up to 64 KiB read ahead from its position; a read as large as the window goes to the
// file directly.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "common/random_access.h"
#include "platform/platform.h"

namespace ql::platform {

class FileRandomAccess : public RandomAccess {
 public:
  // `size`: the file's size when it was opened, which every read must keep within. `noun`
  // names the file in the failure texts ("archive": "the archive became shorter ...").
  FileRandomAccess(File& file, uint64_t size, const char* noun = "file") : file_(file), size_(size), noun_(noun) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t position, uint8_t* buffer, size_t size) override {
    if (position > size_ || size > size_ - position) {
      error_ = std::string("read beyond the end of the ") + noun_;
      return false;
    }
    if (size >= kWindowSize) return ReadFromFile(position, buffer, size);
    if (!InWindow(position, size)) {
      window_.resize(static_cast<size_t>(std::min<uint64_t>(kWindowSize, size_ - position)));
      windowStart_ = position;
      if (!ReadFromFile(position, window_.data(), window_.size())) {
        window_.clear();
        return false;
      }
    }
    const auto from = window_.begin() + static_cast<std::ptrdiff_t>(position - windowStart_);
    std::copy(from, from + static_cast<std::ptrdiff_t>(size), buffer);
    return true;
  }
  const std::string& error() const { return error_; }

 private:
  static constexpr size_t kWindowSize = 64 * 1024;

  bool InWindow(uint64_t position, size_t size) const {
    return position >= windowStart_ && position - windowStart_ <= window_.size() &&
           size <= window_.size() - (position - windowStart_);
  }

  bool ReadFromFile(uint64_t position, uint8_t* buffer, size_t size) {
    size_t got = 0;
    const OsStatus status = file_.ReadAt(position, buffer, size, got);
    if (!status) {
      error_ = status.message;
      return false;
    }
    if (got != size) {
      error_ = std::string("the ") + noun_ + " became shorter while it was read";
      return false;
    }
    return true;
  }

  File& file_;
  uint64_t size_;
  const char* noun_;
  std::vector<uint8_t> window_;  // the file's bytes from windowStart_
  uint64_t windowStart_ = 0;
  std::string error_;
};

}  // namespace ql::platform
