// SSE2 forms of the luma and chroma prediction, with the portable forms' exact results: 16-bit
// lanes where the sums fit, an order of saturating adds that can only saturate where the result
// clips to 255 anyway, and 32-bit lanes for the positions that mix a half-sample filter with a
// quarter-sample one. A 16x16 block is filtered in rows of 16 samples. Positions that differ only
// by a mirror image or by the integer sample they round with share one body.
#include <algorithm>
#include <cstring>

#include "common/simd.h"
#include "t6/dsp/dsp.h"
#include "t6/dsp/inter_family.h"

// One body serves several table kernels; a clone for each constant argument would undo that.
// Its row loops stay loops ("unroll 1"): the macroblock path outgrows the instruction cache, and
// unrolled kernels cost more misses than the loops cost instructions.
#if defined(__GNUC__) && !defined(__clang__)
#define ZORIK_SHARED_BODY [[gnu::noinline, gnu::noclone]]
#else
#define ZORIK_SHARED_BODY [[gnu::noinline]]
#endif

namespace zorik::t6 {
namespace {

using namespace simd;

// kWidth samples of a row in 16-bit lanes, eight to a vector: the 16-column kernels work on whole
// rows, loading each tap as one 16-byte vector.
template <int kWidth>
struct Lanes {
  static constexpr int kVectors = kWidth / 8;
  __m128i v[kVectors];
};

// kWidth bytes from `p` in 16-bit lanes, each with `high` as its high byte: 0, or a bias of
// 256 times it that costs nothing.
template <int kWidth>
ZORIK_ALWAYS_INLINE Lanes<kWidth> Widen(const uint8_t* p, __m128i high = _mm_setzero_si128()) {
  if constexpr (kWidth == 16) {
    const __m128i bytes = Load<16>(p);
    return {{_mm_unpacklo_epi8(bytes, high), _mm_unpackhi_epi8(bytes, high)}};
  } else {
    return {{_mm_unpacklo_epi8(Load<8>(p), high)}};
  }
}

template <int kWidth, typename Op>
ZORIK_ALWAYS_INLINE Lanes<kWidth> Each(Lanes<kWidth> a, Lanes<kWidth> b, Op op) {
  for (int i = 0; i < Lanes<kWidth>::kVectors; ++i) a.v[i] = op(a.v[i], b.v[i]);
  return a;
}

template <int kWidth>
ZORIK_ALWAYS_INLINE Lanes<kWidth> operator+(Lanes<kWidth> a, Lanes<kWidth> b) {
  return Each(a, b, _mm_add_epi16);
}

template <int kWidth>
ZORIK_ALWAYS_INLINE Lanes<kWidth> operator-(Lanes<kWidth> a, Lanes<kWidth> b) {
  return Each(a, b, _mm_sub_epi16);
}

template <int kWidth>
ZORIK_ALWAYS_INLINE Lanes<kWidth> AddSaturated(Lanes<kWidth> a, Lanes<kWidth> b) {
  return Each(a, b, _mm_adds_epi16);
}

template <int kWidth>
ZORIK_ALWAYS_INLINE Lanes<kWidth> Splat(__m128i value) {
  Lanes<kWidth> lanes;
  for (__m128i& v : lanes.v) v = value;
  return lanes;
}

// Times a factor vector from Factor().
template <int kWidth>
ZORIK_ALWAYS_INLINE Lanes<kWidth> operator*(Lanes<kWidth> a, __m128i factor) {
  for (__m128i& v : a.v) v = _mm_mullo_epi16(v, factor);
  return a;
}

template <int kShift, int kWidth>
ZORIK_ALWAYS_INLINE Lanes<kWidth> ShiftLeft(Lanes<kWidth> a) {
  for (__m128i& v : a.v) v = _mm_slli_epi16(v, kShift);
  return a;
}

// GCC turns a multiply by a known factor into shifts and adds, six instructions for 42 x where
// pmullw is one; the empty asm statement, which emits nothing, hides the factor from it. Each
// kernel makes its factors once.
ZORIK_ALWAYS_INLINE __m128i Factor(int factor) {
  __m128i factors = Splat16(factor);
  asm("" : "+x"(factors));
  return factors;
}

// Clip the 16-bit lanes to 0..255, then put or average kWidth bytes.
template <Store kStore, int kWidth>
ZORIK_ALWAYS_INLINE void EmitWords(uint8_t* dst, Lanes<kWidth> a) {
  if constexpr (kWidth == 16) {
    StoreSamples<16, kStore>(dst, _mm_packus_epi16(a.v[0], a.v[1]));
  } else {
    StoreSamples<8, kStore>(dst, _mm_packus_epi16(a.v[0], a.v[0]));
  }
}

// The same after an arithmetic shift right.
template <int kShift, Store kStore, int kWidth>
ZORIK_ALWAYS_INLINE void Emit(uint8_t* dst, Lanes<kWidth> a) {
  for (__m128i& v : a.v) v = _mm_srai_epi16(v, kShift);
  EmitWords<kStore>(dst, a);
}

// 16-bit lane kLane of the low four in all eight.
template <int kLane>
ZORIK_ALWAYS_INLINE __m128i SpreadLane(__m128i v) {
  return _mm_shuffle_epi32(_mm_shufflelo_epi16(v, kLane * 0x55), 0);
}

// Products of 16-bit pairs (a, b) with the factor pairs, summed, in 32-bit lanes: low and high
// four.
struct Wide {
  __m128i low, high;
};

ZORIK_ALWAYS_INLINE Wide PairProduct(__m128i a, __m128i b, __m128i factors) {
  return {_mm_madd_epi16(_mm_unpacklo_epi16(a, b), factors),
          _mm_madd_epi16(_mm_unpackhi_epi16(a, b), factors)};
}

ZORIK_ALWAYS_INLINE Wide Add(Wide a, Wide b) {
  return {_mm_add_epi32(a.low, b.low), _mm_add_epi32(a.high, b.high)};
}

// The factors of the quarter filter, made once per kernel.
struct QuarterFactors {
  __m128i f96 = Factor(96), f42 = Factor(42), f7 = Factor(7), round = Splat16(64);
};

// The quarter filter over five widened taps, weights -1, -2, 96, 42, -7, before the shift by 7:
// the negative taps first, so that the saturating adds can only saturate upwards, and only where
// the exact result clips to 255 as well.
template <int kWidth>
ZORIK_ALWAYS_INLINE Lanes<kWidth> QuarterFilter(Lanes<kWidth> a, Lanes<kWidth> b, Lanes<kWidth> c,
                                                Lanes<kWidth> d, Lanes<kWidth> e,
                                                const QuarterFactors& f) {
  const Lanes<kWidth> t = c * f.f96 - (a + ShiftLeft<1>(b) + e * f.f7);
  return AddSaturated(AddSaturated(t, d * f.f42), Splat<kWidth>(f.round));
}

// (1, 0) and (3, 0): the quarter filter along the rows around `centre`, `step` 1 or -1 between
// its taps; the three-quarter filter is the quarter filter mirrored about the next sample.
template <int kWidth, Store kStore>
ZORIK_SHARED_BODY void QuarterAlongRows(uint8_t* dst, const uint8_t* centre, int stride,
                                        ptrdiff_t step) {
  const QuarterFactors factors;
#pragma GCC unroll 1
  for (int y = 0; y < kWidth; ++y, centre += stride, dst += stride) {
    const auto at = [&](int k) { return Widen<kWidth>(centre + k * step); };
    Emit<7, kStore>(dst, QuarterFilter(at(-2), at(-1), at(0), at(1), at(2), factors));
  }
}

// (0, 1) and (0, 3): the same down the columns, `step` a row down or up. The three-quarter
// position runs from the bottom row up, its filter centred on the row below the output row, so
// that both keep a window of five rows that takes one new row per output row.
template <int kWidth, Store kStore>
ZORIK_SHARED_BODY void QuarterDownColumns(uint8_t* dst, const uint8_t* centre, ptrdiff_t step) {
  const QuarterFactors factors;
  Lanes<kWidth> t0 = Widen<kWidth>(centre - 2 * step), t1 = Widen<kWidth>(centre - step);
  Lanes<kWidth> t2 = Widen<kWidth>(centre), t3 = Widen<kWidth>(centre + step);
  const uint8_t* next = centre + 2 * step;
#pragma GCC unroll 1
  for (int y = 0; y < kWidth; ++y, next += step, dst += step) {
    const Lanes<kWidth> t4 = Widen<kWidth>(next);
    Emit<7, kStore>(dst, QuarterFilter(t0, t1, t2, t3, t4, factors));
    t0 = t1, t1 = t2, t2 = t3, t3 = t4;
  }
}

// The half-sample sums along a row, exact in 16 bits.
template <int kWidth>
ZORIK_ALWAYS_INLINE Lanes<kWidth> HalfSums(const uint8_t* p, __m128i five) {
  return (Widen<kWidth>(p) + Widen<kWidth>(p + 1)) * five -
         (Widen<kWidth>(p - 1) + Widen<kWidth>(p + 2));
}

// (2, 0), (0, 2), (2, 2) and (0, 0), which no other position shares.
template <int kWidth, int kDx, int kDy, Store kStore>
ZORIK_ALWAYS_INLINE void Unshared(uint8_t* dst, const uint8_t* src, int stride) {
  const __m128i five = Factor(5);
  if constexpr (kDx == 0 && kDy == 0) {
    for (int y = 0; y < kWidth; ++y, src += stride, dst += stride) {
      StoreSamples<kWidth, kStore>(dst, Load<kWidth>(src));
    }
  } else if constexpr (kDy == 0) {
    const Lanes<kWidth> round = Splat<kWidth>(Splat16(4));
    for (int y = 0; y < kWidth; ++y, src += stride, dst += stride) {
      Emit<3, kStore>(dst, HalfSums<kWidth>(src, five) + round);
    }
  } else if constexpr (kDx == 0) {
    const Lanes<kWidth> round = Splat<kWidth>(Splat16(4));
    Lanes<kWidth> t0 = Widen<kWidth>(src - stride), t1 = Widen<kWidth>(src);
    Lanes<kWidth> t2 = Widen<kWidth>(src + stride);
    const uint8_t* next = src + 2 * stride;
#pragma GCC unroll 1
    for (int y = 0; y < kWidth; ++y, next += stride, dst += stride) {
      const Lanes<kWidth> t3 = Widen<kWidth>(next);
      Emit<3, kStore>(dst, (t1 + t2) * five - (t0 + t3) + round);
      t0 = t1, t1 = t2, t2 = t3;
    }
  } else {
    // The half filter down the columns over the half sums of rows y - 1 to y + 2.
    const Lanes<kWidth> round = Splat<kWidth>(Splat16(32));
    Lanes<kWidth> h0 = HalfSums<kWidth>(src - stride, five), h1 = HalfSums<kWidth>(src, five);
    Lanes<kWidth> h2 = HalfSums<kWidth>(src + stride, five);
    const uint8_t* next = src + 2 * stride;
#pragma GCC unroll 1
    for (int y = 0; y < kWidth; ++y, next += stride, dst += stride) {
      const Lanes<kWidth> h3 = HalfSums<kWidth>(next, five);
      Emit<6, kStore>(dst, (h1 + h2) * five - (h0 + h3) + round);
      h0 = h1, h1 = h2, h2 = h3;
    }
  }
}

// (1, 2) and (3, 2): the half filter down the columns over quarter sums along the rows. The
// three-quarter filter is the quarter filter mirrored about the next sample, so both positions
// run the quarter filter around `centre` with `step` 1 or -1 between its taps. The quarter sums
// lie in -2550..35190; less kOffset they fit 16 bits, where wrapping arithmetic gives them
// exactly. The half filter multiplies them in pairs into 32 bits; its weights sum to 8, so
// 8 x kOffset comes back at the end.
template <int kWidth, Store kStore>
ZORIK_SHARED_BODY void QuarterThenHalf(uint8_t* dst, const uint8_t* centre, int stride,
                                       ptrdiff_t step) {
  using Sums = Lanes<kWidth>;
  constexpr int kOffset = 16384;
  const __m128i f96 = Factor(96), f42 = Factor(42), f7 = Factor(7);
  // The first tap's high byte brings the offset.
  const __m128i offset = Splat8(kOffset >> 8);
  Sums sums[kWidth + 3];  // rows -1 to kWidth + 1
  centre -= stride;
#pragma GCC unroll 1
  for (Sums& row : sums) {
    row = Widen<kWidth>(centre) * f96 + Widen<kWidth>(centre + step) * f42 -
          (Widen<kWidth>(centre - 2 * step, offset) + ShiftLeft<1>(Widen<kWidth>(centre - step)) +
           Widen<kWidth>(centre + 2 * step) * f7);
    centre += stride;
  }
  const __m128i inner = SplatPair(5, 5), outer = SplatPair(-1, -1);
  const __m128i back = _mm_set1_epi32(8 * kOffset + 512);
#pragma GCC unroll 1
  for (int y = 0; y < kWidth; ++y, dst += stride) {
    const Sums* q = sums + y;
    Sums words;
    for (int i = 0; i < Sums::kVectors; ++i) {
      const Wide sum =
          Add(PairProduct(q[1].v[i], q[2].v[i], inner), PairProduct(q[0].v[i], q[3].v[i], outer));
      words.v[i] = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(sum.low, back), 10),
                                   _mm_srai_epi32(_mm_add_epi32(sum.high, back), 10));
    }
    EmitWords<kStore>(dst, words);
  }
}

// (2, 1) and (2, 3): the quarter or three-quarter filter down the columns over half sums along
// the rows, the three-quarter one as the quarter one mirrored: the table holds the half sums of
// the rows from `first` on, and output row y's filter is centred on entry y + 2 with `step` 1 or
// -1 between its taps. The pair of large taps is multiplied into 32 bits, and so is the sum of
// the three small ones, which stays within -5100..25500 in 16 bits.
template <int kWidth, Store kStore>
ZORIK_SHARED_BODY void HalfThenQuarter(uint8_t* dst, const uint8_t* src, int stride, int first,
                                       ptrdiff_t step) {
  using Sums = Lanes<kWidth>;
  const __m128i five = Factor(5), seven = Factor(7);
  Sums sums[kWidth + 4];
  const uint8_t* row = src + first * stride;
#pragma GCC unroll 1
  for (Sums& h : sums) {
    h = HalfSums<kWidth>(row, five);
    row += stride;
  }
  // The small taps' sum pairs with a lane of ones that brings the rounding.
  const __m128i large = SplatPair(96, 42), small = SplatPair(-1, 512), ones = Splat16(1);
#pragma GCC unroll 1
  for (int y = 0; y < kWidth; ++y, dst += stride) {
    const Sums* h = sums + y + 2;
    Sums words;
    for (int i = 0; i < Sums::kVectors; ++i) {
      const __m128i smallTaps =
          _mm_add_epi16(_mm_add_epi16(h[-2 * step].v[i], _mm_slli_epi16(h[-step].v[i], 1)),
                        _mm_mullo_epi16(h[2 * step].v[i], seven));
      const Wide sum =
          Add(PairProduct(h[0].v[i], h[step].v[i], large), PairProduct(smallTaps, ones, small));
      words.v[i] = _mm_packs_epi32(_mm_srai_epi32(sum.low, 10), _mm_srai_epi32(sum.high, 10));
    }
    EmitWords<kStore>(dst, words);
  }
}

// The four diagonal positions of a block kWidth samples square share one body: the centre sum c
// plus 64 times the integer sample n `nearest` bytes from the source position, rounded once.
// (c + 64 n + 64) >> 7 is ((c >> 6) + n + 1) >> 1, a rounded average once c >> 6 is made
// non-negative: the tap at p, weighted 5, is widened with a high byte of 1, so every half sum
// carries 1280 and c carries 10240, within 40..36760 in unsigned lanes; the average comes out 80
// too large, taken off with unsigned saturation, which is also the clip below 0.
template <int kWidth, Store kStore>
ZORIK_SHARED_BODY void Diagonal(uint8_t* dst, const uint8_t* src, int stride, ptrdiff_t nearest) {
  using Sums = Lanes<kWidth>;
  const __m128i five = Factor(5), bias = Splat8(1), excess = Splat16(80);
  const auto halfSums = [&](const uint8_t* p) {
    return (Widen<kWidth>(p, bias) + Widen<kWidth>(p + 1)) * five -
           (Widen<kWidth>(p - 1) + Widen<kWidth>(p + 2));
  };
  // Half sums of rows y - 1 to y + 2 in four slots; each row's sums replace the oldest.
  Sums h[4] = {halfSums(src - stride), halfSums(src), halfSums(src + stride)};
  const uint8_t* next = src + 2 * stride;
  const uint8_t* integer = src + nearest;
#pragma GCC unroll 1
  for (int y = 0; y < kWidth; y += 4) {
#pragma GCC unroll 4
    for (int oldest = 0; oldest < 4; ++oldest) {
      const Sums &above = h[oldest], &at = h[(oldest + 1) % 4], &below = h[(oldest + 2) % 4];
      Sums& after = h[(oldest + 3) % 4];
      after = halfSums(next);
      Sums value = (at + below) * five - (above + after);
      const Sums samples = Widen<kWidth>(integer);
      for (int i = 0; i < Sums::kVectors; ++i) {
        value.v[i] =
            _mm_subs_epu16(_mm_avg_epu16(_mm_srli_epi16(value.v[i], 6), samples.v[i]), excess);
      }
      EmitWords<kStore>(dst, value);
      next += stride, integer += stride, dst += stride;
    }
  }
}

struct Sse2;
using Kernels = InterKernels<Sse2>;

}  // namespace

template <>
template <int kSize, int kDx, int kDy, Store kStore>
void Kernels::Luma(uint8_t* dst, const uint8_t* src, int stride) {
  if constexpr (kDx % 2 == 1 && kDy % 2 == 1) {
    Diagonal<kSize, kStore>(dst, src, stride, (kDy == 3 ? stride : 0) + (kDx == 3));
  } else if constexpr (kDy == 2 && kDx % 2 == 1) {
    QuarterThenHalf<kSize, kStore>(dst, src + (kDx == 3), stride, kDx == 3 ? -1 : 1);
  } else if constexpr (kDx == 2 && kDy % 2 == 1) {
    HalfThenQuarter<kSize, kStore>(dst, src, stride, kDy == 3 ? -1 : -2, kDy == 3 ? -1 : 1);
  } else if constexpr (kDy == 0 && kDx % 2 == 1) {
    QuarterAlongRows<kSize, kStore>(dst, src + (kDx == 3), stride, kDx == 3 ? -1 : 1);
  } else if constexpr (kDx == 0 && kDy % 2 == 1) {
    if constexpr (kDy == 1) {
      QuarterDownColumns<kSize, kStore>(dst, src, stride);
    } else {
      QuarterDownColumns<kSize, kStore>(dst + (kSize - 1) * stride, src + kSize * stride, -stride);
    }
  } else {
    Unshared<kSize, kDx, kDy, kStore>(dst, src, stride);
  }
}

// The bilinear weights factor: (8 - fy) [(8 - fx) P00 + fx P01] + fy [(8 - fx) P10 + fx P11] is
// the same sum, at most 64 x 255, so each row's horizontal sums serve two output rows.
template <>
template <int kSize, Store kStore>
void Kernels::Chroma(const uint8_t* src, uint8_t* dst, int stride, const int16_t* mv) {
  constexpr int kBytes = 2 * kSize;
  using Sums = Lanes<kBytes>;
  // The fractions in lanes 0 and 1, their complements to 8 likewise, each spread to eight lanes.
  int32_t vector;
  std::memcpy(&vector, mv, sizeof vector);
  const __m128i fractions = _mm_and_si128(_mm_cvtsi32_si128(vector), Splat16(7));
  const __m128i complements = _mm_sub_epi16(Splat16(8), fractions);
  const __m128i left = SpreadLane<0>(complements), right = SpreadLane<0>(fractions);
  const __m128i upper = SpreadLane<1>(complements), lower = SpreadLane<1>(fractions);
  const Sums round = Splat<kBytes>(Splat16(32));
  const auto horizontal = [&](const uint8_t* p) {
    return Widen<kBytes>(p) * left + Widen<kBytes>(p + 2) * right;
  };
  // Two rows a step, the sums of each source row serving the output rows above and below it.
  Sums upperSums = horizontal(src);
#pragma GCC unroll 1
  for (int y = 0; y < kSize; y += 2) {
    const Sums middle = horizontal(src + stride);
    Emit<6, kStore>(dst, upperSums * upper + middle * lower + round);
    upperSums = horizontal(src + 2 * stride);
    Emit<6, kStore>(dst + stride, middle * upper + upperSums * lower + round);
    src += 2 * stride, dst += 2 * stride;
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
