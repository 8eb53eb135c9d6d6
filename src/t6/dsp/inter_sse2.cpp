// SSE2 forms of the luma and chroma prediction, with the portable forms' exact results: 16-bit
// lanes where the sums fit, an order of saturating adds that can only saturate where the result
// clips to 255 anyway, and 32-bit lanes for the positions that mix a half-sample filter with a
// quarter-sample one.
#include <algorithm>

#include "common/simd.h"
#include "t6/dsp/dsp.h"
#include "t6/dsp/inter_family.h"

// One body serves several table kernels; a clone for each constant argument would undo that.
#if defined(__GNUC__) && !defined(__clang__)
#define ZORIK_SHARED_BODY [[gnu::noinline, gnu::noclone]]
#else
#define ZORIK_SHARED_BODY [[gnu::noinline]]
#endif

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

ZORIK_ALWAYS_INLINE Wide PairProduct(__m128i a, __m128i b, __m128i factors) {
  return {_mm_madd_epi16(_mm_unpacklo_epi16(a, b), factors),
          _mm_madd_epi16(_mm_unpackhi_epi16(a, b), factors)};
}

ZORIK_ALWAYS_INLINE Wide PairProduct(__m128i a, __m128i b, int ca, int cb) {
  return PairProduct(a, b, SplatPair(ca, cb));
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

// Times a factor vector made once per kernel by Factor().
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

// Arithmetic shift, clip to 0..255, then put or average kWidth bytes.
template <int kShift, Store kStore, int kWidth>
ZORIK_ALWAYS_INLINE void Emit(uint8_t* dst, Lanes<kWidth> a) {
  if constexpr (kWidth == 16) {
    StoreSamples<16, kStore>(
        dst, _mm_packus_epi16(_mm_srai_epi16(a.v[0], kShift), _mm_srai_epi16(a.v[1], kShift)));
  } else {
    Put8<kStore>(dst, _mm_srai_epi16(a.v[0], kShift));
  }
}

// A multiplier in eight lanes, hidden from the compiler as Mul's is.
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
    Put8<kStore>(dst, a.v[0]);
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
  for (Sums& row : sums) {
    row = Widen<kWidth>(centre) * f96 + Widen<kWidth>(centre + step) * f42 -
          (Widen<kWidth>(centre - 2 * step, offset) + ShiftLeft<1>(Widen<kWidth>(centre - step)) +
           Widen<kWidth>(centre + 2 * step) * f7);
    centre += stride;
  }
  const __m128i inner = SplatPair(5, 5), outer = SplatPair(-1, -1);
  const __m128i back = _mm_set1_epi32(8 * kOffset + 512);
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
// -1 between its taps. The pair of large taps is multiplied into 32 bits; the three small ones,
// less the rounding, stay within -5612..24988 in 16 bits.
template <int kWidth, Store kStore>
ZORIK_SHARED_BODY void HalfThenQuarter(uint8_t* dst, const uint8_t* src, int stride, int first,
                                       ptrdiff_t step) {
  using Sums = Lanes<kWidth>;
  const __m128i five = Factor(5), seven = Factor(7);
  Sums sums[kWidth + 4];
  const uint8_t* row = src + first * stride;
  for (Sums& h : sums) {
    h = (Widen<kWidth>(row) + Widen<kWidth>(row + 1)) * five -
        (Widen<kWidth>(row - 1) + Widen<kWidth>(row + 2));
    row += stride;
  }
  const __m128i large = SplatPair(96, 42), round = Splat16(512);
  for (int y = 0; y < kWidth; ++y, dst += stride) {
    const Sums* h = sums + y + 2;
    Sums words;
    for (int i = 0; i < Sums::kVectors; ++i) {
      const Wide sum = PairProduct(h[0].v[i], h[step].v[i], large);
      const __m128i small = _mm_sub_epi16(
          _mm_add_epi16(_mm_add_epi16(h[-2 * step].v[i], _mm_slli_epi16(h[-step].v[i], 1)),
                        _mm_mullo_epi16(h[2 * step].v[i], seven)),
          round);
      const __m128i smallLow = _mm_srai_epi32(_mm_unpacklo_epi16(small, small), 16);
      const __m128i smallHigh = _mm_srai_epi32(_mm_unpackhi_epi16(small, small), 16);
      words.v[i] = _mm_packs_epi32(_mm_srai_epi32(_mm_sub_epi32(sum.low, smallLow), 10),
                                   _mm_srai_epi32(_mm_sub_epi32(sum.high, smallHigh), 10));
    }
    EmitWords<kStore>(dst, words);
  }
}

// The four diagonal positions of a block kWidth samples square share one body: the centre sum
// plus 64 times the integer sample `nearest` bytes from the source position, rounded once.
// Half sums of rows y - 1 to y + 2 rotate through four slots, the oldest taking the next row.
template <int kWidth, Store kStore>
ZORIK_SHARED_BODY void Diagonal(uint8_t* dst, const uint8_t* src, int stride, ptrdiff_t nearest) {
  using Sums = Lanes<kWidth>;
  const __m128i five = Factor(5);
  const Sums round = Splat<kWidth>(Splat16(64));
  const auto halfSums = [&](const uint8_t* p) __attribute__((always_inline)) {
    return (Widen<kWidth>(p) + Widen<kWidth>(p + 1)) * five -
           (Widen<kWidth>(p - 1) + Widen<kWidth>(p + 2));
  };
  Sums h0 = halfSums(src - stride), h1 = halfSums(src), h2 = halfSums(src + stride), h3;
  const uint8_t* next = src + 2 * stride;
  const uint8_t* integer = src + nearest;
  const auto output = [&](Sums & above, Sums & at, Sums & below, Sums & after)
      __attribute__((always_inline)) {
    after = halfSums(next);
    const Sums centre = (at + below) * five - (above + after);
    const Sums value =
        AddSaturated(AddSaturated(centre, ShiftLeft<6>(Widen<kWidth>(integer))), round);
    Emit<7, kStore>(dst, value);
    next += stride, integer += stride, dst += stride;
  };
  for (int y = 0; y < kWidth; y += 4) {
    output(h0, h1, h2, h3);
    output(h1, h2, h3, h0);
    output(h2, h3, h0, h1);
    output(h3, h0, h1, h2);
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
  constexpr int kBytes = 2 * kSize;
  using Sums = Lanes<kBytes>;
  const int fx = mv[0] & 7, fy = mv[1] & 7;
  const __m128i left = Splat16(8 - fx), right = Splat16(fx);
  const __m128i upper = Splat16(8 - fy), lower = Splat16(fy);
  const Sums round = Splat<kBytes>(Splat16(32));
  const auto horizontal = [&](const uint8_t* p) {
    return Widen<kBytes>(p) * left + Widen<kBytes>(p + 2) * right;
  };
  Sums above = horizontal(src);
  for (int y = 0; y < kSize; ++y, src += stride, dst += stride) {
    const Sums below = horizontal(src + stride);
    Emit<6, kStore>(dst, above * upper + below * lower + round);
    above = below;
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
