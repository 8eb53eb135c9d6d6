// SSE2 forms of the residual transforms: two 4x4 blocks side by side in 16-bit lanes, which wrap
// exactly as the portable arithmetic does.
#include <cstddef>

#include "common/h264_idct_sse2.h"
#include "common/simd.h"
#include "privavc/dsp/kernels.h"

namespace zorik::privavc {
namespace sse2 {
namespace {

using simd::LoadAligned;

// Adds residual rows to the prediction: ((prediction << 6) + residual + 32) >> 6, wrapping in 16
// bits as the portable arithmetic does.
template <int kLanes, int kRows>
ZORIK_ALWAYS_INLINE void AddRows(uint8_t* dst, int stride, const __m128i (&residual)[kRows]) {
  const __m128i rounding = simd::Splat16(32);
  for (int y = 0; y < kRows; ++y, dst += stride) {
    const __m128i prediction = _mm_slli_epi16(simd::LoadWidened<kLanes>(dst), 6);
    const __m128i samples =
        _mm_srai_epi16(_mm_add_epi16(prediction, _mm_add_epi16(residual[y], rounding)), 6);
    simd::Put<kLanes>(dst, _mm_packus_epi16(samples, samples));
  }
}

// Columns x of the blocks `left` and `right` (16 coefficients each, index 4x + y), scaled: lanes
// 0..3 hold y of the left block, lanes 4..7 of the right one.
struct ScaledPair {
  __m128i x[4];
};

ZORIK_ALWAYS_INLINE ScaledPair ScalePair(const int16_t* left, const int16_t* right, __m128i row) {
  const __m128i l01 = _mm_mullo_epi16(LoadAligned(left), row);
  const __m128i l23 = _mm_mullo_epi16(LoadAligned(left + 8), row);
  const __m128i r01 = _mm_mullo_epi16(LoadAligned(right), row);
  const __m128i r23 = _mm_mullo_epi16(LoadAligned(right + 8), row);
  return {{_mm_unpacklo_epi64(l01, r01), _mm_unpackhi_epi64(l01, r01), _mm_unpacklo_epi64(l23, r23),
           _mm_unpackhi_epi64(l23, r23)}};
}

// Rows first, then columns; then adds the four output rows of eight samples to `dst`.
ZORIK_ALWAYS_INLINE void TransformPairAdd(uint8_t* dst, int stride, ScaledPair p) {
  simd::H264InverseTransform4(p.x);
  simd::TransposeTwo4x4Words(p.x);
  simd::H264InverseTransform4(p.x);
  AddRows<8>(dst, stride, p.x);
}

void PrivAvcDec_Idct4x4Add_Sse2(uint8_t* dst, int16_t* coefficients, const int16_t* dequant,
                                int stride) {
  // Any alignment: the intra 16x16 path passes a row of its own.
  const __m128i row = simd::Load<16>(dequant);
  const __m128i x01 = _mm_mullo_epi16(simd::Load<16>(coefficients), row);
  const __m128i x23 = _mm_mullo_epi16(simd::Load<16>(coefficients + 8), row);
  __m128i x[4] = {x01, simd::HighHalf(x01), x23, simd::HighHalf(x23)};
  simd::H264InverseTransform4(x);
  simd::Transpose4x4Words(x);
  simd::H264InverseTransform4(x);
  AddRows<4>(dst, stride, x);
  simd::Put<16>(coefficients, _mm_setzero_si128());
  simd::Put<16>(coefficients + 8, _mm_setzero_si128());
}

void PrivAvcDec_Idct8x8As4x4Add_Sse2(uint8_t* dst, int16_t* coefficients, const int16_t* dequant,
                                     int stride) {
  const __m128i row = LoadAligned(dequant);
  TransformPairAdd(dst, stride, ScalePair(coefficients, coefficients + 16, row));
  TransformPairAdd(dst + 4 * stride, stride, ScalePair(coefficients + 64, coefficients + 80, row));
  simd::ClearAligned<64>(coefficients);
  simd::ClearAligned<64>(coefficients + 64);
}

void PrivAvcDec_Idct8x8Add_Sse2(uint8_t* dst, int16_t* coefficients, const int16_t* dequant,
                                int stride) {
  // Dequantisation rows by the class of x: 0 for x = 0, 4; 1 for odd x; 2 for x = 2, 6.
  static constexpr int kGroup[8] = {0, 1, 2, 1, 0, 1, 2, 1};
  __m128i d[8];  // d[x], lanes y
  for (int x = 0; x < 8; ++x) {
    d[x] = _mm_mullo_epi16(simd::Load<16>(coefficients + 8 * x),
                           simd::Load<16>(dequant + 8 * kGroup[x]));
  }
  simd::H264InverseTransform8(d);
  simd::Transpose8x8Words(d);  // now d[y], lanes x
  simd::H264InverseTransform8(d);
  AddRows<8>(dst, stride, d);
  simd::ClearAligned<128>(coefficients);
}

void PrivAvcDec_ChromaIdctAdd_Sse2(uint8_t* dst, int16_t* coefficients, const int16_t* dequant,
                                   int stride) {
  const __m128i row = LoadAligned(dequant);
  ScaledPair top = ScalePair(coefficients, coefficients + 16, row);
  ScaledPair bottom = ScalePair(coefficients + 32, coefficients + 48, row);
  // The 2x2 transform of the scaled DC values (H.264 8.5.11.1), halved.
  const int d0 = static_cast<int16_t>(_mm_extract_epi16(top.x[0], 0));
  const int d1 = static_cast<int16_t>(_mm_extract_epi16(top.x[0], 4));
  const int d2 = static_cast<int16_t>(_mm_extract_epi16(bottom.x[0], 0));
  const int d3 = static_cast<int16_t>(_mm_extract_epi16(bottom.x[0], 4));
  const auto half = [](int sum) { return static_cast<int16_t>(sum) >> 1; };
  top.x[0] = _mm_insert_epi16(top.x[0], half(d0 + d1 + d2 + d3), 0);
  top.x[0] = _mm_insert_epi16(top.x[0], half(d0 - d1 + d2 - d3), 4);
  bottom.x[0] = _mm_insert_epi16(bottom.x[0], half(d0 + d1 - d2 - d3), 0);
  bottom.x[0] = _mm_insert_epi16(bottom.x[0], half(d0 - d1 - d2 + d3), 4);
  TransformPairAdd(dst, stride, top);
  TransformPairAdd(dst + 4 * stride, stride, bottom);
  simd::ClearAligned<128>(coefficients);
}

}  // namespace
}  // namespace sse2

void FillTransformKernels_Sse2(PrivAvcKernelTable& table) {
  table.idct4x4Add = sse2::PrivAvcDec_Idct4x4Add_Sse2;
  table.idct8x8As4x4Add = sse2::PrivAvcDec_Idct8x8As4x4Add_Sse2;
  table.idct8x8Add = sse2::PrivAvcDec_Idct8x8Add_Sse2;
  table.chromaIdctAdd = sse2::PrivAvcDec_ChromaIdctAdd_Sse2;
}

}  // namespace zorik::privavc
