/*
 * Transforms and stores blocks with SSE2, with the same halving, rounding and order of clipping as
 * the portable kernels. The transform leaves its result in eight registers' worth of rows, and
 * each variant combines these before packing them to bytes.
 */
#include <emmintrin.h>

#include "common/idct8x8_sse2.h"
#include "common/simd.h"
#include "jpeg/kernels.h"

namespace zorik::jpeg {

// As the portable forms: outputs lie within -512..511, so no sum below saturates.
template <Halving kHalving>
void IdctStore_Sse2(uint8_t* dst, int stride, int16_t* block, uint32_t colSel, uint32_t rowSel) {
  __m128i rows[8];
  Idct8x8_Sse2<IdctRounding::kJpeg, /*kSkipZeroRows=*/true>(block, rows);
  // The results are in rows by now, so the block can be cleared before anything is stored.
  ClearBlock_Sse2(block);
  if constexpr (kHalving == Halving::kNone) {
    for (int y = 0; y < 8; y += 2, dst += 2 * stride) {
      // Packing with unsigned saturation does the clipping to 0..255, two rows at a time.
      const __m128i samples = _mm_packus_epi16(rows[y], rows[y + 1]);
      simd::Put<8>(dst, samples);
      simd::Put<8>(dst + stride, simd::HighHalf(samples));
    }
  } else if constexpr (kHalving == Halving::kVertical) {
    dst += 4 * static_cast<int>(rowSel) * stride;
    __m128i halved[4];
    for (int m = 0; m < 4; ++m) {
      const __m128i sum =
          _mm_add_epi16(_mm_add_epi16(rows[2 * m], rows[2 * m + 1]), simd::Splat16(1));
      halved[m] = _mm_srai_epi16(sum, 1);
    }
    for (int m = 0; m < 4; m += 2, dst += 2 * stride) {
      const __m128i samples = _mm_packus_epi16(halved[m], halved[m + 1]);
      simd::Put<8>(dst, samples);
      simd::Put<8>(dst + stride, simd::HighHalf(samples));
    }
  } else if constexpr (kHalving == Halving::kHorizontal) {
    dst += 4 * colSel;
    const __m128i lowBytes = simd::Splat16(0x00FF);
    for (int y = 0; y < 8; y += 2, dst += 2 * stride) {
      // Packed first, so that samples are clipped before they are averaged. Each 16-bit lane then
      // holds an even column in its low byte and the odd column to its right in the high byte.
      const __m128i samples = _mm_packus_epi16(rows[y], rows[y + 1]);
      const __m128i even = _mm_and_si128(samples, lowBytes);
      const __m128i odd = _mm_srli_epi16(samples, 8);
      // The average rounds up, as (even + odd + 1) >> 1.
      const __m128i average = _mm_avg_epu16(even, odd);
      const __m128i packed = _mm_packus_epi16(average, average);
      simd::Put<4>(dst, packed);
      // The first four bytes belong to row y and the next four to row y + 1.
      simd::Put<4>(dst + stride, _mm_srli_si128(packed, 4));
    }
  } else {
    dst += 4 * static_cast<int>(rowSel) * stride + 4 * colSel;
    const __m128i ones = simd::Splat16(1);
    __m128i sums[4];
    for (int m = 0; m < 4; ++m) {
      // Multiplying by ones adds horizontal neighbours, so each 32-bit lane is the sum of a 2x2
      // square. It lies within -2048..2044, so packing back to 16 bits loses nothing.
      sums[m] = _mm_madd_epi16(_mm_add_epi16(rows[2 * m], rows[2 * m + 1]), ones);
    }
    const __m128i two = simd::Splat16(2);
    const __m128i top = _mm_srai_epi16(_mm_add_epi16(_mm_packs_epi32(sums[0], sums[1]), two), 2);
    const __m128i bottom = _mm_srai_epi16(_mm_add_epi16(_mm_packs_epi32(sums[2], sums[3]), two), 2);
    // Holds all four output rows, four bytes each from the top down, hence the byte shifts of 4, 8
    // and 12.
    const __m128i samples = _mm_packus_epi16(top, bottom);
    simd::Put<4>(dst, samples);
    simd::Put<4>(dst + stride, _mm_srli_si128(samples, 4));
    simd::Put<4>(dst + 2 * stride, _mm_srli_si128(samples, 8));
    simd::Put<4>(dst + 3 * stride, _mm_srli_si128(samples, 12));
  }
}

template void IdctStore_Sse2<Halving::kNone>(uint8_t*, int, int16_t*, uint32_t, uint32_t);
template void IdctStore_Sse2<Halving::kHorizontal>(uint8_t*, int, int16_t*, uint32_t, uint32_t);
template void IdctStore_Sse2<Halving::kVertical>(uint8_t*, int, int16_t*, uint32_t, uint32_t);
template void IdctStore_Sse2<Halving::kBoth>(uint8_t*, int, int16_t*, uint32_t, uint32_t);

}  // namespace zorik::jpeg
