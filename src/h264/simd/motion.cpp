// SIMD forms of luma and chroma motion compensation, H.264 8.4.2.2, with the portable forms'
// samples. Each block is predicted in strips of kLanes columns that walk down the block with a
// sliding window of six rows, so that no intermediate is stored and only the window that the
// fractional position needs is read. The SSE2 forms take a 16-wide block in one strip of sixteen
// lanes, except at the centre positions, whose 32-bit vertical sums would not fit the registers.
#include <array>
#include <cstddef>
#include <utility>

#include "h264/simd/lanes.h"
#include "h264/simd/simd_dsp.h"

namespace zorik::h264 {

namespace {

using namespace simd_lanes;

// The six rows of a vertical 6-tap filter around the output row, oldest first.
template <int kLanes>
struct Window {
  using Row = Words<kLanes>;
  Row row[6];

  ZORIK_ALWAYS_INLINE void Slide(const Row& next) {
    for (int i = 0; i < 5; ++i) row[i] = row[i + 1];
    row[5] = next;
  }
  ZORIK_ALWAYS_INLINE Row Taps() const {
    return SixTaps(row[0], row[1], row[2], row[3], row[4], row[5]);
  }
};

// The unclipped horizontal 6-tap sums of the kLanes samples from `p`.
template <int kLanes>
ZORIK_ALWAYS_INLINE Words<kLanes> HorizontalTaps(const uint8_t* p) {
  return SixTaps(Row<kLanes>(p - 2), Row<kLanes>(p - 1), Row<kLanes>(p), Row<kLanes>(p + 1),
                 Row<kLanes>(p + 2), Row<kLanes>(p + 3));
}

// The horizontal half samples b of the kLanes samples from `p`, clipped to bytes. Sixteen of them
// come from four loads split into their even and odd bytes in 16-bit lanes: each 6-tap sum is
// then one of alternate samples, for the even and for the odd outputs, and the two halves
// interleave back into place. The loads stay within the taps' reach, p - 2 to p + 18.
template <int kLanes>
ZORIK_ALWAYS_INLINE __m128i HorizontalHalfSamples(const uint8_t* p) {
  if constexpr (kLanes != 16) {
    return HalfSample(HorizontalTaps<kLanes>(p));
  } else {
    const __m128i lowBytes = Splat16(0x00FF);
    const auto even = [&](__m128i v) { return _mm_and_si128(v, lowBytes); };
    const auto odd = [](__m128i v) { return _mm_srli_epi16(v, 8); };
    const __m128i before = Load<16>(p - 2), at = Load<16>(p), after = Load<16>(p + 2);
    const __m128i e0 = even(before), o0 = odd(before), e1 = even(at), o1 = odd(at);
    const __m128i e2 = even(after), o2 = odd(after), e3 = odd(Load<16>(p + 3));
    const __m128i halves = _mm_packus_epi16(HalfSampleWords(SixTaps(e0, o0, e1, o1, e2, o2)),
                                            HalfSampleWords(SixTaps(o0, e1, o1, e2, o2, e3)));
    return _mm_unpacklo_epi8(halves, _mm_srli_si128(halves, 8));
  }
}

// The centre sample j from six rows of horizontal sums. Its sum reaches 20 bits, so the
// vertical filter runs in 32-bit lanes.
template <int kLanes>
ZORIK_ALWAYS_INLINE __m128i Centre(const Window<kLanes>& sums) {
  static_assert(kLanes <= 8);
  const __m128i outer = _mm_add_epi16(sums.row[0], sums.row[5]);
  const __m128i middle = _mm_add_epi16(sums.row[1], sums.row[4]);
  const __m128i inner = _mm_add_epi16(sums.row[2], sums.row[3]);
  const __m128i ones = Splat16(1), factors = SplatPair(20, -5), rounding = SplatPair(1, 512);
  const auto half = [&](__m128i innerMiddle, __m128i outerOnes) {
    const __m128i sum =
        _mm_add_epi32(_mm_madd_epi16(innerMiddle, factors), _mm_madd_epi16(outerOnes, rounding));
    return _mm_srai_epi32(sum, 10);
  };
  const __m128i low = half(_mm_unpacklo_epi16(inner, middle), _mm_unpacklo_epi16(outer, ones));
  if constexpr (kLanes == 4) return Pack(_mm_packs_epi32(low, low));
  const __m128i high = half(_mm_unpackhi_epi16(inner, middle), _mm_unpackhi_epi16(outer, ones));
  return Pack(_mm_packs_epi32(low, high));
}

// One strip of kLanes columns and kHeight rows for the fractional position (kFx, kFy). `src`
// already includes the vector's integer part.
template <int kLanes, int kHeight, int kFx, int kFy, Store kStore>
ZORIK_ALWAYS_INLINE void LumaStrip(const uint8_t* src, uint8_t* dst, std::ptrdiff_t srcStride,
                                   std::ptrdiff_t dstStride) {
  if constexpr (kFx == 0 && kFy == 0) {
    for (int y = 0; y < kHeight; ++y, src += srcStride, dst += dstStride)
      StoreSamples<kLanes, kStore>(dst, Load<kLanes>(src));
  } else if constexpr (kFy == 0) {
    for (int y = 0; y < kHeight; ++y, src += srcStride, dst += dstStride) {
      __m128i b = HorizontalHalfSamples<kLanes>(src);
      if constexpr (kFx != 2) b = _mm_avg_epu8(b, Load<kLanes>(src + (kFx == 3)));
      StoreSamples<kLanes, kStore>(dst, b);
    }
  } else if constexpr (kFx == 0 || (kFx != 2 && kFy != 2)) {
    // Vertical half samples h, in the column of the nearer full sample for the diagonal
    // quarter positions, which average them with the nearer horizontal half sample b.
    const uint8_t* column = src + (kFx == 3);
    Window<kLanes> rows;
    for (int i = 0; i < 5; ++i) rows.row[i + 1] = Row<kLanes>(column + (i - 2) * srcStride);
    for (int y = 0; y < kHeight; ++y, src += srcStride, column += srcStride, dst += dstStride) {
      rows.Slide(Row<kLanes>(column + 3 * srcStride));
      __m128i h = HalfSample(rows.Taps());
      if constexpr (kFx == 0) {
        if constexpr (kFy != 2) h = _mm_avg_epu8(h, Load<kLanes>(src + (kFy == 3) * srcStride));
      } else {
        h = _mm_avg_epu8(h, HorizontalHalfSamples<kLanes>(src + (kFy == 3) * srcStride));
      }
      StoreSamples<kLanes, kStore>(dst, h);
    }
  } else {
    // The centre j, alone or averaged with the nearer half sample: b above or below it when
    // kFx is 2, h left or right of it when kFy is 2.
    const uint8_t* column = src + (kFx == 3);
    Window<kLanes> sums, rows;
    for (int i = 0; i < 5; ++i) {
      sums.row[i + 1] = HorizontalTaps<kLanes>(src + (i - 2) * srcStride);
      if constexpr (kFx != 2) rows.row[i + 1] = Row<kLanes>(column + (i - 2) * srcStride);
    }
    for (int y = 0; y < kHeight; ++y, src += srcStride, column += srcStride, dst += dstStride) {
      sums.Slide(HorizontalTaps<kLanes>(src + 3 * srcStride));
      __m128i j = Centre<kLanes>(sums);
      if constexpr (kFx == 2 && kFy != 2) {
        j = _mm_avg_epu8(j, HalfSample(sums.row[kFy == 3 ? 3 : 2]));
      } else if constexpr (kFx != 2) {
        rows.Slide(Row<kLanes>(column + 3 * srcStride));
        j = _mm_avg_epu8(j, HalfSample(rows.Taps()));
      }
      StoreSamples<kLanes, kStore>(dst, j);
    }
  }
}

template <int kLanes, int kWidth, int kHeight, int kFraction, Store kStore>
void LumaPosition(const uint8_t* src, uint8_t* dst, std::ptrdiff_t srcStride,
                  std::ptrdiff_t dstStride) {
  constexpr int kFx = kFraction & 3, kFy = kFraction >> 2;
  constexpr bool kCentre = kFx != 0 && kFy != 0 && (kFx == 2 || kFy == 2);
  // The eight-lane forms take a whole row in one strip where the registers allow.
  constexpr int kStrip =
      kLanes == 8 && !kCentre ? kWidth : kLanes;  // NOLINT(bugprone-branch-clone): per shape
  for (int x = 0; x < kWidth; x += kStrip) {
    LumaStrip<kStrip, kHeight, kFx, kFy, kStore>(src + x, dst + x, srcStride, dstStride);
  }
}

using LumaPositionKernel = void (*)(const uint8_t*, uint8_t*, std::ptrdiff_t, std::ptrdiff_t);

template <int kLanes, int kWidth, int kHeight, Store kStore, size_t... kFractions>
constexpr std::array<LumaPositionKernel, 16> LumaPositions(std::index_sequence<kFractions...>) {
  return {LumaPosition<kLanes, kWidth, kHeight, kFractions, kStore>...};
}

template <int kLanes, int kWidth, int kHeight, Store kStore>
void PredictLuma(const uint8_t* src, uint8_t* dst, int srcStride, int dstStride,
                 const int16_t* mv) {
  static constexpr auto kPositions =
      LumaPositions<kLanes, kWidth, kHeight, kStore>(std::make_index_sequence<16>());
  src += (mv[0] >> 2) + static_cast<std::ptrdiff_t>(mv[1] >> 2) * srcStride;
  kPositions[(mv[0] & 3) + 4 * (mv[1] & 3)](src, dst, srcStride, dstStride);
}

// H.264 8.4.2.2.2 as two linear steps, exact in 16-bit lanes: a row's horizontal interpolation
// times 8, 8 * left + xFrac * (right - left), at most 2040; then the vertical one between two such
// rows, (8 * above + yFrac * (below - above) + 32) >> 6, whose sum stays within 0..16352.
struct ChromaFractions {
  __m128i x, y;

  ZORIK_ALWAYS_INLINE __m128i Horizontal(__m128i left, __m128i right) const {
    return _mm_add_epi16(_mm_slli_epi16(left, 3), _mm_mullo_epi16(x, _mm_sub_epi16(right, left)));
  }
  ZORIK_ALWAYS_INLINE __m128i Vertical(__m128i above, __m128i below) const {
    const __m128i sum =
        _mm_add_epi16(_mm_slli_epi16(above, 3), _mm_mullo_epi16(y, _mm_sub_epi16(below, above)));
    return _mm_srli_epi16(_mm_add_epi16(sum, Splat16(32)), 6);
  }
};

// With one fraction 0 the two steps reduce to one: (64 a + 8 f (b - a) + 32) >> 6 is
// (8 a + f (b - a) + 4) >> 3, between each sample a and the next one b across the other fraction.
ZORIK_ALWAYS_INLINE __m128i Linear(__m128i a, __m128i b, __m128i f) {
  const __m128i sum = _mm_add_epi16(_mm_slli_epi16(a, 3), _mm_mullo_epi16(f, _mm_sub_epi16(b, a)));
  return _mm_srli_epi16(_mm_add_epi16(sum, Splat16(4)), 3);
}

// kHeight rows of kBytes from `src`, each interpolated towards the bytes `step` further on: the
// next pair (step 2) or the next row (step srcStride).
template <int kBytes, int kChunk, int kHeight, Store kStore>
ZORIK_ALWAYS_INLINE void PredictChromaLinear(const uint8_t* src, uint8_t* dst, int srcStride,
                                             int dstStride, std::ptrdiff_t step, int fraction) {
  const __m128i f = Splat16(fraction);
  for (int y = 0; y < kHeight; ++y, src += srcStride, dst += dstStride) {
    for (int x = 0; x < kBytes; x += kChunk) {
      const uint8_t* p = src + x;
      if constexpr (kChunk == 16) {
        const __m128i a = Load<16>(p), b = Load<16>(p + step);
        StoreSamples<16, kStore>(dst + x, _mm_packus_epi16(Linear(WidenLow(a), WidenLow(b), f),
                                                           Linear(WidenHigh(a), WidenHigh(b), f)));
      } else {
        StoreSamples<kChunk, kStore>(dst + x,
                                     Pack(Linear(Row<kChunk>(p), Row<kChunk>(p + step), f)));
      }
    }
  }
}

// Rows of 2 * kWidth interleaved Cb/Cr bytes, kChunk bytes at a time, widened into one or two
// vectors. Reads 2 * kWidth + 2 bytes of kHeight + 1 rows; a vector with a fraction 0 reads less.
template <int kLanes, int kWidth, int kHeight, Store kStore>
void PredictChroma(const uint8_t* src, uint8_t* dst, int srcStride, int dstStride,
                   const int16_t* mv) {
  constexpr int kBytes = 2 * kWidth;
  constexpr int kChunk = kBytes < 2 * kLanes ? kBytes : kLanes == 8 ? 16 : kLanes;
  constexpr bool kTwoHalves = kChunk == 16;
  const int fx = mv[0] & 7, fy = mv[1] & 7;
  src += 2 * (mv[0] >> 3) + static_cast<std::ptrdiff_t>(mv[1] >> 3) * srcStride;
  if (fx == 0 && fy == 0) {
    for (int y = 0; y < kHeight; ++y, src += srcStride, dst += dstStride) {
      for (int x = 0; x < kBytes; x += kChunk)
        StoreSamples<kChunk, kStore>(dst + x, Load<kChunk>(src + x));
    }
    return;
  }
  if (fy == 0) {
    return PredictChromaLinear<kBytes, kChunk, kHeight, kStore>(src, dst, srcStride, dstStride, 2,
                                                                fx);
  }
  if (fx == 0) {
    return PredictChromaLinear<kBytes, kChunk, kHeight, kStore>(src, dst, srcStride, dstStride,
                                                                srcStride, fy);
  }
  const ChromaFractions fractions{Splat16(fx), Splat16(fy)};
  for (int x = 0; x < kBytes; x += kChunk) {
    const uint8_t* s = src + x;
    uint8_t* out = dst + x;
    if constexpr (kTwoHalves) {
      const auto row = [&](const uint8_t* p, __m128i& low, __m128i& high) {
        const __m128i left = Load<16>(p), right = Load<16>(p + 2);
        low = fractions.Horizontal(WidenLow(left), WidenLow(right));
        high = fractions.Horizontal(WidenHigh(left), WidenHigh(right));
      };
      __m128i aboveLow, aboveHigh;
      row(s, aboveLow, aboveHigh);
      for (int y = 0; y < kHeight; ++y, out += dstStride) {
        s += srcStride;
        __m128i low, high;
        row(s, low, high);
        StoreSamples<16, kStore>(out, _mm_packus_epi16(fractions.Vertical(aboveLow, low),
                                                       fractions.Vertical(aboveHigh, high)));
        aboveLow = low;
        aboveHigh = high;
      }
    } else {
      __m128i above = fractions.Horizontal(Row<kChunk>(s), Row<kChunk>(s + 2));
      for (int y = 0; y < kHeight; ++y, out += dstStride) {
        s += srcStride;
        const __m128i below = fractions.Horizontal(Row<kChunk>(s), Row<kChunk>(s + 2));
        StoreSamples<kChunk, kStore>(out, Pack(fractions.Vertical(above, below)));
        above = below;
      }
    }
  }
}

}  // namespace

// The MMX forms are the four-lane instances, the SSE2 forms the eight-lane ones. Only the luma
// 4x4 block has no SSE2 form, and the 2x2 chroma block no form but the portable one.
inline constexpr MotionKernel H264Dsp_PutLuma16x16_Mmx = PredictLuma<4, 16, 16, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgLuma16x16_Mmx = PredictLuma<4, 16, 16, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutLuma16x8_Mmx = PredictLuma<4, 16, 8, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgLuma16x8_Mmx = PredictLuma<4, 16, 8, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutLuma8x16_Mmx = PredictLuma<4, 8, 16, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgLuma8x16_Mmx = PredictLuma<4, 8, 16, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutLuma8x8_Mmx = PredictLuma<4, 8, 8, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgLuma8x8_Mmx = PredictLuma<4, 8, 8, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutLuma4x4_Mmx = PredictLuma<4, 4, 4, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgLuma4x4_Mmx = PredictLuma<4, 4, 4, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutChroma8x8_Mmx = PredictChroma<4, 8, 8, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgChroma8x8_Mmx = PredictChroma<4, 8, 8, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutChroma8x4_Mmx = PredictChroma<4, 8, 4, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgChroma8x4_Mmx = PredictChroma<4, 8, 4, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutChroma4x8_Mmx = PredictChroma<4, 4, 8, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgChroma4x8_Mmx = PredictChroma<4, 4, 8, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutChroma4x4_Mmx = PredictChroma<4, 4, 4, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgChroma4x4_Mmx = PredictChroma<4, 4, 4, Store::kAverage>;

inline constexpr MotionKernel H264Dsp_PutLuma16x16_Sse2 = PredictLuma<8, 16, 16, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgLuma16x16_Sse2 = PredictLuma<8, 16, 16, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutLuma16x8_Sse2 = PredictLuma<8, 16, 8, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgLuma16x8_Sse2 = PredictLuma<8, 16, 8, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutLuma8x16_Sse2 = PredictLuma<8, 8, 16, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgLuma8x16_Sse2 = PredictLuma<8, 8, 16, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutLuma8x8_Sse2 = PredictLuma<8, 8, 8, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgLuma8x8_Sse2 = PredictLuma<8, 8, 8, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutChroma8x8_Sse2 = PredictChroma<8, 8, 8, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgChroma8x8_Sse2 = PredictChroma<8, 8, 8, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutChroma8x4_Sse2 = PredictChroma<8, 8, 4, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgChroma8x4_Sse2 = PredictChroma<8, 8, 4, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutChroma4x8_Sse2 = PredictChroma<8, 4, 8, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgChroma4x8_Sse2 = PredictChroma<8, 4, 8, Store::kAverage>;
inline constexpr MotionKernel H264Dsp_PutChroma4x4_Sse2 = PredictChroma<8, 4, 4, Store::kPut>;
inline constexpr MotionKernel H264Dsp_AvgChroma4x4_Sse2 = PredictChroma<8, 4, 4, Store::kAverage>;

void H264Dsp_FillMotionMmx(H264DspTable& table) {
  SetShapes(table.putLuma,
            {H264Dsp_PutLuma16x16_Mmx, H264Dsp_PutLuma16x8_Mmx, H264Dsp_PutLuma8x16_Mmx,
             H264Dsp_PutLuma8x8_Mmx, H264Dsp_PutLuma4x4_Mmx});
  SetShapes(table.averageLuma,
            {H264Dsp_AvgLuma16x16_Mmx, H264Dsp_AvgLuma16x8_Mmx, H264Dsp_AvgLuma8x16_Mmx,
             H264Dsp_AvgLuma8x8_Mmx, H264Dsp_AvgLuma4x4_Mmx});
  SetShapes(table.putChroma, {H264Dsp_PutChroma8x8_Mmx, H264Dsp_PutChroma8x4_Mmx,
                              H264Dsp_PutChroma4x8_Mmx, H264Dsp_PutChroma4x4_Mmx});
  SetShapes(table.averageChroma, {H264Dsp_AvgChroma8x8_Mmx, H264Dsp_AvgChroma8x4_Mmx,
                                  H264Dsp_AvgChroma4x8_Mmx, H264Dsp_AvgChroma4x4_Mmx});
}

void H264Dsp_FillMotionSse2(H264DspTable& table) {
  SetShapes(table.putLuma, {H264Dsp_PutLuma16x16_Sse2, H264Dsp_PutLuma16x8_Sse2,
                            H264Dsp_PutLuma8x16_Sse2, H264Dsp_PutLuma8x8_Sse2});
  SetShapes(table.averageLuma, {H264Dsp_AvgLuma16x16_Sse2, H264Dsp_AvgLuma16x8_Sse2,
                                H264Dsp_AvgLuma8x16_Sse2, H264Dsp_AvgLuma8x8_Sse2});
  SetShapes(table.putChroma, {H264Dsp_PutChroma8x8_Sse2, H264Dsp_PutChroma8x4_Sse2,
                              H264Dsp_PutChroma4x8_Sse2, H264Dsp_PutChroma4x4_Sse2});
  SetShapes(table.averageChroma, {H264Dsp_AvgChroma8x8_Sse2, H264Dsp_AvgChroma8x4_Sse2,
                                  H264Dsp_AvgChroma4x8_Sse2, H264Dsp_AvgChroma4x4_Sse2});
}

}  // namespace zorik::h264
