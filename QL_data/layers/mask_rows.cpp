// The mask row code (see mask_rows.h).
#include "QL_data/layers/mask_rows.h"

#include <algorithm>
#include <cstring>

#include "common/byte_reader.h"

namespace ql {
namespace {

constexpr uint8_t kEndOfRow = 0x00;
constexpr uint8_t kRunFlag = 0x80;     // bit 7: a run; clear: end of row
constexpr uint8_t kSkipFlag = 0x40;    // bit 6 of a run: skip rather than copy
constexpr uint8_t kLiteralRun = kRunFlag;
constexpr uint8_t kSkipRun = kRunFlag | kSkipFlag;
constexpr uint8_t kRunLengthMask = 0x3F;  // the run's length less 1
constexpr uint32_t kMaxRun = kRunLengthMask + 1u;

}  // namespace

LayerStatus DecodeMaskRow(const uint8_t* coded, size_t codedSize, uint8_t* destination, uint32_t width) {
  if (width == 0) return LayerStatus::kOk;  // nothing to produce, nothing read
  std::memset(destination, 0, width);
  ByteReader reader(coded, codedSize);
  uint32_t produced = 0;
  while (produced < width) {
    const uint8_t control = reader.U8();
    if (!reader.Ok()) return LayerStatus::kRowDataPastEnd;
    if ((control & kRunFlag) == 0) break;  // 0x00 ends the row; so do 0x01..0x7F
    const uint32_t runLength = (control & kRunLengthMask) + 1u;
    const uint32_t used = std::min(runLength, width - produced);
    if ((control & kSkipFlag) == 0) {
      const uint8_t* literals = reader.Take(used);
      if (!literals) return LayerStatus::kRowDataPastEnd;
      std::memcpy(destination + produced, literals, used);
    }
    produced += used;
  }
  return LayerStatus::kOk;
}

void EncodeMaskRow(const uint8_t* row, uint32_t width, std::vector<uint8_t>& out) {
  uint32_t end = width;  // the row's bytes from `end` on are all 0
  while (end > 0 && row[end - 1] == 0) --end;
  uint32_t x = 0;
  while (x < end) {
    const bool literal = row[x] != 0;
    uint32_t run = 1;
    while (x + run < end && run < kMaxRun && (row[x + run] != 0) == literal) ++run;
    if (literal) {
      out.push_back(static_cast<uint8_t>(kLiteralRun | (run - 1)));
      out.insert(out.end(), row + x, row + x + run);
    } else {
      out.push_back(static_cast<uint8_t>(kSkipRun | (run - 1)));
    }
    x += run;
  }
  if (end < width) out.push_back(kEndOfRow);
}

}  // namespace ql
