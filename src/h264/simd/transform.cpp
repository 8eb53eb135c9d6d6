// SIMD forms of the inverse transforms of H.264 8.5.12 and 8.5.13, added to the prediction. The
// transforms run in 16-bit lanes, which hold every intermediate of a conforming stream; the
// rounding saturates and the sum with the prediction is taken in its own lane, so that a bright
// residual on a bright sample still gives 255.
#include "common/h264_idct_sse2.h"
#include "h264/simd/lanes.h"
#include "h264/simd/simd_dsp.h"

namespace zorik::h264 {

namespace {

using namespace simd_lanes;

// One dimension of the 4x4 transform on four vectors of values.
ZORIK_ALWAYS_INLINE void Transform4(__m128i (&v)[4]) {
  const __m128i e0 = _mm_add_epi16(v[0], v[2]), e1 = _mm_sub_epi16(v[0], v[2]);
  const __m128i e2 = _mm_sub_epi16(_mm_srai_epi16(v[1], 1), v[3]);
  const __m128i e3 = _mm_add_epi16(v[1], _mm_srai_epi16(v[3], 1));
  v[0] = _mm_add_epi16(e0, e3);
  v[1] = _mm_add_epi16(e1, e2);
  v[2] = _mm_sub_epi16(e1, e2);
  v[3] = _mm_sub_epi16(e0, e3);
}

// Adds (residual + 32) >> 6 to kLanes samples at `dst`.
template <int kLanes>
ZORIK_ALWAYS_INLINE void AddResidual(uint8_t* dst, __m128i residual) {
  const __m128i scaled = _mm_srai_epi16(_mm_adds_epi16(residual, Splat16(32)), 6);
  Put<kLanes>(dst, Pack(_mm_add_epi16(Row<kLanes>(dst), scaled)));
}

void IdctAdd4x4(uint8_t* dst, int16_t* coefficients, int stride) {
  __m128i v[4];
  for (int i = 0; i < 4; ++i) v[i] = Load<8>(coefficients + 4 * i);
  Transpose4x4Words(v);
  Transform4(v);
  Transpose4x4Words(v);
  Transform4(v);
  for (int y = 0; y < 4; ++y) AddResidual<4>(dst + y * stride, v[y]);
  Put<16>(coefficients, _mm_setzero_si128());
  Put<16>(coefficients + 8, _mm_setzero_si128());
}

void IdctAdd8x8(uint8_t* dst, int16_t* coefficients, int stride) {
  __m128i v[8];
  for (int i = 0; i < 8; ++i) v[i] = Load<16>(coefficients + 8 * i);
  Transpose8x8Words(v);
  simd::H264InverseTransform8(v);
  Transpose8x8Words(v);
  simd::H264InverseTransform8(v);
  for (int y = 0; y < 8; ++y) {
    AddResidual<8>(dst + y * stride, v[y]);
    Put<16>(coefficients + 8 * y, _mm_setzero_si128());
  }
}

}  // namespace

void H264Dsp_FillTransformSse(H264DspTable& table) { table.idctAdd4x4 = IdctAdd4x4; }

void H264Dsp_FillTransformSse2(H264DspTable& table) { table.idctAdd8x8 = IdctAdd8x8; }

}  // namespace zorik::h264
