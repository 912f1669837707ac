// An open file as a RandomAccess, keeping the system's words for the last failed read so a
// tool can say why an archive could not be read.
#pragma once

#include <string>

#include "common/random_access.h"
#include "platform/platform.h"

namespace ql::platform {

class FileRandomAccess : public RandomAccess {
 public:
  FileRandomAccess(File& file, uint64_t size) : file_(file), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t position, uint8_t* buffer, size_t size) override {
    size_t got = 0;
    const OsStatus status = file_.ReadAt(position, buffer, size, got);
    if (!status) {
      error_ = status.message;
      return false;
    }
    if (got != size) {
      error_ = "the file ended early";
      return false;
    }
    return true;
  }
  const std::string& error() const { return error_; }

 private:
  File& file_;
  uint64_t size_;
  std::string error_;
};

}  // namespace ql::platform
