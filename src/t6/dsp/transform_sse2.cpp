// SSE2 forms of the inverse transforms, in 32-bit lanes that wrap as the portable sums do, and of
// the chroma residual addition. Those of every coded macroblock are hot: placed together with the
// other hot stages, they evict each other less from the instruction cache.
#include <cstring>

#include "common/simd.h"
#include "t6/dsp/dsp.h"

namespace zorik::t6 {
namespace {

using namespace simd;

// Small constant multiples, as shifts and adds: SSE2 has no 32-bit multiply that keeps the low
// half.
template <int kFactor>
ZORIK_ALWAYS_INLINE __m128i Times(__m128i v) {
  if constexpr (kFactor == 2) return _mm_slli_epi32(v, 1);
  if constexpr (kFactor == 3) return _mm_add_epi32(_mm_slli_epi32(v, 1), v);
  if constexpr (kFactor == 4) return _mm_slli_epi32(v, 2);
  if constexpr (kFactor == 8) return _mm_slli_epi32(v, 3);
  if constexpr (kFactor == 10) return _mm_add_epi32(_mm_slli_epi32(v, 3), _mm_slli_epi32(v, 1));
}

ZORIK_ALWAYS_INLINE __m128i Add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
ZORIK_ALWAYS_INLINE __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }

// Eight 8-point transforms at once: c[k] holds coefficient k of four lines; those from kInputs on
// are zero.
template <int kInputs = 8>
ZORIK_ALWAYS_INLINE void Transform8(const __m128i (&in)[8], __m128i (&x)[8]) {
  __m128i c[8];
  for (int k = 0; k < 8; ++k) c[k] = k < kInputs ? in[k] : _mm_setzero_si128();
  const __m128i a = Add(Times<8>(c[0]), Times<8>(c[4])), b = Sub(Times<8>(c[0]), Times<8>(c[4]));
  const __m128i p = Add(Times<10>(c[2]), Times<4>(c[6])), q = Sub(Times<4>(c[2]), Times<10>(c[6]));
  const __m128i e0 = Add(a, p), e1 = Add(b, q), e2 = Sub(b, q), e3 = Sub(a, p);
  const __m128i m1 = Add(Add(Times<3>(c[1]), Times<2>(c[3])), Times<2>(c[5]));
  const __m128i m2 = Add(Sub(Times<2>(c[3]), Times<2>(c[5])), Times<3>(c[7]));
  const __m128i m3 = Add(Sub(Times<2>(c[1]), Times<3>(c[3])), Times<2>(c[7]));
  const __m128i m4 = Sub(Sub(Times<2>(c[1]), Times<3>(c[5])), Times<2>(c[7]));
  const __m128i o0 = Add(Times<4>(m1), m2), o1 = Add(m3, Times<4>(m4));
  const __m128i o2 = Sub(Times<4>(m3), m4), o3 = Sub(m1, Times<4>(m2));
  x[0] = Add(e0, o0), x[1] = Add(e1, o1), x[2] = Add(e2, o2), x[3] = Add(e3, o3);
  x[4] = Sub(e3, o3), x[5] = Sub(e2, o2), x[6] = Sub(e1, o1), x[7] = Sub(e0, o0);
}

ZORIK_ALWAYS_INLINE bool IsZero(__m128i v) {
  return _mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) == 0xFFFF;
}

// The column pass's rounding: 128 more in its first input is 8 x 128 = 1024 more in every sum,
// wrapping alike.
ZORIK_ALWAYS_INLINE __m128i WithRounding(__m128i firstInput) {
  return Add(firstInput, _mm_set1_epi32(128));
}

// (S + 1024) >> 11 of the column sums of four columns each, their rounding already in, saturated
// to 16 bits.
ZORIK_ALWAYS_INLINE void RoundColumns(const __m128i (&left)[8], const __m128i (&right)[8],
                                      __m128i (&rows)[8]) {
  for (int y = 0; y < 8; ++y) {
    rows[y] = _mm_packs_epi32(_mm_srai_epi32(left[y], 11), _mm_srai_epi32(right[y], 11));
  }
}

// Any coefficients, however large: the row pass transposed into lanes of rows, where the sums
// wrap as the portable ones do. Rows >> 3, then (S + 1024) >> 11 of each column sum S.
[[gnu::noinline, gnu::cold]] void InverseWrapping(int32_t* coeffs, __m128i (&rows)[8]) {
  // in[h][k]: coefficient k of the rows 4h to 4h + 3.
  __m128i in[2][8];
  for (int h = 0; h < 2; ++h) {
    for (int half = 0; half < 2; ++half) {
      __m128i r[4];
      for (int i = 0; i < 4; ++i) r[i] = LoadAligned(coeffs + 8 * (4 * h + i) + 4 * half);
      Transpose4x4Dwords(r[0], r[1], r[2], r[3]);
      for (int i = 0; i < 4; ++i) in[h][4 * half + i] = r[i];
    }
  }
  // After the row pass, t[n]: output n of the rows 4h to 4h + 3; transposed back, column inputs
  // col[g][v]: row v of the columns 4g to 4g + 3.
  __m128i col[2][8];
  for (int h = 0; h < 2; ++h) {
    __m128i t[8];
    Transform8(in[h], t);
    for (int n = 0; n < 8; ++n) t[n] = _mm_srai_epi32(t[n], 3);
    for (int g = 0; g < 2; ++g) {
      __m128i r[4] = {t[4 * g], t[4 * g + 1], t[4 * g + 2], t[4 * g + 3]};
      Transpose4x4Dwords(r[0], r[1], r[2], r[3]);
      for (int i = 0; i < 4; ++i) col[g][4 * h + i] = r[i];
    }
  }
  __m128i out[2][8];
  for (int g = 0; g < 2; ++g) {
    col[g][0] = WithRounding(col[g][0]);
    Transform8(col[g], out[g]);
  }
  RoundColumns(out[0], out[1], rows);
  ClearAligned<64 * sizeof(int32_t)>(coeffs);
}

// Coefficients of 16 bits in the first kRows rows, the others zero. The row pass multiplies pairs
// of coefficients by pairs of basis values: exact, as the 32-bit sums cannot wrap. Its outputs
// come out in lanes of columns, the layout of the column pass.
template <int kRows>
ZORIK_ALWAYS_INLINE void InverseNarrow(int32_t* coeffs, __m128i (&rows)[8]) {
  // Lane x of the even part takes (c0, c2) times (B0[x], B2[x]) and (c4, c6) times (B4[x], B6[x]);
  // the odd part (c1, c3) and (c5, c7) alike; outputs 7 - x are the even part less the odd one.
  const __m128i even02 = _mm_setr_epi16(8, 10, 8, 4, 8, -4, 8, -10);
  const __m128i even46 = _mm_setr_epi16(8, 4, -8, -10, -8, 10, 8, -4);
  const __m128i odd13 = _mm_setr_epi16(12, 10, 10, -3, 6, -12, 3, -6);
  const __m128i odd57 = _mm_setr_epi16(6, 3, -12, -6, 3, 10, 10, -12);
  __m128i left[8], right[8];
  // Rolled: the macroblock path outgrows the instruction cache, and the unrolled rows cost more
  // in misses than the loop costs in instructions.
#pragma GCC unroll 1
  for (int v = 0; v < kRows; ++v) {
    const __m128i row =
        _mm_packs_epi32(LoadAligned(coeffs + 8 * v), LoadAligned(coeffs + 8 * v + 4));
    // Words c0, c2, c1, c3, c4, c6, c5, c7: each pair one 32-bit lane.
    const __m128i pairs = _mm_shufflehi_epi16(_mm_shufflelo_epi16(row, _MM_SHUFFLE(3, 1, 2, 0)),
                                              _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i even = Add(_mm_madd_epi16(_mm_shuffle_epi32(pairs, 0x00), even02),
                             _mm_madd_epi16(_mm_shuffle_epi32(pairs, 0xAA), even46));
    const __m128i odd = Add(_mm_madd_epi16(_mm_shuffle_epi32(pairs, 0x55), odd13),
                            _mm_madd_epi16(_mm_shuffle_epi32(pairs, 0xFF), odd57));
    left[v] = _mm_srai_epi32(Add(even, odd), 3);
    right[v] = _mm_srai_epi32(_mm_shuffle_epi32(Sub(even, odd), _MM_SHUFFLE(0, 1, 2, 3)), 3);
    PutAligned(coeffs + 8 * v, _mm_setzero_si128());
    PutAligned(coeffs + 8 * v + 4, _mm_setzero_si128());
  }
  left[0] = WithRounding(left[0]), right[0] = WithRounding(right[0]);
  __m128i outLeft[8], outRight[8];
  Transform8<kRows>(left, outLeft);
  Transform8<kRows>(right, outRight);
  RoundColumns(outLeft, outRight, rows);
}

// The first kRows rows may hold coefficients, the others not.
template <int kRows>
ZORIK_ALWAYS_INLINE void InverseOfRows(int32_t* coeffs, __m128i (&rows)[8]) {
  // Whether every coefficient lies in -32768..32767: bits 16 to 31 of c + 32768 are clear.
  const __m128i bias = _mm_set1_epi32(0x8000);
  __m128i outside = _mm_setzero_si128();
  for (int i = 0; i < 2 * kRows; ++i) {
    outside = _mm_or_si128(outside, _mm_add_epi32(LoadAligned(coeffs + 4 * i), bias));
  }
  if (IsZero(_mm_srli_epi32(outside, 16))) return InverseNarrow<kRows>(coeffs, rows);
  InverseWrapping(coeffs, rows);
}

// The residual rows of an 8x8 block. Most coded blocks hold a few low frequencies of 16 bits:
// the rows that hold none drop out of the column pass.
[[gnu::hot]] void Inverse8x8(int32_t* coeffs, __m128i (&rows)[8]) {
  const auto any = [&](int from, int to) {
    __m128i bits = LoadAligned(coeffs + 4 * from);
    for (int i = from + 1; i < to; ++i) bits = _mm_or_si128(bits, LoadAligned(coeffs + 4 * i));
    return !IsZero(bits);
  };
  // Vector i holds row i / 2, columns 4 (i % 2) to 4 (i % 2) + 3.
  if (any(8, 16)) return InverseOfRows<8>(coeffs, rows);
  if (any(4, 8)) return InverseOfRows<4>(coeffs, rows);
  // A block of only a DC coefficient, the most common one, is flat: the same sums, lane by lane.
  const __m128i afterDc =
      _mm_or_si128(_mm_srli_si128(LoadAligned(coeffs), 4),
                   _mm_or_si128(LoadAligned(coeffs + 4), LoadAligned(coeffs + 8)));
  if (IsZero(_mm_or_si128(afterDc, LoadAligned(coeffs + 12)))) {
    const __m128i dc = _mm_set1_epi32(coeffs[0]);
    const __m128i row = _mm_srai_epi32(Times<8>(dc), 3);
    const __m128i r = _mm_srai_epi32(Add(Times<8>(row), _mm_set1_epi32(1024)), 11);
    for (__m128i& out : rows) out = _mm_packs_epi32(r, r);
    PutAligned(coeffs, _mm_setzero_si128());
    return;
  }
  InverseOfRows<2>(coeffs, rows);
}

[[gnu::hot]] void Idct8x8Add(uint8_t* dst, int32_t* coeffs, int stride) {
  __m128i rows[8];
  Inverse8x8(coeffs, rows);
  for (int y = 0; y < 8; ++y) {
    const __m128i sum = _mm_adds_epi16(LoadWidened<8>(dst + y * stride), rows[y]);
    Put<8>(dst + y * stride, _mm_packus_epi16(sum, sum));
  }
}

[[gnu::hot]] void Idct8x8Chroma(int16_t* residual, int32_t* coeffs, int stride) {
  __m128i rows[8];
  Inverse8x8(coeffs, rows);
  for (int y = 0; y < 8; ++y) Put<16>(residual + y * stride, rows[y]);
}

ZORIK_ALWAYS_INLINE void Transform4(__m128i (&c)[4]) {
  const __m128i e0 = Add(Times<4>(c[0]), Times<4>(c[2])), e1 = Sub(Times<4>(c[0]), Times<4>(c[2]));
  const __m128i o0 = Add(Add(Times<4>(c[1]), c[1]), Times<2>(c[3]));
  const __m128i o1 = Sub(Times<2>(c[1]), Add(Times<4>(c[3]), c[3]));
  c[0] = Add(e0, o0), c[1] = Add(e1, o1), c[2] = Sub(e1, o1), c[3] = Sub(e0, o0);
}

void Idct4x4Add(uint8_t* dst, int32_t* coeffs, int stride) {
  __m128i c[4];
  for (int i = 0; i < 4; ++i) c[i] = LoadAligned(coeffs + 4 * i);
  Transpose4x4Dwords(c[0], c[1], c[2], c[3]);
  Transform4(c);
  Transpose4x4Dwords(c[0], c[1], c[2], c[3]);
  Transform4(c);
  const __m128i round = _mm_set1_epi32(512);
  for (int y = 0; y < 4; ++y) {
    const __m128i r = _mm_srai_epi32(Add(c[y], round), 10);
    const __m128i sum = _mm_adds_epi16(LoadWidened<4>(dst + y * stride), _mm_packs_epi32(r, r));
    const auto bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
    std::memcpy(dst + y * stride, &bytes, 4);
  }
  ClearAligned<64 * sizeof(int32_t)>(coeffs);
}

[[gnu::hot]] void ChromaAddResidual(int16_t* residual, const uint8_t* pred, uint8_t* dst,
                                    int dstStride, int predStride) {
  // Rolled: called once a macroblock, far from the other kernels, it is mostly fetched anew.
#pragma GCC unroll 1
  for (int y = 0; y < 8; ++y) {
    const __m128i cb = LoadAligned(residual + 8 * y), cr = LoadAligned(residual + 64 + 8 * y);
    PutAligned(residual + 8 * y, _mm_setzero_si128());
    PutAligned(residual + 64 + 8 * y, _mm_setzero_si128());
    const __m128i samples = Load<16>(pred + y * predStride);
    const __m128i low = _mm_adds_epi16(WidenLow(samples), _mm_unpacklo_epi16(cb, cr));
    const __m128i high = _mm_adds_epi16(WidenHigh(samples), _mm_unpackhi_epi16(cb, cr));
    Put<16>(dst + y * dstStride, _mm_packus_epi16(low, high));
  }
}

constexpr T6IdctAddFn T6Dsp_Idct8x8Add_Sse2 = Idct8x8Add;
constexpr T6IdctResidualFn T6Dsp_Idct8x8AddChroma_Sse2 = Idct8x8Chroma;
constexpr T6IdctAddFn T6Dsp_Idct4x4Add_Sse2 = Idct4x4Add;
constexpr T6ChromaAddFn T6Dsp_ChromaAddResidual8x8_Sse2 = ChromaAddResidual;

}  // namespace

void FillTransformSse2(T6DspTable& table) {
  table.idct8x8Add = T6Dsp_Idct8x8Add_Sse2;
  table.idct8x8Chroma = T6Dsp_Idct8x8AddChroma_Sse2;
  table.idct4x4Add = T6Dsp_Idct4x4Add_Sse2;
  table.chromaAddResidual = T6Dsp_ChromaAddResidual8x8_Sse2;
  table.splitCbCr = Dsp_SplitCbCr_Sse2;
}

}  // namespace zorik::t6
