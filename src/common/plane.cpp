/*
 * Copies planes row by row and splits interleaved chroma into two planes whose rows lie `pairs`
 * bytes apart. The SSE2 split hands rows of fewer than 16 pairs to the C one, and both write the
 * same samples.
 */
#include "common/plane.h"

#include "common/simd.h"

namespace zorik {

// A srcStride of 0 repeats one row, which RepeatRow relies on.
void CopyPlane(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride,
               int width, int rows) {
  for (int y = 0; y < rows; ++y) std::memcpy(dst + y * dstStride, src + y * srcStride, width);
}

void Dsp_SplitCbCr_C(const uint8_t* src, uint8_t* cb, uint8_t* cr, int pairs, int rows,
                     int srcStride) {
  for (; rows > 0; --rows, src += srcStride, cb += pairs, cr += pairs) {
    for (int x = 0; x < pairs; ++x) {
      cb[x] = src[2 * x];
      cr[x] = src[2 * x + 1];
    }
  }
}

void Dsp_SplitCbCr_Sse2(const uint8_t* src, uint8_t* cb, uint8_t* cr, int pairs, int rows,
                        int srcStride) {
  if (pairs < 16) return Dsp_SplitCbCr_C(src, cb, cr, pairs, rows, srcStride);
  const __m128i lowBytes = simd::Splat16(0xFF);
  const auto splitSixteen = [&](int x) {
    const __m128i a = simd::Load<16>(src + 2 * x), b = simd::Load<16>(src + 2 * x + 16);
    // The mask here and the shift below leave lanes of 0 to 255, so the packs never saturate.
    simd::Put<16>(cb + x, _mm_packus_epi16(_mm_and_si128(a, lowBytes), _mm_and_si128(b, lowBytes)));
    simd::Put<16>(cr + x, _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
  };
  for (; rows > 0; --rows, src += srcStride, cb += pairs, cr += pairs) {
    // Stops short of the last 16 pairs, which the closing call covers without passing the row's
    // end: 20 pairs run at x = 0 and then x = 4, writing pairs 4 to 15 twice with the same values.
    for (int x = 0; x < pairs - 16; x += 16) splitSixteen(x);
    splitSixteen(pairs - 16);
  }
}

}  // namespace zorik
