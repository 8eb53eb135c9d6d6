// SSE2 forms of the loop-filter edges, one register for each sample position across the edge:
// both filters on all sixteen lines in 8-bit lanes, and the normal filter with a tC0 beyond the
// reach of bytes (bit depths above 8) on each half's eight lines in 16-bit lanes. Thresholds are
// clamped to where larger values act alike on 8-bit samples.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/simd.h"
#include "t6/dsp/deblock.h"
#include "t6/dsp/dsp.h"

namespace zorik::t6 {
namespace {

using namespace simd;

// The normal filter of one half's eight lines in 16-bit lanes. p[0] is p0, p[1] p1 and so on; q
// likewise.
template <bool kLuma>
void FilterNormalHalf(__m128i (&p)[4], __m128i (&q)[4], int alpha, int beta, int tc0) {
  const __m128i a = Splat16(alpha), b = Splat16(beta);
  const __m128i p0 = p[0], p1 = p[1], p2 = p[2], q0 = q[0], q1 = q[1], q2 = q[2];
  const __m128i mask = _mm_and_si128(
      _mm_cmplt_epi16(AbsDiff16(p0, q0), a),
      _mm_and_si128(_mm_cmplt_epi16(AbsDiff16(p1, p0), b), _mm_cmplt_epi16(AbsDiff16(q1, q0), b)));
  const __m128i two = Splat16(2), four = Splat16(4);
  const __m128i limit0 = Splat16(tc0);
  __m128i tc;
  __m128i ap = _mm_setzero_si128(), aq = _mm_setzero_si128();
  if constexpr (kLuma) {
    ap = _mm_cmplt_epi16(AbsDiff16(p2, p0), b);
    aq = _mm_cmplt_epi16(AbsDiff16(q2, q0), b);
    tc = _mm_sub_epi16(_mm_sub_epi16(limit0, ap), aq);
  } else {
    tc = _mm_add_epi16(limit0, Splat16(1));
  }
  // clip(lo, hi, x) is min(max(x, lo), hi), also where lo exceeds hi.
  const auto clip = [](__m128i x, __m128i hi) {
    return _mm_min_epi16(_mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), hi)), hi);
  };
  const __m128i raw = _mm_srai_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1)),
                    four),
      3);
  const __m128i delta = clip(raw, tc);
  // Only where the line passed the decision. The caller's saturating pack brings the values back
  // into 0 to 255.
  const auto keep = [&](__m128i updated, __m128i old) { return Select(mask, updated, old); };
  p[0] = keep(_mm_add_epi16(p0, delta), p0);
  q[0] = keep(_mm_sub_epi16(q0, delta), q0);
  if constexpr (kLuma) {
    const __m128i p0q0 = _mm_add_epi16(p0, q0);
    const __m128i correctP =
        _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(p[3], p2), _mm_slli_epi16(p1, 2)),
                                     _mm_add_epi16(p0q0, two)),
                       2);
    const __m128i correctQ =
        _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(q[3], q2), _mm_slli_epi16(q1, 2)),
                                     _mm_add_epi16(p0q0, two)),
                       2);
    p[1] = keep(Select(ap, _mm_add_epi16(p1, clip(correctP, limit0)), p1), p1);
    q[1] = keep(Select(aq, _mm_add_epi16(q1, clip(correctQ, limit0)), q1), q1);
  }
}

// Chroma reads p2 to q2 and changes only p0 and q0; luma reads p3 to q3 and changes p2 to q2.
template <bool kLuma>
inline constexpr int kReadTaps = kLuma ? 4 : 3;
template <bool kLuma>
inline constexpr int kChangedTaps = kLuma ? 3 : 1;

// |a - b| < threshold for each byte, threshold 1 to 256 given as threshold - 1.
ZORIK_ALWAYS_INLINE __m128i Below(__m128i difference, __m128i thresholdMinus1) {
  return _mm_cmpeq_epi8(_mm_subs_epu8(difference, thresholdMinus1), _mm_setzero_si128());
}

// floor((a + b) / 2).
ZORIK_ALWAYS_INLINE __m128i FloorMean(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), Splat8(1)));
}

// (a + b + c + d + 2) >> 2 from two levels of rounding-up averages, less the carries that they
// added too many.
ZORIK_ALWAYS_INLINE __m128i Mean4(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i ab = _mm_avg_epu8(a, b), cd = _mm_avg_epu8(c, d);
  const __m128i carried = _mm_and_si128(
      _mm_and_si128(_mm_or_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d)), _mm_xor_si128(ab, cd)),
      Splat8(1));
  return _mm_sub_epi8(_mm_avg_epu8(ab, cd), carried);
}

// A byte in every lane, from a word that holds it four times.
ZORIK_ALWAYS_INLINE __m128i SpreadBytes(uint32_t bytes) {
  return _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(bytes)), 0);
}

// Two 8-byte words side by side: lanes 0 to 7 for the lines of the first half of the edge, 8 to
// 15 for those of the second.
ZORIK_ALWAYS_INLINE __m128i Halves(int64_t first, int64_t second) {
  return _mm_unpacklo_epi64(_mm_cvtsi64_si128(first), _mm_cvtsi64_si128(second));
}

// The lines that pass the decision of both filters: |p0 - q0| < alpha, |p1 - p0| < beta and
// |q1 - q0| < beta: where no difference exceeds its threshold less 1.
ZORIK_ALWAYS_INLINE __m128i Decided(const __m128i* p, const __m128i* q,
                                    const T6PlaneThresholds& plan) {
  const __m128i beta = SpreadBytes(plan.betaBytes);
  const __m128i excess =
      _mm_or_si128(_mm_subs_epu8(AbsDiff8(p[0], q[0]), SpreadBytes(plan.alphaBytes)),
                   _mm_or_si128(_mm_subs_epu8(AbsDiff8(p[1], p[0]), beta),
                                _mm_subs_epu8(AbsDiff8(q[1], q[0]), beta)));
  return _mm_cmpeq_epi8(excess, _mm_setzero_si128());
}

// The normal filter of all sixteen lines in 8-bit lanes, each half with its strength; a half of
// strength 0 keeps its lines. p[i] is p(i), q[i] q(i), as bytes.
//
// delta = (4 (q0 - p0) + (p1 - q1) + 4) >> 3 is floor((A + k) / 2) with A = q0 - p0 and
// k = floor((p1 - q1) / 4) + 1. Averages give 128 + floor(A / 2) and 64 + k exactly, and
// floor((A + k) / 2) = floor(A / 2) + floor(k / 2) + (A & k & 1) puts the three together; 128 +
// delta then saturates only where the clip to +-tC would cut it anyway.
template <bool kLuma>
ZORIK_ALWAYS_INLINE void FilterNormalBytes(__m128i* p, __m128i* q, const T6PlaneThresholds& plan,
                                           int bs0, int bs1) {
  constexpr uint64_t kEveryByte = 0x0101010101010101;
  const __m128i zero = _mm_setzero_si128(), one = Splat8(1), bias = Splat8(128);
  const __m128i b = SpreadBytes(plan.betaBytes);
  const __m128i tc0 = Halves(static_cast<int64_t>(plan.tc0[bs0] * kEveryByte),
                             static_cast<int64_t>(plan.tc0[bs1] * kEveryByte));
  const __m128i halves = Halves(-int64_t{bs0 != 0}, -int64_t{bs1 != 0});
  const __m128i p0 = p[0], p1 = p[1], q0 = q[0], q1 = q[1];
  const __m128i mask = _mm_and_si128(Decided(p, q, plan), halves);
  __m128i tc, ap, aq;
  if constexpr (kLuma) {
    ap = Below(AbsDiff8(p[2], p0), b);
    aq = Below(AbsDiff8(q[2], q0), b);
    tc = _mm_sub_epi8(_mm_sub_epi8(tc0, ap), aq);
  } else {
    tc = _mm_add_epi8(tc0, one);
  }
  const __m128i ones = _mm_cmpeq_epi8(zero, zero);
  const __m128i halfA = _mm_avg_epu8(q0, _mm_xor_si128(p0, ones));  // 128 + floor(A / 2)
  const __m128i k = _mm_avg_epu8(_mm_avg_epu8(p1, _mm_xor_si128(q1, ones)), one);  // 64 + k
  // ceil((64 + k) / 2) = 32 + floor(k / 2) + (k & 1).
  const __m128i halfK = _mm_avg_epu8(k, zero);
  const __m128i noCarry = _mm_and_si128(_mm_andnot_si128(_mm_xor_si128(p0, q0), k), one);
  const __m128i biased =
      _mm_subs_epu8(_mm_adds_epu8(halfA, halfK), _mm_or_si128(Splat8(32), noCarry));
  const __m128i clipped =
      _mm_min_epu8(_mm_max_epu8(biased, _mm_subs_epu8(bias, tc)), _mm_adds_epu8(bias, tc));
  const __m128i delta = Select(mask, clipped, bias);
  const __m128i up = _mm_subs_epu8(delta, bias), down = _mm_subs_epu8(bias, delta);
  p[0] = _mm_subs_epu8(_mm_adds_epu8(p0, up), down);
  q[0] = _mm_subs_epu8(_mm_adds_epu8(q0, down), up);
  if constexpr (kLuma) {
    // p1 + clip(-tC0, tC0, (p3 + p2 - 4 p1 + p0 + q0 + 2) >> 2) is the mean clipped to p1 +- tC0.
    const auto corrected = [&](__m128i x1, __m128i mean) {
      return _mm_max_epu8(_mm_min_epu8(mean, _mm_adds_epu8(x1, tc0)), _mm_subs_epu8(x1, tc0));
    };
    p[1] = Select(_mm_and_si128(mask, ap), corrected(p1, Mean4(p[3], p[2], p0, q0)), p1);
    q[1] = Select(_mm_and_si128(mask, aq), corrected(q1, Mean4(q[3], q[2], q0, p0)), q1);
  }
}

// The strong filter of one side of all sixteen lines in 8-bit lanes: x[i] is this side's x(i),
// y[i] the other side's. Every value is one mean of four rounded once, its terms halves of pairs
// where the dropped half sample cannot change the result:
//   x0' = (x2 + x1 + 3 x0 + 2 y0 + y1 + 4) >> 3
//       = Mean4(floor((x2 + y1) / 2), floor((x1 + x0 + c) / 2), x0, y0),
//         c = 1 where both x2 + y1 and x1 + x0 are odd;
//   x1' = Mean4(x2, x1, x0, y0);
//   x2' = (2 x3 + 2 x2 + 2 x1 + x0 + y0 + 4) >> 3 = Mean4(x3, x2, x1, floor((x0 + y0) / 2));
//   x0' where the side is rough: (2 x1 + x0 + y1 + 2) >> 2 = avg(x1, floor((x0 + y1) / 2)).
template <bool kLuma>
ZORIK_ALWAYS_INLINE void FilterStrongSide(__m128i* x, const __m128i* y, __m128i decided,
                                          __m128i smooth) {
  const __m128i x0 = x[0], x1 = x[1], x2 = x[2], y0 = y[0], y1 = y[1];
  const __m128i oddInner = _mm_andnot_si128(_mm_xor_si128(x2, y1), _mm_xor_si128(x1, x0));
  const __m128i inner = _mm_sub_epi8(_mm_avg_epu8(x1, x0), _mm_and_si128(oddInner, Splat8(1)));
  const __m128i strong0 = Mean4(FloorMean(x2, y1), inner, x0, y0);
  const __m128i rough0 = _mm_avg_epu8(x1, FloorMean(x0, y1));
  x[0] = Select(smooth, strong0, Select(decided, rough0, x0));
  if constexpr (kLuma) {
    x[1] = Select(smooth, Mean4(x2, x1, x0, y0), x1);
    x[2] = Select(smooth, Mean4(x[3], x2, x1, FloorMean(x0, y0)), x2);
  }
}

// The strong filter of all sixteen lines: a side is smooth where the line passes the decision,
// |x2 - x0| < beta and |p0 - q0| < (alpha >> 2) + 2.
template <bool kLuma>
ZORIK_ALWAYS_INLINE void FilterStrongBytes(__m128i* p, __m128i* q, const T6PlaneThresholds& plan) {
  const __m128i beta = SpreadBytes(plan.betaBytes);
  const __m128i decided = Decided(p, q, plan);
  const __m128i close =
      _mm_and_si128(decided, Below(AbsDiff8(p[0], q[0]), SpreadBytes(plan.smallStepBytes)));
  const __m128i smoothP = _mm_and_si128(close, Below(AbsDiff8(p[2], p[0]), beta));
  const __m128i smoothQ = _mm_and_si128(close, Below(AbsDiff8(q[2], q[0]), beta));
  // The near side from the far side's samples as they were, and then the far side.
  __m128i nearSide[kReadTaps<kLuma>];
  for (int i = 0; i < kReadTaps<kLuma>; ++i) nearSide[i] = p[i];
  FilterStrongSide<kLuma>(nearSide, q, decided, smoothP);
  FilterStrongSide<kLuma>(q, p, decided, smoothQ);
  for (int i = 0; i < kChangedTaps<kLuma>; ++i) p[i] = nearSide[i];
}

// Either filter in 8-bit lanes; the strong one ignores the strengths.
template <bool kLuma, bool kStrong>
ZORIK_ALWAYS_INLINE void FilterBytes(__m128i* p, __m128i* q, const T6PlaneThresholds& plan, int bs0,
                                     int bs1) {
  if constexpr (kStrong) {
    FilterStrongBytes<kLuma>(p, q, plan);
  } else {
    FilterNormalBytes<kLuma>(p, q, plan, bs0, bs1);
  }
}

// Filters lines[0 .. 2 * kTaps - 1] (p(kTaps - 1) .. p0, q0 .. q(kTaps - 1), 16 bytes each) with
// the normal filter in 16-bit lanes, for a tC0 beyond the reach of bytes.
template <bool kLuma>
ZORIK_NO_INLINE void FilterLinesWide(__m128i* lines, int alpha, int beta, int indexA, int bs0,
                                     int bs1, int bitDepth) {
  constexpr int kTaps = kLuma ? 4 : 3;
  // p[h][i]: p(i) of the eight lines of half h, in 16-bit lanes; q likewise.
  __m128i p[2][4] = {}, q[2][4] = {};
  for (int i = 0; i < kReadTaps<kLuma>; ++i) {
    const __m128i pBytes = lines[kTaps - 1 - i], qBytes = lines[kTaps + i];
    p[0][i] = WidenLow(pBytes), p[1][i] = WidenHigh(pBytes);
    q[0][i] = WidenLow(qBytes), q[1][i] = WidenHigh(qBytes);
  }
  for (int half = 0; half < 2; ++half) {
    const int strength = half == 0 ? bs0 : bs1;
    if (strength == 0) continue;
    FilterNormalHalf<kLuma>(p[half], q[half], alpha, beta,
                            T6ClampedTc0(indexA, strength, bitDepth));
  }
  for (int i = 0; i < 2; ++i) {
    lines[kTaps - 1 - i] = _mm_packus_epi16(p[0][i], p[1][i]);
    lines[kTaps + i] = _mm_packus_epi16(q[0][i], q[1][i]);
  }
}

// An edge in 8-bit lanes: (edge, stride, plan, first strength, second).
using BytesEdgeFn = void (*)(uint8_t* edge, int stride, const T6PlaneThresholds& plan, int bs0,
                             int bs1);

// What every edge kernel does first: an edge of strengths 0, or with a threshold of 0, is left
// as it is; the strong filter, and the normal one within the reach of bytes, take the 8-bit
// lanes. Otherwise alpha and beta come back clamped to where larger values act alike.
template <BytesEdgeFn kNormal, BytesEdgeFn kStrong>
ZORIK_ALWAYS_INLINE bool FilteredInBytes(uint8_t* edge, int stride, int& alpha, int& beta,
                                         int indexA, int bs0, int bs1, int bitDepth) {
  if (bs0 == 0 && bs1 == 0) return true;
  const T6PlaneThresholds plan = T6PlanThresholds({alpha, beta, indexA}, bitDepth);
  if (plan.none) return true;
  if (bs0 == 3) {
    kStrong(edge, stride, plan, bs0, bs1);
    return true;
  }
  if (plan.bytes) {
    kNormal(edge, stride, plan, bs0, bs1);
    return true;
  }
  alpha = std::min(alpha, 1016), beta = std::min(beta, 256);
  return false;
}

// Across a horizontal edge, on whole rows.
template <bool kLuma, bool kStrong>
[[gnu::hot]] ZORIK_NO_INLINE void FilterHorizontalBytes(uint8_t* edge, int stride,
                                                        const T6PlaneThresholds& plan, int bs0,
                                                        int bs1) {
  __m128i p[kReadTaps<kLuma>], q[kReadTaps<kLuma>];
  for (int i = 0; i < kReadTaps<kLuma>; ++i) {
    p[i] = Load<16>(edge - (i + 1) * stride), q[i] = Load<16>(edge + i * stride);
  }
  FilterBytes<kLuma, kStrong>(p, q, plan, bs0, bs1);
  for (int i = 0; i < (kStrong ? kChangedTaps<kLuma> : kLuma ? 2 : 1); ++i) {
    Put<16>(edge - (i + 1) * stride, p[i]), Put<16>(edge + i * stride, q[i]);
  }
}

template <bool kLuma>
void FilterHorizontal(uint8_t* edge, int stride, int alpha, int beta, int indexA, int bs0, int bs1,
                      int bitDepth) {
  constexpr int kTaps = kLuma ? 4 : 3;
  if (FilteredInBytes<FilterHorizontalBytes<kLuma, false>, FilterHorizontalBytes<kLuma, true>>(
          edge, stride, alpha, beta, indexA, bs0, bs1, bitDepth)) {
    return;
  }
  __m128i lines[8];
  for (int i = kTaps - kReadTaps<kLuma>; i < kTaps + kReadTaps<kLuma>; ++i)
    lines[i] = Load<16>(edge + (i - kTaps) * stride);
  FilterLinesWide<kLuma>(lines, alpha, beta, indexA, bs0, bs1, bitDepth);
  for (int i = kTaps - kChangedTaps<kLuma>; i < kTaps + kChangedTaps<kLuma>; ++i)
    Put<16>(edge + (i - kTaps) * stride, lines[i]);
}

// Sixteen rows of eight bytes to eight registers of sixteen, and back.
ZORIK_ALWAYS_INLINE void Transpose16x8(const uint8_t* src, int stride, __m128i (&columns)[8]) {
  // Four rows from each base address, which the addressing modes reach.
  const ptrdiff_t s = stride;
  __m128i a[8];
  for (int g = 0; g < 4; ++g, src += 4 * s) {
    a[2 * g] = _mm_unpacklo_epi8(Load<8>(src), Load<8>(src + s));
    a[2 * g + 1] = _mm_unpacklo_epi8(Load<8>(src + 2 * s), Load<8>(src + 3 * s));
  }
  __m128i b[8];
  for (int i = 0; i < 4; ++i) {
    b[2 * i] = _mm_unpacklo_epi16(a[2 * i], a[2 * i + 1]);
    b[2 * i + 1] = _mm_unpackhi_epi16(a[2 * i], a[2 * i + 1]);
  }
  // b[0], b[1]: rows 0-3, columns 0-3 and 4-7; b[2], b[3]: rows 4-7; and so on.
  for (int g = 0; g < 2; ++g) {
    const __m128i low0 = _mm_unpacklo_epi32(b[4 * g], b[4 * g + 2]);
    const __m128i high0 = _mm_unpackhi_epi32(b[4 * g], b[4 * g + 2]);
    const __m128i low1 = _mm_unpacklo_epi32(b[4 * g + 1], b[4 * g + 3]);
    const __m128i high1 = _mm_unpackhi_epi32(b[4 * g + 1], b[4 * g + 3]);
    // Columns 0-1, 2-3, 4-5, 6-7 of rows 8g to 8g + 7.
    a[4 * g] = low0, a[4 * g + 1] = high0, a[4 * g + 2] = low1, a[4 * g + 3] = high1;
  }
  for (int c = 0; c < 4; ++c) {
    columns[2 * c] = _mm_unpacklo_epi64(a[c], a[4 + c]);
    columns[2 * c + 1] = _mm_unpackhi_epi64(a[c], a[4 + c]);
  }
}

ZORIK_ALWAYS_INLINE void Transpose8x16(const __m128i (&columns)[8], uint8_t* dst, int stride) {
  __m128i e[8];
  for (int i = 0; i < 4; ++i) {
    e[2 * i] = _mm_unpacklo_epi8(columns[2 * i], columns[2 * i + 1]);      // rows 0-7
    e[2 * i + 1] = _mm_unpackhi_epi8(columns[2 * i], columns[2 * i + 1]);  // rows 8-15
  }
  for (int h = 0; h < 2; ++h) {
    // Columns 0-3 and 4-7 of rows 8h to 8h + 3 and 8h + 4 to 8h + 7.
    const __m128i f0 = _mm_unpacklo_epi16(e[h], e[2 + h]), f1 = _mm_unpackhi_epi16(e[h], e[2 + h]);
    const __m128i f2 = _mm_unpacklo_epi16(e[4 + h], e[6 + h]),
                  f3 = _mm_unpackhi_epi16(e[4 + h], e[6 + h]);
    const __m128i g[4] = {_mm_unpacklo_epi32(f0, f2), _mm_unpackhi_epi32(f0, f2),
                          _mm_unpacklo_epi32(f1, f3), _mm_unpackhi_epi32(f1, f3)};
    for (int i = 0; i < 4; ++i) {
      uint8_t* row = dst + (8 * h + 2 * i) * stride;
      Put<8>(row, g[i]);
      Put<8>(row + stride, HighHalf(g[i]));
    }
  }
}

// Four rows of four bytes, the low lanes of `rows` first, from `dst` on.
ZORIK_ALWAYS_INLINE void PutFourRows(uint8_t* dst, int stride, __m128i rows) {
  const ptrdiff_t s = stride;
  Put<4>(dst, rows);
  Put<4>(dst + s, _mm_srli_si128(rows, 4));
  Put<4>(dst + 2 * s, _mm_srli_si128(rows, 8));
  Put<4>(dst + 3 * s, _mm_srli_si128(rows, 12));
}

// The normal filter changes only p1 to q1: four bytes a row from two before the edge.
template <bool kStrong>
[[gnu::hot]] ZORIK_NO_INLINE void LumaVerticalBytes(uint8_t* edge, int stride,
                                                    const T6PlaneThresholds& plan, int bs0,
                                                    int bs1) {
  __m128i lines[8];
  Transpose16x8(edge - 4, stride, lines);
  __m128i p[4] = {lines[3], lines[2], lines[1], lines[0]};
  __m128i q[4] = {lines[4], lines[5], lines[6], lines[7]};
  FilterBytes<true, kStrong>(p, q, plan, bs0, bs1);
  if constexpr (kStrong) {
    lines[3] = p[0], lines[2] = p[1], lines[1] = p[2];
    lines[4] = q[0], lines[5] = q[1], lines[6] = q[2];
    Transpose8x16(lines, edge - 4, stride);
  } else {
    const __m128i upper = _mm_unpacklo_epi8(p[1], p[0]), lower = _mm_unpackhi_epi8(p[1], p[0]);
    const __m128i upperQ = _mm_unpacklo_epi8(q[0], q[1]), lowerQ = _mm_unpackhi_epi8(q[0], q[1]);
    uint8_t* row = edge - 2;
    PutFourRows(row, stride, _mm_unpacklo_epi16(upper, upperQ));
    PutFourRows(row + 4 * stride, stride, _mm_unpackhi_epi16(upper, upperQ));
    PutFourRows(row + 8 * stride, stride, _mm_unpacklo_epi16(lower, lowerQ));
    PutFourRows(row + 12 * stride, stride, _mm_unpackhi_epi16(lower, lowerQ));
  }
}

void LumaVertical(uint8_t* edge, int stride, int alpha, int beta, int indexA, int bs0, int bs1,
                  int bitDepth) {
  if (FilteredInBytes<LumaVerticalBytes<false>, LumaVerticalBytes<true>>(
          edge, stride, alpha, beta, indexA, bs0, bs1, bitDepth)) {
    return;
  }
  __m128i lines[8];
  Transpose16x8(edge - 4, stride, lines);
  FilterLinesWide<true>(lines, alpha, beta, indexA, bs0, bs1, bitDepth);
  Transpose8x16(lines, edge - 4, stride);
}

// Chroma across a vertical edge: lane 2r + c is component c of row r. Each row's eight Cb/Cr
// pairs from four before the edge are one 16-bit lane of a word transpose.
ZORIK_ALWAYS_INLINE void LoadChromaColumns(const uint8_t* edge, int stride, __m128i (&pairs)[8]) {
  for (int r = 0; r < 8; ++r) pairs[r] = Load<16>(edge + r * stride - 8);
  Transpose8x8Words(pairs);
}

// Only p0 and q0 change: the pairs just before and after the edge, four bytes a row.
ZORIK_ALWAYS_INLINE void StoreChromaColumns(uint8_t* edge, int stride, __m128i p0, __m128i q0) {
  PutFourRows(edge - 2, stride, _mm_unpacklo_epi16(p0, q0));
  PutFourRows(edge + 4 * stride - 2, stride, _mm_unpackhi_epi16(p0, q0));
}

template <bool kStrong>
[[gnu::hot]] ZORIK_NO_INLINE void ChromaVerticalBytes(uint8_t* edge, int stride,
                                                      const T6PlaneThresholds& plan, int bs0,
                                                      int bs1) {
  __m128i pairs[8];
  LoadChromaColumns(edge, stride, pairs);
  __m128i p[3] = {pairs[3], pairs[2], pairs[1]}, q[3] = {pairs[4], pairs[5], pairs[6]};
  FilterBytes<false, kStrong>(p, q, plan, bs0, bs1);
  StoreChromaColumns(edge, stride, p[0], q[0]);
}

void ChromaVertical(uint8_t* edge, int stride, int alpha, int beta, int indexA, int bs0, int bs1,
                    int bitDepth) {
  if (FilteredInBytes<ChromaVerticalBytes<false>, ChromaVerticalBytes<true>>(
          edge, stride, alpha, beta, indexA, bs0, bs1, bitDepth)) {
    return;
  }
  __m128i pairs[8];
  LoadChromaColumns(edge, stride, pairs);
  FilterLinesWide<false>(pairs + 1, alpha, beta, indexA, bs0, bs1, bitDepth);
  StoreChromaColumns(edge, stride, pairs[3], pairs[4]);
}

// Three words without padding, compared at once.
static_assert(sizeof(T6EdgeThresholds) == 12);
ZORIK_ALWAYS_INLINE bool operator==(const T6EdgeThresholds& a, const T6EdgeThresholds& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Each edge through its edge kernel: macroblocks whose edges of one plane differ in their
// thresholds, or whose tC0 does not fit in bytes.
ZORIK_NO_INLINE void DeblockMbByEdges(const T6MbDeblock& mb) {
  FilterMbEdges<LumaVertical, FilterHorizontal<true>, ChromaVertical, FilterHorizontal<false>>(mb);
}

// One edge of a plane whose plan holds its thresholds.
template <BytesEdgeFn kNormal, BytesEdgeFn kStrong>
ZORIK_ALWAYS_INLINE void PlannedEdge(uint8_t* edge, int stride, T6EdgeStrengths bs,
                                     const T6PlaneThresholds& plan) {
  if (bs.first == 3) {
    kStrong(edge, stride, plan, bs.first, bs.second);
  } else {
    kNormal(edge, stride, plan, bs.first, bs.second);
  }
}

// A plane's edges take its plan when they share its thresholds.
ZORIK_ALWAYS_INLINE bool Fits(const T6PlaneThresholds& plan, bool used, const T6EdgeThresholds& t) {
  return !used || t == plan.thresholds;
}

// Most macroblocks filter some edge: the macroblock kernel and the edge kernels in 8-bit lanes lie
// with the decoder's other hot code, where they stay in the instruction cache.
[[gnu::hot]] void DeblockMb(const T6MbDeblock& mb) {
  const bool innerVertical = mb.innerVertical.Any(), innerHorizontal = mb.innerHorizontal.Any();
  const bool inner = mb.blocks4x4 || innerVertical || innerHorizontal;
  const bool left = mb.left.Any(), top = mb.top.Any();
  const bool edges = left || top;
  // Without plans for the slice, each plane's plan from its first edge; most macroblocks use one
  // set of thresholds a plane.
  T6PlaneThresholds ownLuma, ownChroma;
  const T6PlaneThresholds* luma = mb.lumaPlan;
  const T6PlaneThresholds* chroma = mb.chromaPlan;
  if (luma == nullptr) {
    ownLuma = T6PlanThresholds(left    ? mb.lumaLeft
                               : inner ? mb.lumaInner
                                       : mb.lumaTop,
                               mb.bitDepthLuma);
    if (edges) {
      ownChroma = T6PlanThresholds(left ? mb.chromaLeft : mb.chromaTop, mb.bitDepthChroma);
    }
    luma = &ownLuma, chroma = &ownChroma;
    const bool shared =
        Fits(ownLuma, left, mb.lumaLeft) && Fits(ownLuma, inner, mb.lumaInner) &&
        Fits(ownLuma, top, mb.lumaTop) &&
        (!edges || (Fits(ownChroma, left, mb.chromaLeft) && Fits(ownChroma, top, mb.chromaTop)));
    if (!shared) return DeblockMbByEdges(mb);
  }
  // Where tC0 does not fit in bytes.
  if (!luma->bytes || (edges && !chroma->bytes)) return DeblockMbByEdges(mb);
  const int s = mb.stride;
  constexpr auto kLumaVertical = PlannedEdge<LumaVerticalBytes<false>, LumaVerticalBytes<true>>;
  constexpr auto kLumaHorizontal =
      PlannedEdge<FilterHorizontalBytes<true, false>, FilterHorizontalBytes<true, true>>;
  // A threshold of 0 filters nothing in its plane. The edges run in the order of FilterMbEdges.
  if (!luma->none) {
    const T6EdgeStrengths innerBlocks{2, 2};
    if (left) kLumaVertical(mb.luma, s, mb.left, *luma);
    if (mb.blocks4x4) kLumaVertical(mb.luma + 4, s, innerBlocks, *luma);
    if (innerVertical) kLumaVertical(mb.luma + 8, s, mb.innerVertical, *luma);
    if (mb.blocks4x4) {
      kLumaVertical(mb.luma + 12, s, innerBlocks, *luma);
      if (top) kLumaHorizontal(mb.luma, s, mb.top, *luma);
      kLumaHorizontal(mb.luma + 4 * s, s, innerBlocks, *luma);
      if (innerHorizontal) kLumaHorizontal(mb.luma + 8 * s, s, mb.innerHorizontal, *luma);
      kLumaHorizontal(mb.luma + 12 * s, s, innerBlocks, *luma);
    } else {
      if (innerHorizontal) kLumaHorizontal(mb.luma + 8 * s, s, mb.innerHorizontal, *luma);
      if (top) kLumaHorizontal(mb.luma, s, mb.top, *luma);
    }
  }
  if (edges && !chroma->none) {
    if (left) {
      PlannedEdge<ChromaVerticalBytes<false>, ChromaVerticalBytes<true>>(mb.chroma, s, mb.left,
                                                                         *chroma);
    }
    if (top) {
      PlannedEdge<FilterHorizontalBytes<false, false>, FilterHorizontalBytes<false, true>>(
          mb.chroma, s, mb.top, *chroma);
    }
  }
}

constexpr T6DeblockFn T6Dsp_DeblockLumaVertEdge_Sse2 = LumaVertical;
constexpr T6DeblockFn T6Dsp_DeblockLumaHorEdge_Sse2 = FilterHorizontal<true>;
constexpr T6DeblockFn T6Dsp_DeblockChromaVertEdge_Sse2 = ChromaVertical;
constexpr T6DeblockFn T6Dsp_DeblockChromaHorEdge_Sse2 = FilterHorizontal<false>;
constexpr T6DeblockMbFn T6Dsp_DeblockMb_Sse2 = DeblockMb;

}  // namespace

void FillDeblockSse2(T6DspTable& table) {
  table.deblockLumaVert = T6Dsp_DeblockLumaVertEdge_Sse2;
  table.deblockLumaHor = T6Dsp_DeblockLumaHorEdge_Sse2;
  table.deblockChromaVert = T6Dsp_DeblockChromaVertEdge_Sse2;
  table.deblockChromaHor = T6Dsp_DeblockChromaHorEdge_Sse2;
  table.deblockMb = T6Dsp_DeblockMb_Sse2;
}

}  // namespace zorik::t6
