#include "QL_data/landscape/cell_pixels.h"

#include "QL_data/layers/tga_image.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define QL_CELL_PIXELS_VBMI 1
#include <immintrin.h>
#endif

namespace ql {

void EncodeCellRowsPlain(const uint32_t* samples, uint32_t rows, const uint8_t* alpha, uint32_t /*highestSample*/,
                         uint8_t* out, size_t outStride) {
  for (uint32_t r = 0; r < rows; ++r, samples += kCellBlockSide, out += outStride) {
    EncodeTgaPixels(samples, kCellBlockSide, out);
    // Four at a time: the loop's own counting would otherwise be half its instructions.
    static_assert(kCellBlockSide % 4 == 0, "rows of whole fours");
    for (uint32_t x = 0; x < kCellBlockSide; x += 4) {
      out[x * kTgaBytesPerPixel + 3] = alpha[samples[x] >> 24];
      out[x * kTgaBytesPerPixel + 7] = alpha[samples[x + 1] >> 24];
      out[x * kTgaBytesPerPixel + 11] = alpha[samples[x + 2] >> 24];
      out[x * kTgaBytesPerPixel + 15] = alpha[samples[x + 3] >> 24];
    }
  }
}

#ifdef QL_CELL_PIXELS_VBMI
namespace {

// x86 is little-endian: a word's bytes in memory are already the file's blue, green, red,
// height. Each 64-byte vector holds 16 pixels; a byte permute over two table vectors looks
// up 128 entries by the low seven bits of every byte. Heights below 128 need no more: one
// permute, masked to the height bytes, keeps the colour bytes as they are. Otherwise a
// second permute and a blend on the top bit give the whole table, and a second blend
// keeps the colour bytes.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void EncodeCellRowsVbmi(const uint32_t* samples, uint32_t rows,
                                                                                const uint8_t* alpha,
                                                                                uint32_t highestSample, uint8_t* out,
                                                                                size_t outStride) {
  const __m512i low0 = _mm512_loadu_si512(alpha);
  const __m512i low1 = _mm512_loadu_si512(alpha + 64);
  const __mmask64 heightBytes = 0x8888888888888888ull;  // byte 3 of every pixel
  if (highestSample < 128) {
    for (uint32_t r = 0; r < rows; ++r, samples += kCellBlockSide, out += outStride) {
      for (uint32_t v = 0; v < kCellBlockSide / 16; ++v) {
        const __m512i words = _mm512_loadu_si512(samples + 16 * v);
        _mm512_storeu_si512(out + 64 * v, _mm512_mask2_permutex2var_epi8(low0, words, heightBytes, low1));
      }
    }
    return;
  }
  const __m512i high0 = _mm512_loadu_si512(alpha + 128);
  const __m512i high1 = _mm512_loadu_si512(alpha + 192);
  for (uint32_t r = 0; r < rows; ++r, samples += kCellBlockSide, out += outStride) {
    for (uint32_t v = 0; v < kCellBlockSide / 16; ++v) {
      const __m512i words = _mm512_loadu_si512(samples + 16 * v);
      const __m512i fromLow = _mm512_permutex2var_epi8(low0, words, low1);
      const __m512i fromHigh = _mm512_permutex2var_epi8(high0, words, high1);
      const __m512i looked = _mm512_mask_blend_epi8(_mm512_movepi8_mask(words), fromLow, fromHigh);
      _mm512_storeu_si512(out + 64 * v, _mm512_mask_blend_epi8(heightBytes, words, looked));
    }
  }
}

}  // namespace
#endif

CellRowsEncoder VectorCellRowsEncoder() {
#ifdef QL_CELL_PIXELS_VBMI
  // Also false where the system does not keep the 512-bit registers across task switches.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")) return EncodeCellRowsVbmi;
#endif
  return nullptr;
}

CellRowsEncoder FastestCellRowsEncoder() {
  const CellRowsEncoder vector = VectorCellRowsEncoder();
  return vector != nullptr ? vector : EncodeCellRowsPlain;
}

}  // namespace ql
