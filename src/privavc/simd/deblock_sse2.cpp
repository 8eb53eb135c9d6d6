// The SSE2 forms of the macroblock filters, legacy and H.264 arithmetic: eight lines at a time in
// 16-bit lanes, vertical edges through an 8x8 transpose. The H.264 filter for bS < 4, the most
// common edge, works on sixteen lines at once in byte lanes: a luma edge, or both chroma planes'.
#include <cstddef>
#include <cstring>

#include "common/simd.h"
#include "privavc/dsp/kernels.h"

namespace zorik::privavc {
namespace sse2 {
namespace {

using simd::AbsDiff16;

constexpr uint32_t kStrongWord = 0x04040404;

// Samples p3..q3 across an edge; lane i is line i.
struct Lines {
  __m128i p3, p2, p1, p0, q0, q1, q2, q3;
};

ZORIK_ALWAYS_INLINE __m128i Below(__m128i a, __m128i limit) { return _mm_cmplt_epi16(a, limit); }

ZORIK_ALWAYS_INLINE __m128i Activity(const Lines& s, __m128i alpha, __m128i beta) {
  return _mm_and_si128(
      Below(AbsDiff16(s.p0, s.q0), alpha),
      _mm_and_si128(Below(AbsDiff16(s.p1, s.p0), beta), Below(AbsDiff16(s.q1, s.q0), beta)));
}

ZORIK_ALWAYS_INLINE __m128i ClipSamples(__m128i v) {
  return simd::Clip16(_mm_setzero_si128(), simd::Splat16(255), v);
}

// H.264 8.7.2.3 for bS < 4; `tc0` per lane, `enabled` the lanes whose strength is not 0.
ZORIK_ALWAYS_INLINE bool Normal(Lines& s, __m128i alpha, __m128i beta, __m128i tc0, __m128i enabled,
                                bool luma) {
  const __m128i mask = _mm_and_si128(Activity(s, alpha, beta), enabled);
  if (_mm_movemask_epi8(mask) == 0) return false;
  __m128i tc = _mm_add_epi16(tc0, simd::Splat16(1));
  __m128i ap = _mm_setzero_si128(), aq = _mm_setzero_si128();
  if (luma) {
    ap = _mm_and_si128(Below(AbsDiff16(s.p2, s.p0), beta), mask);
    aq = _mm_and_si128(Below(AbsDiff16(s.q2, s.q0), beta), mask);
    tc = _mm_sub_epi16(_mm_sub_epi16(tc0, ap), aq);
  }
  const __m128i difference =
      _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(s.q0, s.p0), 2), _mm_sub_epi16(s.p1, s.q1));
  const __m128i raw = _mm_srai_epi16(_mm_add_epi16(difference, simd::Splat16(4)), 3);
  const __m128i delta =
      _mm_and_si128(simd::Clip16(_mm_sub_epi16(_mm_setzero_si128(), tc), tc, raw), mask);
  if (luma) {
    const __m128i average = _mm_avg_epu16(s.p0, s.q0);
    const __m128i minusTc0 = _mm_sub_epi16(_mm_setzero_si128(), tc0);
    const auto side = [&](__m128i x2, __m128i x1) {
      const __m128i step =
          _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(x2, average), _mm_slli_epi16(x1, 1)), 1);
      return simd::Clip16(minusTc0, tc0, step);
    };
    s.p1 = _mm_add_epi16(s.p1, _mm_and_si128(side(s.p2, s.p1), ap));
    s.q1 = _mm_add_epi16(s.q1, _mm_and_si128(side(s.q2, s.q1), aq));
  }
  s.p0 = ClipSamples(_mm_add_epi16(s.p0, delta));
  s.q0 = ClipSamples(_mm_sub_epi16(s.q0, delta));
  return true;
}

// H.264 8.7.2.4.
ZORIK_ALWAYS_INLINE bool Strong(Lines& s, __m128i alpha, __m128i beta, bool luma) {
  const __m128i mask = Activity(s, alpha, beta);
  if (_mm_movemask_epi8(mask) == 0) return false;
  const __m128i two = simd::Splat16(2), four = simd::Splat16(4);
  const auto weak = [&](__m128i x1, __m128i x0, __m128i y1) {
    return _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(x1, 1), x0), _mm_add_epi16(y1, two)), 2);
  };
  const __m128i p0Weak = weak(s.p1, s.p0, s.q1), q0Weak = weak(s.q1, s.q0, s.p1);
  if (!luma) {
    s.p0 = simd::Select(mask, p0Weak, s.p0);
    s.q0 = simd::Select(mask, q0Weak, s.q0);
    return true;
  }
  const __m128i small = Below(AbsDiff16(s.p0, s.q0), _mm_add_epi16(_mm_srai_epi16(alpha, 2), two));
  const auto filterSide = [&](__m128i& x0, __m128i& x1, __m128i& x2, __m128i x3, __m128i y0,
                              __m128i y1, __m128i x0Weak) {
    const __m128i strong =
        _mm_and_si128(_mm_and_si128(Below(AbsDiff16(x2, x0), beta), small), mask);
    const __m128i x0y0 = _mm_add_epi16(x0, y0);
    const __m128i s0 =
        _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(x2, _mm_slli_epi16(_mm_add_epi16(x1, x0y0), 1)),
                                     _mm_add_epi16(y1, four)),
                       3);
    const __m128i s1 =
        _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(x2, x1), _mm_add_epi16(x0y0, two)), 2);
    const __m128i s2 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(x3, 1), _mm_mullo_epi16(x2, simd::Splat16(3))),
                      _mm_add_epi16(_mm_add_epi16(x1, x0y0), four)),
        3);
    const __m128i newX0 = simd::Select(strong, s0, simd::Select(mask, x0Weak, x0));
    x1 = simd::Select(strong, s1, x1);
    x2 = simd::Select(strong, s2, x2);
    x0 = newX0;
  };
  const __m128i p0 = s.p0, q0 = s.q0, p1 = s.p1, q1 = s.q1, p2 = s.p2, q2 = s.q2;
  Lines original = s;
  filterSide(s.p0, s.p1, s.p2, s.p3, q0, q1, p0Weak);
  // The Q side reads the unfiltered samples.
  __m128i q0n = q0, q1n = q1, q2n = q2;
  filterSide(q0n, q1n, q2n, original.q3, p0, p1, q0Weak);
  s.q0 = q0n;
  s.q1 = q1n;
  s.q2 = q2n;
  (void)p2;
  return true;
}

// The legacy normal filter; `enabled` the lanes to filter. Chroma changes p0 and q0 only, luma
// also p1 and q1 from the filtered p0 and q0. Both sides' activity widens tc, in chroma too.
ZORIK_ALWAYS_INLINE bool LegacyNormal(Lines& s, __m128i alpha, __m128i beta, __m128i tc0,
                                      __m128i enabled, bool luma) {
  const __m128i mask = _mm_and_si128(Activity(s, alpha, beta), enabled);
  if (_mm_movemask_epi8(mask) == 0) return false;
  const __m128i ap = Below(AbsDiff16(s.p2, s.p0), beta), aq = Below(AbsDiff16(s.q2, s.q0), beta);
  const __m128i tc = _mm_sub_epi16(_mm_sub_epi16(tc0, ap), aq);
  const __m128i difference =
      _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(s.q0, s.p0), 2), _mm_sub_epi16(s.p1, s.q1));
  const __m128i raw = _mm_srai_epi16(_mm_add_epi16(difference, simd::Splat16(4)), 3);
  const __m128i delta =
      _mm_and_si128(simd::Clip16(_mm_sub_epi16(_mm_setzero_si128(), tc), tc, raw), mask);
  const __m128i p0 = ClipSamples(_mm_add_epi16(s.p0, delta));
  const __m128i q0 = ClipSamples(_mm_sub_epi16(s.q0, delta));
  if (luma) {
    const __m128i minusTc0 = _mm_sub_epi16(_mm_setzero_si128(), tc0);
    const auto side = [&](__m128i x2, __m128i x1, __m128i x0) {
      const __m128i step =
          _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(x2, x0), _mm_slli_epi16(x1, 1)), 1);
      return simd::Clip16(minusTc0, tc0, step);
    };
    s.p1 = _mm_add_epi16(s.p1, _mm_and_si128(side(s.p2, s.p1, p0), _mm_and_si128(ap, mask)));
    s.q1 = _mm_add_epi16(s.q1, _mm_and_si128(side(s.q2, s.q1, q0), _mm_and_si128(aq, mask)));
  }
  s.p0 = p0;
  s.q0 = q0;
  return true;
}

// The legacy strong filter at threshold index `index`: a smoothing of three or two samples a
// side where the step is small and both sides are flat, else the normal filter at strength 4.
ZORIK_ALWAYS_INLINE bool LegacyStrong(Lines& s, int index, bool luma) {
  const __m128i alpha = simd::Splat16(kLegacyAlpha[index]),
                beta = simd::Splat16(kLegacyBeta[index]);
  const __m128i mask = Activity(s, alpha, beta);
  if (_mm_movemask_epi8(mask) == 0) return false;
  const __m128i ap = Below(AbsDiff16(s.p2, s.p0), beta), aq = Below(AbsDiff16(s.q2, s.q0), beta);
  const __m128i step = AbsDiff16(s.p0, s.q0);
  const __m128i smooth = _mm_and_si128(_mm_and_si128(_mm_and_si128(mask, _mm_and_si128(ap, aq)),
                                                     Below(step, simd::Splat16(index >> 2))),
                                       _mm_cmpgt_epi16(step, simd::Splat16(1)));
  const Lines original = s;
  LegacyNormal(s, alpha, beta, simd::Splat16(LegacyTc0(index)[4]), _mm_andnot_si128(smooth, mask),
               luma);
  if (_mm_movemask_epi8(smooth) == 0) return true;
  const __m128i four = simd::Splat16(4);
  const auto twice = [](__m128i a) { return _mm_slli_epi16(a, 1); };
  const auto eighth = [&](__m128i a, __m128i b) {
    return _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(a, b), four), 3);
  };
  const Lines& o = original;
  // (x1 + 2 x0 + 2 y0 + 2 y1 + y2 + 4) >> 3 and (x3 + 2 x2 + 2 x1 + 2 x0 + y0 + 4) >> 3.
  const auto inner = [&](__m128i x1, __m128i x0, __m128i y0, __m128i y1, __m128i y2) {
    return eighth(_mm_add_epi16(x1, twice(_mm_add_epi16(x0, y0))), _mm_add_epi16(twice(y1), y2));
  };
  s.q0 = simd::Select(smooth, inner(o.p1, o.p0, o.q0, o.q1, o.q2), s.q0);
  s.p0 = simd::Select(smooth, inner(o.q1, o.q0, o.p0, o.p1, o.p2), s.p0);
  s.q1 = simd::Select(smooth, inner(o.p0, o.q0, o.q1, o.q2, o.q3), s.q1);
  s.p1 = simd::Select(smooth, inner(o.q0, o.p0, o.p1, o.p2, o.p3), s.p1);
  if (luma) {
    // (2 x3 + 3 x2 + x1 + x0 + y0 + 4) >> 3.
    const auto outer = [&](__m128i x3, __m128i x2, __m128i x1, __m128i x0, __m128i y0) {
      return eighth(_mm_add_epi16(twice(x3), _mm_mullo_epi16(x2, simd::Splat16(3))),
                    _mm_add_epi16(_mm_add_epi16(x1, x0), y0));
    };
    s.p2 = simd::Select(smooth, outer(o.p3, o.p2, o.p1, o.p0, o.q0), s.p2);
    s.q2 = simd::Select(smooth, outer(o.q3, o.q2, o.q1, o.q0, o.p0), s.q2);
  }
  return true;
}

// Per-lane strength data of eight lines: luma lanes take two strength bytes, four lanes each;
// chroma lanes four bytes, two lanes each.
struct LaneStrengths {
  __m128i tc0;
  __m128i enabled;
};

ZORIK_ALWAYS_INLINE LaneStrengths LumaLanes(const uint8_t* bs, const uint8_t* tc0Row) {
  const __m128i strengths = _mm_set_epi16(bs[1], bs[1], bs[1], bs[1], bs[0], bs[0], bs[0], bs[0]);
  const int a = tc0Row[bs[0]], b = tc0Row[bs[1]];
  return {_mm_set_epi16(b, b, b, b, a, a, a, a), _mm_cmpgt_epi16(strengths, _mm_setzero_si128())};
}

ZORIK_ALWAYS_INLINE LaneStrengths ChromaLanes(const uint8_t* bs, const uint8_t* tc0Row) {
  const __m128i strengths = _mm_set_epi16(bs[3], bs[3], bs[2], bs[2], bs[1], bs[1], bs[0], bs[0]);
  const int a = tc0Row[bs[0]], b = tc0Row[bs[1]], c = tc0Row[bs[2]], d = tc0Row[bs[3]];
  return {_mm_set_epi16(d, d, c, c, b, b, a, a), _mm_cmpgt_epi16(strengths, _mm_setzero_si128())};
}

// Eight lines of a horizontal edge: rows p3..q3 of eight columns.
template <typename Filter>
ZORIK_ALWAYS_INLINE void HorizontalEdge8(uint8_t* q0Row, ptrdiff_t stride, Filter filter) {
  const auto load = [&](int row) { return simd::LoadWidened<8>(q0Row + row * stride); };
  Lines s{load(-4), load(-3), load(-2), load(-1), load(0), load(1), load(2), load(3)};
  if (!filter(s)) return;
  const auto store = [&](int row, __m128i v) {
    simd::Put<8>(q0Row + row * stride, _mm_packus_epi16(v, v));
  };
  store(-3, s.p2);
  store(-2, s.p1);
  store(-1, s.p0);
  store(0, s.q0);
  store(1, s.q1);
  store(2, s.q2);
}

// An 8x8 byte transpose: eight rows in the low halves of `rows` become four vectors holding two
// columns each (column 2k in the low half, 2k + 1 in the high half).
ZORIK_ALWAYS_INLINE void TransposeBytes(const __m128i (&rows)[8], __m128i (&columnPairs)[4]) {
  const __m128i a0 = _mm_unpacklo_epi8(rows[0], rows[1]), a1 = _mm_unpacklo_epi8(rows[2], rows[3]);
  const __m128i a2 = _mm_unpacklo_epi8(rows[4], rows[5]), a3 = _mm_unpacklo_epi8(rows[6], rows[7]);
  const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
  const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
  columnPairs[0] = _mm_unpacklo_epi32(b0, b2);
  columnPairs[1] = _mm_unpackhi_epi32(b0, b2);
  columnPairs[2] = _mm_unpacklo_epi32(b1, b3);
  columnPairs[3] = _mm_unpackhi_epi32(b1, b3);
}

// Eight lines of a vertical edge: rows of p3..q3, transposed into lanes and back.
template <typename Filter>
ZORIK_ALWAYS_INLINE void VerticalEdge8(uint8_t* q0Column, ptrdiff_t stride, Filter filter) {
  __m128i rows[8], pairs[4];
  for (int r = 0; r < 8; ++r) rows[r] = simd::Load<8>(q0Column + r * stride - 4);
  TransposeBytes(rows, pairs);
  Lines s{simd::WidenLow(pairs[0]),  simd::WidenHigh(pairs[0]), simd::WidenLow(pairs[1]),
          simd::WidenHigh(pairs[1]), simd::WidenLow(pairs[2]),  simd::WidenHigh(pairs[2]),
          simd::WidenLow(pairs[3]),  simd::WidenHigh(pairs[3])};
  if (!filter(s)) return;
  const __m128i columns[4] = {_mm_packus_epi16(s.p3, s.p2), _mm_packus_epi16(s.p1, s.p0),
                              _mm_packus_epi16(s.q0, s.q1), _mm_packus_epi16(s.q2, s.q3)};
  __m128i split[8];
  for (int k = 0; k < 4; ++k) {
    split[2 * k] = columns[k];
    split[2 * k + 1] = simd::HighHalf(columns[k]);
  }
  TransposeBytes(split, pairs);
  for (int r = 0; r < 4; ++r) {
    simd::Put<8>(q0Column + 2 * r * stride - 4, pairs[r]);
    simd::Put<8>(q0Column + (2 * r + 1) * stride - 4, simd::HighHalf(pairs[r]));
  }
}

uint32_t Word(const uint8_t* bs) {
  uint32_t word;
  std::memcpy(&word, bs, 4);
  return word;
}

// Sixteen lines in byte lanes for the H.264 filter with bS < 4: those of a luma edge, or the
// eight of a chroma edge in each plane.
struct ByteLines {
  __m128i p2, p1, p0, q0, q1, q2;
};

ZORIK_ALWAYS_INLINE __m128i AbsDiff8(__m128i a, __m128i b) {
  return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

// All ones where a < limit, unsigned.
ZORIK_ALWAYS_INLINE __m128i Below8(__m128i a, __m128i limit) {
  return _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(limit, a), _mm_setzero_si128()),
                       _mm_set1_epi8(-1));
}

// (x2 + average) >> 1, clipped to x1 +- tc0: the same as x1 + Clip3(-tc0, tc0, (x2 + average -
// 2 x1) >> 1), since the bounds saturate only beyond the sample range.
ZORIK_ALWAYS_INLINE __m128i SideByte(__m128i x2, __m128i x1, __m128i average, __m128i tc0) {
  const __m128i rounded = _mm_avg_epu8(x2, average);
  const __m128i half =
      _mm_sub_epi8(rounded, _mm_and_si128(_mm_xor_si128(x2, average), _mm_set1_epi8(1)));
  return _mm_max_epu8(_mm_min_epu8(half, _mm_adds_epu8(x1, tc0)), _mm_subs_epu8(x1, tc0));
}

// H.264 8.7.2.3 for bS < 4. The step (4 (q0 - p0) + (p1 - q1) + 4) >> 3 is
// (q0 - p0 + 1 + ((p1 - q1) >> 2)) >> 1; q0 - p0 and the sum may saturate to a signed byte,
// because beyond it the step exceeds tc, at most 27, either way.
template <bool kLuma>
ZORIK_ALWAYS_INLINE bool NormalBytes(ByteLines& s, __m128i alpha, __m128i beta, __m128i tc0,
                                     __m128i enabled) {
  const __m128i mask = _mm_and_si128(
      _mm_and_si128(Below8(AbsDiff8(s.p0, s.q0), alpha), enabled),
      _mm_and_si128(Below8(AbsDiff8(s.p1, s.p0), beta), Below8(AbsDiff8(s.q1, s.q0), beta)));
  if (_mm_movemask_epi8(mask) == 0) return false;
  __m128i ap = _mm_setzero_si128(), aq = _mm_setzero_si128();
  __m128i tc = _mm_add_epi8(tc0, _mm_set1_epi8(1));
  if constexpr (kLuma) {
    ap = _mm_and_si128(Below8(AbsDiff8(s.p2, s.p0), beta), mask);
    aq = _mm_and_si128(Below8(AbsDiff8(s.q2, s.q0), beta), mask);
    tc = _mm_sub_epi8(_mm_sub_epi8(tc0, ap), aq);
  }
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i q0MinusP0 = _mm_subs_epi8(_mm_xor_si128(s.q0, bias), _mm_xor_si128(s.p0, bias));
  // avg(p1, 255 - q1) = 128 + ((p1 - q1) >> 1); half of it, floored, is 64 + ((p1 - q1) >> 2).
  const __m128i halfDifference = _mm_avg_epu8(s.p1, _mm_xor_si128(s.q1, _mm_set1_epi8(-1)));
  const __m128i quarter = _mm_sub_epi8(
      _mm_and_si128(_mm_srli_epi16(halfDifference, 1), _mm_set1_epi8(0x7f)), _mm_set1_epi8(64));
  // avg(x + 128, 128) = 128 + ((x + 1) >> 1).
  const __m128i step = _mm_avg_epu8(_mm_xor_si128(_mm_adds_epi8(q0MinusP0, quarter), bias), bias);
  const __m128i clipped =
      _mm_max_epu8(_mm_min_epu8(step, _mm_add_epi8(bias, tc)), _mm_sub_epi8(bias, tc));
  const __m128i up = _mm_and_si128(_mm_subs_epu8(clipped, bias), mask);
  const __m128i down = _mm_and_si128(_mm_subs_epu8(bias, clipped), mask);
  if constexpr (kLuma) {
    const __m128i average = _mm_avg_epu8(s.p0, s.q0);
    s.p1 = simd::Select(ap, SideByte(s.p2, s.p1, average, tc0), s.p1);
    s.q1 = simd::Select(aq, SideByte(s.q2, s.q1, average, tc0), s.q1);
  }
  s.p0 = _mm_subs_epu8(_mm_adds_epu8(s.p0, up), down);
  s.q0 = _mm_subs_epu8(_mm_adds_epu8(s.q0, down), up);
  return true;
}

struct ByteLanes {
  __m128i tc0;
  __m128i enabled;
};

// tc0 and the enabled lanes of sixteen lines: luma has four lanes a strength byte, each chroma
// plane two.
template <bool kLuma>
ZORIK_ALWAYS_INLINE ByteLanes StrengthBytes(const uint8_t* bs, const uint8_t* tc0Row) {
  const auto spread = [](__m128i fourBytes) {
    const __m128i pairs = _mm_unpacklo_epi8(fourBytes, fourBytes);
    return kLuma ? _mm_unpacklo_epi16(pairs, pairs) : _mm_unpacklo_epi64(pairs, pairs);
  };
  const int tc0 = tc0Row[bs[0]] | tc0Row[bs[1]] << 8 | tc0Row[bs[2]] << 16 | tc0Row[bs[3]] << 24;
  const __m128i strengths = spread(_mm_cvtsi32_si128(static_cast<int>(Word(bs))));
  return {spread(_mm_cvtsi32_si128(tc0)),
          _mm_xor_si128(_mm_cmpeq_epi8(strengths, _mm_setzero_si128()), _mm_set1_epi8(-1))};
}

// Sixteen columns of a horizontal edge: eight from `left` and eight from `right`, one row of
// sixteen where `right` is left + 8.
template <typename Filter>
ZORIK_ALWAYS_INLINE void HorizontalEdge16(uint8_t* left, uint8_t* right, ptrdiff_t stride,
                                          Filter filter) {
  const bool oneRow = right == left + 8;
  const auto load = [&](int row) {
    const ptrdiff_t at = row * stride;
    if (oneRow) return simd::Load<16>(left + at);
    return _mm_unpacklo_epi64(simd::Load<8>(left + at), simd::Load<8>(right + at));
  };
  ByteLines s{load(-3), load(-2), load(-1), load(0), load(1), load(2)};
  if (!filter(s)) return;
  const auto store = [&](int row, __m128i v) {
    const ptrdiff_t at = row * stride;
    if (oneRow) return simd::Put<16>(left + at, v);
    simd::Put<8>(left + at, v);
    simd::Put<8>(right + at, simd::HighHalf(v));
  };
  store(-2, s.p1);
  store(-1, s.p0);
  store(0, s.q0);
  store(1, s.q1);
}

// Sixteen rows of a vertical edge, eight from `top` and eight from `bottom`: two 8x8 transposes
// give the columns p3..q3.
template <typename Filter>
ZORIK_ALWAYS_INLINE void VerticalEdge16(uint8_t* top, uint8_t* bottom, ptrdiff_t stride,
                                        Filter filter) {
  __m128i upper[8], lower[8], upperPairs[4], lowerPairs[4];
  for (int r = 0; r < 8; ++r) {
    upper[r] = simd::Load<8>(top + r * stride - 4);
    lower[r] = simd::Load<8>(bottom + r * stride - 4);
  }
  TransposeBytes(upper, upperPairs);
  TransposeBytes(lower, lowerPairs);
  __m128i columns[8];
  for (int k = 0; k < 4; ++k) {
    columns[2 * k] = _mm_unpacklo_epi64(upperPairs[k], lowerPairs[k]);
    columns[2 * k + 1] = _mm_unpackhi_epi64(upperPairs[k], lowerPairs[k]);
  }
  ByteLines s{columns[1], columns[2], columns[3], columns[4], columns[5], columns[6]};
  if (!filter(s)) return;
  columns[2] = s.p1;
  columns[3] = s.p0;
  columns[4] = s.q0;
  columns[5] = s.q1;
  for (int k = 0; k < 8; ++k) lower[k] = simd::HighHalf(columns[k]);
  TransposeBytes(columns, upperPairs);
  TransposeBytes(lower, lowerPairs);
  for (int r = 0; r < 4; ++r) {
    simd::Put<8>(top + 2 * r * stride - 4, upperPairs[r]);
    simd::Put<8>(top + (2 * r + 1) * stride - 4, simd::HighHalf(upperPairs[r]));
    simd::Put<8>(bottom + 2 * r * stride - 4, lowerPairs[r]);
    simd::Put<8>(bottom + (2 * r + 1) * stride - 4, simd::HighHalf(lowerPairs[r]));
  }
}

// The thresholds of one plane kind, with H.264 or legacy arithmetic.
struct H264Edges {
  __m128i alpha, beta, alphaBytes, betaBytes;
  const uint8_t* tc0;
  explicit H264Edges(const EdgeThresholds& t)
      : alpha(simd::Splat16(t.alpha)),
        beta(simd::Splat16(t.beta)),
        alphaBytes(_mm_set1_epi8(static_cast<char>(t.alpha))),
        betaBytes(_mm_set1_epi8(static_cast<char>(t.beta))),
        tc0(t.tc0) {}
  bool Strong(Lines& s, bool luma) const { return sse2::Strong(s, alpha, beta, luma); }
  bool Normal(Lines& s, const LaneStrengths& lanes, bool luma) const {
    return sse2::Normal(s, alpha, beta, lanes.tc0, lanes.enabled, luma);
  }
  static constexpr bool kByteLanes = true;
  template <bool kLuma>
  bool NormalSixteen(ByteLines& s, const uint8_t* bs) const {
    const ByteLanes lanes = StrengthBytes<kLuma>(bs, tc0);
    return NormalBytes<kLuma>(s, alphaBytes, betaBytes, lanes.tc0, lanes.enabled);
  }
};

struct LegacyEdges {
  int index;
  __m128i alpha, beta;
  const uint8_t* tc0;
  explicit LegacyEdges(int i)
      : index(i),
        alpha(simd::Splat16(kLegacyAlpha[i])),
        beta(simd::Splat16(kLegacyBeta[i])),
        tc0(LegacyTc0(i)) {}
  bool Strong(Lines& s, bool luma) const { return LegacyStrong(s, index, luma); }
  bool Normal(Lines& s, const LaneStrengths& lanes, bool luma) const {
    return LegacyNormal(s, alpha, beta, lanes.tc0, lanes.enabled, luma);
  }
  static constexpr bool kByteLanes = false;
  template <bool kLuma>
  bool NormalSixteen(ByteLines&, const uint8_t*) const {
    return false;
  }
};

// The edges of one macroblock in their order: luma vertical, luma horizontal, then each chroma
// plane's vertical and horizontal.
template <typename Edges>
void FilterMacroblock(const MacroblockPlanes& planes, const PrivAvcEdgeStrengths& strengths,
                      const Edges& luma, const Edges& chroma) {
  const ptrdiff_t stride = planes.stride, chromaStride = stride / 2;
  for (int vertical = 1; vertical >= 0; --vertical) {
    const int base = vertical ? 0 : 4;
    for (int e = 0; e < 4; ++e) {
      const uint8_t* bs = strengths.bs + 4 * (base + e);
      if (Word(bs) == 0) continue;
      const bool strong = e == 0 && Word(bs) == kStrongWord;
      if constexpr (Edges::kByteLanes) {
        if (!strong) {
          const auto filter = [&](ByteLines& s) {
            return luma.template NormalSixteen<true>(s, bs);
          };
          uint8_t* edge = planes.luma + (vertical ? 4 * e : 4 * e * stride);
          if (vertical) {
            VerticalEdge16(edge, edge + 8 * stride, stride, filter);
          } else {
            HorizontalEdge16(edge, edge + 8, stride, filter);
          }
          continue;
        }
      }
      for (int half = 0; half < 2; ++half) {
        if (!strong && (bs[2 * half] | bs[2 * half + 1]) == 0) continue;
        const auto filter = [&](Lines& s) -> bool {
          if (strong) return luma.Strong(s, true);
          return luma.Normal(s, LumaLanes(bs + 2 * half, luma.tc0), true);
        };
        if (vertical) {
          VerticalEdge8(planes.luma + 4 * e + 8 * half * stride, stride, filter);
        } else {
          HorizontalEdge8(planes.luma + 4 * e * stride + 8 * half, stride, filter);
        }
      }
    }
  }
  // The two chroma planes are independent: each edge in turn in both.
  for (int vertical = 1; vertical >= 0; --vertical) {
    const int base = vertical ? 0 : 4;
    for (int e = 0; e < 2; ++e) {
      const uint8_t* bs = strengths.bs + 4 * (base + 2 * e);
      if (Word(bs) == 0) continue;
      const bool strong = e == 0 && Word(bs) == kStrongWord;
      const ptrdiff_t at = vertical ? 4 * e : 4 * e * chromaStride;
      if constexpr (Edges::kByteLanes) {
        if (!strong) {
          const auto filter = [&](ByteLines& s) {
            return chroma.template NormalSixteen<false>(s, bs);
          };
          uint8_t* cb = planes.chroma[0] + at;
          uint8_t* cr = planes.chroma[1] + at;
          if (vertical) {
            VerticalEdge16(cb, cr, chromaStride, filter);
          } else {
            HorizontalEdge16(cb, cr, chromaStride, filter);
          }
          continue;
        }
      }
      const auto filter = [&](Lines& s) -> bool {
        if (strong) return chroma.Strong(s, false);
        return chroma.Normal(s, ChromaLanes(bs, chroma.tc0), false);
      };
      for (uint8_t* plane : planes.chroma) {
        if (vertical) {
          VerticalEdge8(plane + at, chromaStride, filter);
        } else {
          HorizontalEdge8(plane + at, chromaStride, filter);
        }
      }
    }
  }
}

void PrivAvcDec_DeblockMacroblock_Sse2(const MacroblockPlanes& planes,
                                       const PrivAvcEdgeStrengths& strengths,
                                       const EdgeThresholds& luma, const EdgeThresholds& chroma) {
  FilterMacroblock(planes, strengths, H264Edges(luma), H264Edges(chroma));
}

void PrivAvcDec_DeblockMacroblockLegacy_Sse2(const MacroblockPlanes& planes,
                                             const PrivAvcEdgeStrengths& strengths, int q, int qc) {
  FilterMacroblock(planes, strengths, LegacyEdges(q), LegacyEdges(qc));
}

}  // namespace
}  // namespace sse2

void FillDeblockKernels_Sse2(PrivAvcKernelTable& table) {
  table.deblockMacroblockLegacy = sse2::PrivAvcDec_DeblockMacroblockLegacy_Sse2;
  table.deblockMacroblock = sse2::PrivAvcDec_DeblockMacroblock_Sse2;
}

}  // namespace zorik::privavc
