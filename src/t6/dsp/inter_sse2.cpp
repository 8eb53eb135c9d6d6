// SSE2 forms of the luma and chroma prediction, with the portable forms' exact results: 16-bit
// lanes where the sums fit, an order of saturating adds that can only saturate where the result
// clips to 255 anyway, and 32-bit lanes for the positions that mix a half-sample filter with a
// quarter-sample one.
#include <algorithm>

#include "common/simd.h"
#include "t6/dsp/dsp.h"
#include "t6/dsp/inter_family.h"

namespace zorik::t6 {
namespace {

using namespace simd;

// Eight samples from `p` widened to 16-bit lanes.
ZORIK_ALWAYS_INLINE __m128i Row(const uint8_t* p) { return LoadWidened<8>(p); }

// GCC turns a multiply by a known factor into shifts and adds, six instructions for 42 x where
// pmullw is one; the empty asm statement, which emits nothing, hides the factor from it.
ZORIK_ALWAYS_INLINE __m128i Mul(__m128i v, int factor) {
  __m128i factors = Splat16(factor);
  asm("" : "+x"(factors));
  return _mm_mullo_epi16(v, factors);
}

// The eight samples of a one-dimensional position from its taps: at(i) gives tap i, widened.
template <int kFraction, typename Taps>
ZORIK_ALWAYS_INLINE __m128i OneDimensionalFrom(const Taps& at) {
  if constexpr (kFraction == 2) {
    const __m128i sum =
        _mm_sub_epi16(Mul(_mm_add_epi16(at(0), at(1)), 5), _mm_add_epi16(at(-1), at(2)));
    return _mm_srai_epi16(_mm_add_epi16(sum, Splat16(4)), 3);
  } else {
    // The negative taps first, so that the saturating adds can only saturate upwards.
    __m128i t;
    __m128i outer;
    if constexpr (kFraction == 1) {
      t = _mm_sub_epi16(
          Mul(at(0), 96),
          _mm_add_epi16(_mm_add_epi16(at(-2), _mm_slli_epi16(at(-1), 1)), Mul(at(2), 7)));
      outer = Mul(at(1), 42);
    } else {
      t = _mm_sub_epi16(
          Mul(at(1), 96),
          _mm_add_epi16(_mm_add_epi16(Mul(at(-1), 7), _mm_slli_epi16(at(2), 1)), at(3)));
      outer = Mul(at(0), 42);
    }
    t = _mm_adds_epi16(_mm_adds_epi16(t, outer), Splat16(64));
    return _mm_srai_epi16(t, 7);
  }
}

// The same, `step` bytes between the taps.
template <int kFraction>
ZORIK_ALWAYS_INLINE __m128i OneDimensional(const uint8_t* p, ptrdiff_t step) {
  return OneDimensionalFrom<kFraction>([&](int i) { return Row(p + i * step); });
}

// The horizontal half-sample sums of eight columns, exact in 16 bits.
ZORIK_ALWAYS_INLINE __m128i HalfSums(const uint8_t* p) {
  return _mm_sub_epi16(Mul(_mm_add_epi16(Row(p), Row(p + 1)), 5),
                       _mm_add_epi16(Row(p - 1), Row(p + 2)));
}

// Products of 16-bit pairs (a, b) with (ca, cb), summed, in 32-bit lanes: low and high four.
struct Wide {
  __m128i low, high;
};

ZORIK_ALWAYS_INLINE Wide PairProduct(__m128i a, __m128i b, int ca, int cb) {
  const __m128i factors = SplatPair(ca, cb);
  return {_mm_madd_epi16(_mm_unpacklo_epi16(a, b), factors),
          _mm_madd_epi16(_mm_unpackhi_epi16(a, b), factors)};
}

ZORIK_ALWAYS_INLINE Wide Add(Wide a, Wide b) {
  return {_mm_add_epi32(a.low, b.low), _mm_add_epi32(a.high, b.high)};
}

// The quarter (kFraction 1) or three-quarter (3) filter over five or six 16-bit vectors.
template <int kFraction>
ZORIK_ALWAYS_INLINE Wide QuarterWide(const __m128i* v) {
  const __m128i zero = _mm_setzero_si128();
  if constexpr (kFraction == 1) {
    return Add(Add(PairProduct(v[-2], v[-1], -1, -2), PairProduct(v[0], v[1], 96, 42)),
               PairProduct(v[2], zero, -7, 0));
  } else {
    return Add(Add(PairProduct(v[-1], v[0], -7, 42), PairProduct(v[1], v[2], 96, -2)),
               PairProduct(v[3], zero, -1, 0));
  }
}

ZORIK_ALWAYS_INLINE __m128i Normalise1024(Wide w) {
  const __m128i round = _mm_set1_epi32(512);
  return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(w.low, round), 10),
                         _mm_srai_epi32(_mm_add_epi32(w.high, round), 10));
}

template <Store kStore>
ZORIK_ALWAYS_INLINE void Put8(uint8_t* dst, __m128i words) {
  StoreSamples<8, kStore>(dst, _mm_packus_epi16(words, words));
}

// Eight columns of an N-row block at fraction (kDx, kDy).
template <int kRows, int kDx, int kDy, Store kStore>
ZORIK_ALWAYS_INLINE void Columns8(uint8_t* dst, const uint8_t* src, int stride) {
  if constexpr (kDx == 0 && kDy == 0) {
    for (int y = 0; y < kRows; ++y)
      StoreSamples<8, kStore>(dst + y * stride, Load<8>(src + y * stride));
  } else if constexpr (kDy == 0) {
    for (int y = 0; y < kRows; ++y)
      Put8<kStore>(dst + y * stride, OneDimensional<kDx>(src + y * stride, 1));
  } else if constexpr (kDx == 0) {
    // The widened rows y + kLow to y + kHigh that the vertical taps read, sliding down the block.
    constexpr int kLow = kDy == 1 ? -2 : -1, kHigh = kDy == 3 ? 3 : 2;
    constexpr int kWindow = kHigh - kLow + 1;
    __m128i window[kWindow];
    for (int k = 0; k < kWindow - 1; ++k) window[k] = Row(src + (k + kLow) * stride);
    for (int y = 0; y < kRows; ++y) {
      window[kWindow - 1] = Row(src + (y + kHigh) * stride);
      Put8<kStore>(dst + y * stride,
                   OneDimensionalFrom<kDy>([&](int i) { return window[i - kLow]; }));
      for (int k = 0; k < kWindow - 1; ++k) window[k] = window[k + 1];
    }
  } else if constexpr (kDy == 2 && kDx != 2) {
    // Quarter sums along the rows lie in -2550..35190: less kOffset they fit 16 bits, where
    // wrapping arithmetic gives them exactly. The half filter down the columns multiplies them
    // in pairs into 32 bits; its weights sum to 8, so 8 x kOffset comes back at the end.
    constexpr int kOffset = 16320;
    __m128i sums[kRows + 3];
    for (int r = 0; r < kRows + 3; ++r) {
      const uint8_t* row = src + (r - 1) * stride;
      const auto at = [&](int i) { return Row(row + i); };
      __m128i sum;
      if constexpr (kDx == 1) {
        sum = _mm_sub_epi16(
            _mm_add_epi16(Mul(at(0), 96), Mul(at(1), 42)),
            _mm_add_epi16(_mm_add_epi16(at(-2), _mm_slli_epi16(at(-1), 1)), Mul(at(2), 7)));
      } else {
        sum = _mm_sub_epi16(
            _mm_add_epi16(Mul(at(1), 96), Mul(at(0), 42)),
            _mm_add_epi16(_mm_add_epi16(Mul(at(-1), 7), _mm_slli_epi16(at(2), 1)), at(3)));
      }
      sums[r] = _mm_sub_epi16(sum, Splat16(kOffset));
    }
    const __m128i back = _mm_set1_epi32(8 * kOffset);
    for (int y = 0; y < kRows; ++y) {
      const __m128i* h = sums + y + 1;
      const Wide sum = Add(PairProduct(h[0], h[1], 5, 5), PairProduct(h[-1], h[2], -1, -1));
      Put8<kStore>(dst + y * stride, Normalise1024(Add(sum, {back, back})));
    }
  } else {
    // Half sums along the rows, exact in 16 bits, in a window that slides down the block: rows
    // y + kLow to y + kHigh, those that the vertical filter of this position reads.
    constexpr int kLow = kDx == 2 && kDy == 1 ? -2 : -1;
    constexpr int kHigh = kDx == 2 && kDy == 3 ? 3 : 2;
    constexpr int kWindow = kHigh - kLow + 1;
    __m128i window[kWindow];
    for (int k = 0; k < kWindow - 1; ++k) window[k] = HalfSums(src + (k + kLow) * stride);
    for (int y = 0; y < kRows; ++y) {
      window[kWindow - 1] = HalfSums(src + (y + kHigh) * stride);
      const __m128i* h = window - kLow;
      __m128i value;
      if constexpr (kDx == 2 && kDy == 2) {
        const __m128i c =
            _mm_sub_epi16(Mul(_mm_add_epi16(h[0], h[1]), 5), _mm_add_epi16(h[-1], h[2]));
        value = _mm_srai_epi16(_mm_add_epi16(c, Splat16(32)), 6);
      } else if constexpr (kDx == 2) {
        value = Normalise1024(QuarterWide<kDy>(h));
      } else {
        const __m128i c =
            _mm_sub_epi16(Mul(_mm_add_epi16(h[0], h[1]), 5), _mm_add_epi16(h[-1], h[2]));
        const __m128i nearest = Row(src + (y + (kDy == 3)) * stride + (kDx == 3));
        value = _mm_adds_epi16(_mm_adds_epi16(c, _mm_slli_epi16(nearest, 6)), Splat16(64));
        value = _mm_srai_epi16(value, 7);
      }
      Put8<kStore>(dst + y * stride, value);
      for (int k = 0; k < kWindow - 1; ++k) window[k] = window[k + 1];
    }
  }
}

struct Sse2;
using Kernels = InterKernels<Sse2>;

// The four diagonal positions of a 16-column block, the most common ones: the sums of two
// Columns8, with each row's bytes loaded once for both groups of eight columns.
template <int kDx, int kDy, Store kStore>
ZORIK_ALWAYS_INLINE void Diagonal16(uint8_t* dst, const uint8_t* src, int stride) {
  const auto halfSums = [](const uint8_t* p, __m128i& low, __m128i& high) {
    const __m128i before = Load<16>(p - 1), at = Load<16>(p), next = Load<16>(p + 1),
                  after = Load<16>(p + 2);
    low = _mm_sub_epi16(Mul(_mm_add_epi16(WidenLow(at), WidenLow(next)), 5),
                        _mm_add_epi16(WidenLow(before), WidenLow(after)));
    high = _mm_sub_epi16(Mul(_mm_add_epi16(WidenHigh(at), WidenHigh(next)), 5),
                         _mm_add_epi16(WidenHigh(before), WidenHigh(after)));
  };
  // The centre's sum of rows y - 1 to y + 2 of half sums, plus 64 times the nearest sample.
  const auto value = [](__m128i a, __m128i b, __m128i c, __m128i d, __m128i nearest) {
    const __m128i centre = _mm_sub_epi16(Mul(_mm_add_epi16(b, c), 5), _mm_add_epi16(a, d));
    return _mm_srai_epi16(
        _mm_adds_epi16(_mm_adds_epi16(centre, _mm_slli_epi16(nearest, 6)), Splat16(64)), 7);
  };
  __m128i low[4], high[4];  // rows y - 1 to y + 2
  for (int k = 0; k < 3; ++k) halfSums(src + (k - 1) * stride, low[k], high[k]);
  for (int y = 0; y < 16; ++y) {
    halfSums(src + (y + 2) * stride, low[3], high[3]);
    const __m128i nearest = Load<16>(src + (y + (kDy == 3)) * stride + (kDx == 3));
    const __m128i v0 = value(low[0], low[1], low[2], low[3], WidenLow(nearest));
    const __m128i v1 = value(high[0], high[1], high[2], high[3], WidenHigh(nearest));
    StoreSamples<16, kStore>(dst + y * stride, _mm_packus_epi16(v0, v1));
    for (int k = 0; k < 3; ++k) low[k] = low[k + 1], high[k] = high[k + 1];
  }
}

}  // namespace

template <>
template <int kSize, int kDx, int kDy, Store kStore>
void Kernels::Luma(uint8_t* dst, const uint8_t* src, int stride) {
  if constexpr (kSize == 16 && kDx % 2 == 1 && kDy % 2 == 1) {
    Diagonal16<kDx, kDy, kStore>(dst, src, stride);
  } else {
    Columns8<kSize, kDx, kDy, kStore>(dst, src, stride);
    if constexpr (kSize == 16) Columns8<kSize, kDx, kDy, kStore>(dst + 8, src + 8, stride);
  }
}

// The bilinear weights factor: (8 - fy) [(8 - fx) P00 + fx P01] + fy [(8 - fx) P10 + fx P11] is
// the same sum, at most 64 x 255, so each row's horizontal sums serve two output rows.
template <>
template <int kSize, Store kStore>
void Kernels::Chroma(const uint8_t* src, uint8_t* dst, int stride, const int16_t* mv) {
  constexpr int kVectors = 2 * kSize / 8;
  const int fx = mv[0] & 7, fy = mv[1] & 7;
  const __m128i left = Splat16(8 - fx), right = Splat16(fx);
  const __m128i upper = Splat16(8 - fy), lower = Splat16(fy), round = Splat16(32);
  const auto horizontal = [&](const uint8_t* p) {
    return _mm_add_epi16(_mm_mullo_epi16(left, Row(p)), _mm_mullo_epi16(right, Row(p + 2)));
  };
  __m128i above[kVectors];
  for (int v = 0; v < kVectors; ++v) above[v] = horizontal(src + 8 * v);
  for (int y = 0; y < kSize; ++y, src += stride, dst += stride) {
    for (int v = 0; v < kVectors; ++v) {
      const __m128i below = horizontal(src + stride + 8 * v);
      const __m128i sum =
          _mm_add_epi16(_mm_mullo_epi16(upper, above[v]), _mm_mullo_epi16(lower, below));
      Put8<kStore>(dst + 8 * v, _mm_srli_epi16(_mm_add_epi16(sum, round), 6));
      above[v] = below;
    }
  }
}

namespace {

// The table's names of the instances; the slot of a fraction is dx + 4 dy.
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc00_Sse2 = Kernels::Luma<16, 0, 0, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc10_Sse2 = Kernels::Luma<16, 1, 0, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc20_Sse2 = Kernels::Luma<16, 2, 0, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc30_Sse2 = Kernels::Luma<16, 3, 0, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc01_Sse2 = Kernels::Luma<16, 0, 1, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc11_Sse2 = Kernels::Luma<16, 1, 1, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc21_Sse2 = Kernels::Luma<16, 2, 1, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc31_Sse2 = Kernels::Luma<16, 3, 1, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc02_Sse2 = Kernels::Luma<16, 0, 2, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc12_Sse2 = Kernels::Luma<16, 1, 2, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc22_Sse2 = Kernels::Luma<16, 2, 2, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc32_Sse2 = Kernels::Luma<16, 3, 2, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc03_Sse2 = Kernels::Luma<16, 0, 3, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc13_Sse2 = Kernels::Luma<16, 1, 3, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc23_Sse2 = Kernels::Luma<16, 2, 3, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut16x16Mc33_Sse2 = Kernels::Luma<16, 3, 3, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc00_Sse2 = Kernels::Luma<8, 0, 0, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc10_Sse2 = Kernels::Luma<8, 1, 0, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc20_Sse2 = Kernels::Luma<8, 2, 0, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc30_Sse2 = Kernels::Luma<8, 3, 0, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc01_Sse2 = Kernels::Luma<8, 0, 1, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc11_Sse2 = Kernels::Luma<8, 1, 1, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc21_Sse2 = Kernels::Luma<8, 2, 1, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc31_Sse2 = Kernels::Luma<8, 3, 1, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc02_Sse2 = Kernels::Luma<8, 0, 2, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc12_Sse2 = Kernels::Luma<8, 1, 2, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc22_Sse2 = Kernels::Luma<8, 2, 2, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc32_Sse2 = Kernels::Luma<8, 3, 2, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc03_Sse2 = Kernels::Luma<8, 0, 3, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc13_Sse2 = Kernels::Luma<8, 1, 3, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc23_Sse2 = Kernels::Luma<8, 2, 3, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaPut8x8Mc33_Sse2 = Kernels::Luma<8, 3, 3, Store::kPut>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc00_Sse2 = Kernels::Luma<16, 0, 0, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc10_Sse2 = Kernels::Luma<16, 1, 0, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc20_Sse2 = Kernels::Luma<16, 2, 0, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc30_Sse2 = Kernels::Luma<16, 3, 0, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc01_Sse2 = Kernels::Luma<16, 0, 1, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc11_Sse2 = Kernels::Luma<16, 1, 1, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc21_Sse2 = Kernels::Luma<16, 2, 1, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc31_Sse2 = Kernels::Luma<16, 3, 1, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc02_Sse2 = Kernels::Luma<16, 0, 2, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc12_Sse2 = Kernels::Luma<16, 1, 2, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc22_Sse2 = Kernels::Luma<16, 2, 2, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc32_Sse2 = Kernels::Luma<16, 3, 2, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc03_Sse2 = Kernels::Luma<16, 0, 3, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc13_Sse2 = Kernels::Luma<16, 1, 3, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc23_Sse2 = Kernels::Luma<16, 2, 3, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg16x16Mc33_Sse2 = Kernels::Luma<16, 3, 3, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc00_Sse2 = Kernels::Luma<8, 0, 0, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc10_Sse2 = Kernels::Luma<8, 1, 0, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc20_Sse2 = Kernels::Luma<8, 2, 0, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc30_Sse2 = Kernels::Luma<8, 3, 0, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc01_Sse2 = Kernels::Luma<8, 0, 1, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc11_Sse2 = Kernels::Luma<8, 1, 1, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc21_Sse2 = Kernels::Luma<8, 2, 1, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc31_Sse2 = Kernels::Luma<8, 3, 1, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc02_Sse2 = Kernels::Luma<8, 0, 2, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc12_Sse2 = Kernels::Luma<8, 1, 2, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc22_Sse2 = Kernels::Luma<8, 2, 2, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc32_Sse2 = Kernels::Luma<8, 3, 2, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc03_Sse2 = Kernels::Luma<8, 0, 3, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc13_Sse2 = Kernels::Luma<8, 1, 3, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc23_Sse2 = Kernels::Luma<8, 2, 3, Store::kAverage>;
constexpr T6LumaMcFn T6Dsp_LumaAvg8x8Mc33_Sse2 = Kernels::Luma<8, 3, 3, Store::kAverage>;
constexpr T6ChromaMcFn T6Dsp_ChromaPut4x4_Sse2 = Kernels::Chroma<4, Store::kPut>;
constexpr T6ChromaMcFn T6Dsp_ChromaPut8x8_Sse2 = Kernels::Chroma<8, Store::kPut>;
constexpr T6ChromaMcFn T6Dsp_ChromaAvg4x4_Sse2 = Kernels::Chroma<4, Store::kAverage>;
constexpr T6ChromaMcFn T6Dsp_ChromaAvg8x8_Sse2 = Kernels::Chroma<8, Store::kAverage>;

}  // namespace

void FillInterSse2(T6DspTable& table) {
  const T6LumaMcFn lumaPut16x16[kT6Fractions] = {
      T6Dsp_LumaPut16x16Mc00_Sse2, T6Dsp_LumaPut16x16Mc10_Sse2, T6Dsp_LumaPut16x16Mc20_Sse2,
      T6Dsp_LumaPut16x16Mc30_Sse2, T6Dsp_LumaPut16x16Mc01_Sse2, T6Dsp_LumaPut16x16Mc11_Sse2,
      T6Dsp_LumaPut16x16Mc21_Sse2, T6Dsp_LumaPut16x16Mc31_Sse2, T6Dsp_LumaPut16x16Mc02_Sse2,
      T6Dsp_LumaPut16x16Mc12_Sse2, T6Dsp_LumaPut16x16Mc22_Sse2, T6Dsp_LumaPut16x16Mc32_Sse2,
      T6Dsp_LumaPut16x16Mc03_Sse2, T6Dsp_LumaPut16x16Mc13_Sse2, T6Dsp_LumaPut16x16Mc23_Sse2,
      T6Dsp_LumaPut16x16Mc33_Sse2};
  std::ranges::copy(lumaPut16x16, table.lumaPut16x16);
  const T6LumaMcFn lumaPut8x8[kT6Fractions] = {
      T6Dsp_LumaPut8x8Mc00_Sse2, T6Dsp_LumaPut8x8Mc10_Sse2, T6Dsp_LumaPut8x8Mc20_Sse2,
      T6Dsp_LumaPut8x8Mc30_Sse2, T6Dsp_LumaPut8x8Mc01_Sse2, T6Dsp_LumaPut8x8Mc11_Sse2,
      T6Dsp_LumaPut8x8Mc21_Sse2, T6Dsp_LumaPut8x8Mc31_Sse2, T6Dsp_LumaPut8x8Mc02_Sse2,
      T6Dsp_LumaPut8x8Mc12_Sse2, T6Dsp_LumaPut8x8Mc22_Sse2, T6Dsp_LumaPut8x8Mc32_Sse2,
      T6Dsp_LumaPut8x8Mc03_Sse2, T6Dsp_LumaPut8x8Mc13_Sse2, T6Dsp_LumaPut8x8Mc23_Sse2,
      T6Dsp_LumaPut8x8Mc33_Sse2};
  std::ranges::copy(lumaPut8x8, table.lumaPut8x8);
  const T6LumaMcFn lumaAvg16x16[kT6Fractions] = {
      T6Dsp_LumaAvg16x16Mc00_Sse2, T6Dsp_LumaAvg16x16Mc10_Sse2, T6Dsp_LumaAvg16x16Mc20_Sse2,
      T6Dsp_LumaAvg16x16Mc30_Sse2, T6Dsp_LumaAvg16x16Mc01_Sse2, T6Dsp_LumaAvg16x16Mc11_Sse2,
      T6Dsp_LumaAvg16x16Mc21_Sse2, T6Dsp_LumaAvg16x16Mc31_Sse2, T6Dsp_LumaAvg16x16Mc02_Sse2,
      T6Dsp_LumaAvg16x16Mc12_Sse2, T6Dsp_LumaAvg16x16Mc22_Sse2, T6Dsp_LumaAvg16x16Mc32_Sse2,
      T6Dsp_LumaAvg16x16Mc03_Sse2, T6Dsp_LumaAvg16x16Mc13_Sse2, T6Dsp_LumaAvg16x16Mc23_Sse2,
      T6Dsp_LumaAvg16x16Mc33_Sse2};
  std::ranges::copy(lumaAvg16x16, table.lumaAvg16x16);
  const T6LumaMcFn lumaAvg8x8[kT6Fractions] = {
      T6Dsp_LumaAvg8x8Mc00_Sse2, T6Dsp_LumaAvg8x8Mc10_Sse2, T6Dsp_LumaAvg8x8Mc20_Sse2,
      T6Dsp_LumaAvg8x8Mc30_Sse2, T6Dsp_LumaAvg8x8Mc01_Sse2, T6Dsp_LumaAvg8x8Mc11_Sse2,
      T6Dsp_LumaAvg8x8Mc21_Sse2, T6Dsp_LumaAvg8x8Mc31_Sse2, T6Dsp_LumaAvg8x8Mc02_Sse2,
      T6Dsp_LumaAvg8x8Mc12_Sse2, T6Dsp_LumaAvg8x8Mc22_Sse2, T6Dsp_LumaAvg8x8Mc32_Sse2,
      T6Dsp_LumaAvg8x8Mc03_Sse2, T6Dsp_LumaAvg8x8Mc13_Sse2, T6Dsp_LumaAvg8x8Mc23_Sse2,
      T6Dsp_LumaAvg8x8Mc33_Sse2};
  std::ranges::copy(lumaAvg8x8, table.lumaAvg8x8);
  table.chromaPut4x4 = T6Dsp_ChromaPut4x4_Sse2;
  table.chromaPut8x8 = T6Dsp_ChromaPut8x8_Sse2;
  table.chromaAvg4x4 = T6Dsp_ChromaAvg4x4_Sse2;
  table.chromaAvg8x8 = T6Dsp_ChromaAvg8x8_Sse2;
}

}  // namespace zorik::t6
