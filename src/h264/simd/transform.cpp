// SIMD forms of the inverse transforms of H.264 8.5.12 and 8.5.13, added to the prediction. The
// transforms run in 16-bit lanes, which hold every intermediate of a conforming stream; the
// rounding saturates and the sum with the prediction is taken in its own lane, so that a bright
// residual on a bright sample still gives 255.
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

// One dimension of the 8x8 transform on eight vectors of values.
ZORIK_ALWAYS_INLINE void Transform8(__m128i (&d)[8]) {
  const auto add = [](__m128i a, __m128i b) { return _mm_add_epi16(a, b); };
  const auto sub = [](__m128i a, __m128i b) { return _mm_sub_epi16(a, b); };
  const auto half = [](__m128i a) { return _mm_srai_epi16(a, 1); };
  const auto quarter = [](__m128i a) { return _mm_srai_epi16(a, 2); };
  const __m128i a0 = add(d[0], d[4]), a4 = sub(d[0], d[4]);
  const __m128i a2 = sub(half(d[2]), d[6]), a6 = add(d[2], half(d[6]));
  const __m128i b0 = add(a0, a6), b2 = add(a4, a2), b4 = sub(a4, a2), b6 = sub(a0, a6);
  const __m128i a1 = sub(sub(d[5], d[3]), add(d[7], half(d[7])));
  const __m128i a3 = sub(add(d[1], d[7]), add(d[3], half(d[3])));
  const __m128i a5 = add(sub(d[7], d[1]), add(d[5], half(d[5])));
  const __m128i a7 = add(add(d[3], d[5]), add(d[1], half(d[1])));
  const __m128i b1 = add(a1, quarter(a7)), b7 = sub(a7, quarter(a1));
  const __m128i b3 = add(a3, quarter(a5)), b5 = sub(quarter(a3), a5);
  d[0] = add(b0, b7);
  d[1] = add(b2, b5);
  d[2] = add(b4, b3);
  d[3] = add(b6, b1);
  d[4] = sub(b6, b1);
  d[5] = sub(b4, b3);
  d[6] = sub(b2, b5);
  d[7] = sub(b0, b7);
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
  Transform8(v);
  Transpose8x8Words(v);
  Transform8(v);
  for (int y = 0; y < 8; ++y) {
    AddResidual<8>(dst + y * stride, v[y]);
    Put<16>(coefficients + 8 * y, _mm_setzero_si128());
  }
}

}  // namespace

void H264Dsp_FillTransformSse(H264DspTable& table) { table.idctAdd4x4 = IdctAdd4x4; }

void H264Dsp_FillTransformSse2(H264DspTable& table) { table.idctAdd8x8 = IdctAdd8x8; }

}  // namespace zorik::h264
