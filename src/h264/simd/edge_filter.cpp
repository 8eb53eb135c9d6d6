// SSE2 forms of the deblocking kernels, H.264 8.7.2.3 and 8.7.2.4. Every edge is filtered in
// sixteen byte lanes, one a line across it: the rows of a horizontal edge load as they are, the
// rows around a vertical one are transposed. Interleaved chroma keeps Cb and Cr in alternate lanes
// with alternating thresholds, so that one pass filters both. Only the bS-4 luma filter, whose
// sums need nine bits, widens to 16-bit lanes.
#include <bit>
#include <cstddef>
#include <cstring>

#include "h264/simd/lanes.h"
#include "h264/simd/simd_dsp.h"

namespace zorik::h264 {

namespace {

using namespace simd_lanes;

enum : int { kP3, kP2, kP1, kP0, kQ0, kQ1, kQ2, kQ3 };
using Lines = __m128i[8];  // p3 to q3 of sixteen lines

uint32_t EdgeWord(const uint8_t* bs) {
  uint32_t word;
  std::memcpy(&word, bs, sizeof(word));
  return word;
}

ZORIK_ALWAYS_INLINE __m128i AtLeast(__m128i x, __m128i threshold) {
  return _mm_cmpeq_epi8(_mm_subs_epu8(threshold, x), _mm_setzero_si128());
}

// (a + b) >> 1 per byte; the rounding average minus the parity of the sum.
ZORIK_ALWAYS_INLINE __m128i FloorAverage(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), Splat8(1)));
}

// Byte k of `bytes` in lanes 4k to 4k + 3: one value a segment of four lines.
ZORIK_ALWAYS_INLINE __m128i SegmentLanes(uint32_t bytes) {
  const __m128i v = _mm_cvtsi32_si128(static_cast<int>(bytes));
  const __m128i pairs = _mm_unpacklo_epi8(v, v);
  return _mm_unpacklo_epi16(pairs, pairs);
}

// Each lane's value for its segment's strength, where dword k of `byStrength` holds the lanes'
// values for strength k. Strength 4 fills whole edges, which take the strong filters, and
// strength 0 leaves its lanes alone: both get 0, and byte 0 of a tc0 row is never read.
ZORIK_ALWAYS_INLINE __m128i ForStrength(__m128i strengths, __m128i byStrength) {
  const auto pick = [&](int k, __m128i dword) {
    return _mm_and_si128(_mm_cmpeq_epi8(strengths, Splat8(k)), dword);
  };
  return _mm_or_si128(_mm_or_si128(pick(1, _mm_shuffle_epi32(byStrength, _MM_SHUFFLE(1, 1, 1, 1))),
                                   pick(2, _mm_shuffle_epi32(byStrength, _MM_SHUFFLE(2, 2, 2, 2)))),
                      pick(3, _mm_shuffle_epi32(byStrength, _MM_SHUFFLE(3, 3, 3, 3))));
}

// Lanes where the three tests of 8.7.2.2 pass, among the `active` ones.
ZORIK_ALWAYS_INLINE __m128i Passing(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i alpha,
                                    __m128i beta, __m128i active) {
  const __m128i fails =
      _mm_or_si128(AtLeast(AbsDiff8(p0, q0), alpha),
                   _mm_or_si128(AtLeast(AbsDiff8(p1, p0), beta), AtLeast(AbsDiff8(q1, q0), beta)));
  return _mm_andnot_si128(fails, active);
}

// p0 + delta and q0 - delta, delta = Clip3(-tc, tc, (4 (q0 - p0) + (p1 - q1) + 4) >> 3); tc is 0
// in lanes that stay. The delta is formed as 161 + delta in bytes from rounding averages of
// complements; it is exact wherever it stays within the clip.
ZORIK_ALWAYS_INLINE void MoveP0Q0(__m128i p1, __m128i& p0, __m128i& q0, __m128i q1, __m128i tc) {
  const __m128i ones = _mm_set1_epi8(-1), offset = Splat8(161);
  const __m128i parity = _mm_and_si128(_mm_xor_si128(p0, q0), Splat8(1));
  const __m128i outer =
      _mm_avg_epu8(_mm_avg_epu8(_mm_avg_epu8(p1, _mm_xor_si128(q1, ones)), Splat8(3)), parity);
  const __m128i d = _mm_adds_epu8(_mm_avg_epu8(_mm_xor_si128(p0, ones), q0), outer);
  const __m128i up = _mm_min_epu8(_mm_subs_epu8(d, offset), tc);
  const __m128i down = _mm_min_epu8(_mm_subs_epu8(offset, d), tc);
  p0 = _mm_subs_epu8(_mm_adds_epu8(p0, up), down);
  q0 = _mm_adds_epu8(_mm_subs_epu8(q0, up), down);
}

// Luma, bS 1 to 3: p1..q1 of the lines. False when no line passes the tests, so that nothing
// needs storing.
ZORIK_ALWAYS_INLINE bool LumaNormal(Lines& s, __m128i alpha, __m128i beta, __m128i tc0,
                                    __m128i active) {
  const __m128i p2 = s[kP2], p1 = s[kP1], p0 = s[kP0], q0 = s[kQ0], q1 = s[kQ1], q2 = s[kQ2];
  const __m128i on = Passing(p1, p0, q0, q1, alpha, beta, active);
  if (_mm_movemask_epi8(on) == 0) return false;
  const __m128i ap = _mm_andnot_si128(AtLeast(AbsDiff8(p2, p0), beta), on);
  const __m128i aq = _mm_andnot_si128(AtLeast(AbsDiff8(q2, q0), beta), on);
  // tC = tC0 + ap + aq; a set mask is -1.
  const __m128i tc = _mm_sub_epi8(_mm_sub_epi8(_mm_and_si128(tc0, on), ap), aq);
  // p1 + Clip3(-tC0, tC0, (p2 + ((p0 + q0 + 1) >> 1) - 2 p1) >> 1) is the floor average of p2 and
  // the rounding one, clipped to p1 -+ tC0.
  const __m128i average = _mm_avg_epu8(p0, q0);
  const auto outer = [&](__m128i x2, __m128i x1, __m128i use) {
    const __m128i limit = _mm_and_si128(tc0, use);
    return _mm_min_epu8(_mm_max_epu8(FloorAverage(x2, average), _mm_subs_epu8(x1, limit)),
                        _mm_adds_epu8(x1, limit));
  };
  s[kP1] = outer(p2, p1, ap);
  s[kQ1] = outer(q2, q1, aq);
  MoveP0Q0(p1, s[kP0], s[kQ0], q1, tc);
  return true;
}

// Luma, bS 4, on eight lines in 16-bit lanes.
ZORIK_ALWAYS_INLINE void LumaStrongHalf(Lines& s, __m128i alpha, __m128i beta) {
  const __m128i p3 = s[kP3], p2 = s[kP2], p1 = s[kP1], p0 = s[kP0];
  const __m128i q0 = s[kQ0], q1 = s[kQ1], q2 = s[kQ2], q3 = s[kQ3];
  const auto below = [](__m128i a, __m128i limit) { return _mm_cmplt_epi16(a, limit); };
  const auto add = [](__m128i a, __m128i b) { return _mm_add_epi16(a, b); };
  const auto mean = [&](__m128i sum, int rounding, int shift) {
    return _mm_srai_epi16(add(sum, Splat16(rounding)), shift);
  };
  const __m128i step = AbsDiff16(p0, q0);
  const __m128i on =
      _mm_and_si128(below(step, alpha),
                    _mm_and_si128(below(AbsDiff16(p1, p0), beta), below(AbsDiff16(q1, q0), beta)));
  const __m128i smallStep =
      _mm_and_si128(on, below(step, add(_mm_srai_epi16(alpha, 2), Splat16(2))));
  const __m128i ap = _mm_and_si128(smallStep, below(AbsDiff16(p2, p0), beta));
  const __m128i aq = _mm_and_si128(smallStep, below(AbsDiff16(q2, q0), beta));
  const __m128i middle = add(p0, q0);
  const auto side = [&](__m128i x3, __m128i x2, __m128i x1, __m128i x0, __m128i y1, __m128i strong,
                        int x0Line, int x1Line, int x2Line) {
    const __m128i inner = add(x1, middle);  // x1 + x0 + y0
    const __m128i strong0 = mean(add(add(inner, inner), add(x2, y1)), 4, 3);
    const __m128i strong1 = mean(add(x2, inner), 2, 2);
    const __m128i strong2 = mean(add(add(add(x3, x3), add(x2, add(x2, x2))), inner), 4, 3);
    const __m128i weak0 = mean(add(add(x1, x1), add(x0, y1)), 2, 2);
    s[x0Line] = Select(strong, strong0, Select(on, weak0, x0));
    s[x1Line] = Select(strong, strong1, x1);
    s[x2Line] = Select(strong, strong2, x2);
  };
  side(p3, p2, p1, p0, q1, ap, kP0, kP1, kP2);
  side(q3, q2, q1, q0, p1, aq, kQ0, kQ1, kQ2);
}

ZORIK_ALWAYS_INLINE void LumaStrong(Lines& s, int alpha, int beta) {
  Lines low, high;
  for (int k = 0; k < 8; ++k) {
    low[k] = WidenLow(s[k]);
    high[k] = WidenHigh(s[k]);
  }
  LumaStrongHalf(low, Splat16(alpha), Splat16(beta));
  LumaStrongHalf(high, Splat16(alpha), Splat16(beta));
  for (int k = kP2; k <= kQ2; ++k) s[k] = _mm_packus_epi16(low[k], high[k]);
}

// Sixteen rows of the eight samples p3..q3 around the vertical edge at `q`, one line a vector.
ZORIK_ALWAYS_INLINE void LoadColumns(const uint8_t* q, std::ptrdiff_t stride, Lines& lines) {
  __m128i half[2][4];
  for (int h = 0; h < 2; ++h) {
    const uint8_t* rows = q - 4 + 8 * h * stride;
    __m128i pairs[4];
    for (int i = 0; i < 4; ++i) {
      pairs[i] =
          _mm_unpacklo_epi8(Load<8>(rows + 2 * i * stride), Load<8>(rows + (2 * i + 1) * stride));
    }
    const __m128i quads[4] = {
        _mm_unpacklo_epi16(pairs[0], pairs[1]), _mm_unpackhi_epi16(pairs[0], pairs[1]),
        _mm_unpacklo_epi16(pairs[2], pairs[3]), _mm_unpackhi_epi16(pairs[2], pairs[3])};
    half[h][0] = _mm_unpacklo_epi32(quads[0], quads[2]);  // lines 0 and 1 of rows 8h..8h+7
    half[h][1] = _mm_unpackhi_epi32(quads[0], quads[2]);
    half[h][2] = _mm_unpacklo_epi32(quads[1], quads[3]);
    half[h][3] = _mm_unpackhi_epi32(quads[1], quads[3]);
  }
  for (int i = 0; i < 4; ++i) {
    lines[2 * i] = _mm_unpacklo_epi64(half[0][i], half[1][i]);
    lines[2 * i + 1] = _mm_unpackhi_epi64(half[0][i], half[1][i]);
  }
}

// p1, p0, q0 and q1 back into the sixteen rows.
ZORIK_ALWAYS_INLINE void StoreInnerColumns(uint8_t* q, std::ptrdiff_t stride, const Lines& lines) {
  const __m128i p = _mm_unpacklo_epi8(lines[kP1], lines[kP0]);
  const __m128i pHigh = _mm_unpackhi_epi8(lines[kP1], lines[kP0]);
  const __m128i qLow = _mm_unpacklo_epi8(lines[kQ0], lines[kQ1]);
  const __m128i qHigh = _mm_unpackhi_epi8(lines[kQ0], lines[kQ1]);
  const __m128i quads[4] = {_mm_unpacklo_epi16(p, qLow), _mm_unpackhi_epi16(p, qLow),
                            _mm_unpacklo_epi16(pHigh, qHigh), _mm_unpackhi_epi16(pHigh, qHigh)};
  uint8_t* out = q - 2;
  for (__m128i rows : quads) {
    for (int r = 0; r < 4; ++r, out += stride, rows = _mm_srli_si128(rows, 4)) Put<4>(out, rows);
  }
}

// p2 to q2 back into the sixteen rows.
ZORIK_ALWAYS_INLINE void StoreStrongColumns(uint8_t* q, std::ptrdiff_t stride, const Lines& lines) {
  for (int j = 0; j < 2; ++j) {
    const auto pick = [&](__m128i a, __m128i b) {
      return j == 0 ? _mm_unpacklo_epi8(a, b) : _mm_unpackhi_epi8(a, b);
    };
    const __m128i l01 = pick(lines[0], lines[1]), l23 = pick(lines[2], lines[3]);
    const __m128i l45 = pick(lines[4], lines[5]), l67 = pick(lines[6], lines[7]);
    const __m128i low = _mm_unpacklo_epi16(l01, l23), high = _mm_unpackhi_epi16(l01, l23);
    const __m128i low2 = _mm_unpacklo_epi16(l45, l67), high2 = _mm_unpackhi_epi16(l45, l67);
    const __m128i rows[4] = {_mm_unpacklo_epi32(low, low2), _mm_unpackhi_epi32(low, low2),
                             _mm_unpacklo_epi32(high, high2), _mm_unpackhi_epi32(high, high2)};
    for (int r = 0; r < 8; ++r) {
      const __m128i row = r % 2 == 0 ? rows[r / 2] : HighHalf(rows[r / 2]);
      uint8_t* out = q + (8 * j + r) * stride;
      Put<4>(out - 3, _mm_srli_si128(row, 1));
      Put<2>(out + 1, _mm_srli_si128(row, 5));
    }
  }
}

// The thresholds of one plane and edge kind in byte lanes: alpha and beta, and in dword k each
// lane's tc0 of strength k. Chroma lanes alternate Cb and Cr.
struct ThresholdLanes {
  __m128i alpha, beta, tc0ByStrength;
};

ZORIK_ALWAYS_INLINE ThresholdLanes LanesOf(const DeblockLanes& t) {
  return {Load<16>(t.alpha), Load<16>(t.beta), Load<16>(t.tc0)};
}

ZORIK_ALWAYS_INLINE bool LumaNormal(Lines& s, const uint8_t* bs, const DeblockLanes& lanes) {
  const ThresholdLanes t = LanesOf(lanes);
  const __m128i strengths = SegmentLanes(EdgeWord(bs));
  return LumaNormal(s, t.alpha, t.beta, ForStrength(strengths, t.tc0ByStrength),
                    _mm_cmpgt_epi8(strengths, _mm_setzero_si128()));
}

ZORIK_NO_INLINE void H264Dsp_FilterLumaVertEdge_Sse2(uint8_t* q, std::ptrdiff_t stride,
                                                     const uint8_t* bs, const DeblockLanes& t) {
  Lines s;
  LoadColumns(q, stride, s);
  if (LumaNormal(s, bs, t)) StoreInnerColumns(q, stride, s);
}

void H264Dsp_FilterLumaHorzEdge_Sse2(uint8_t* q, std::ptrdiff_t stride, const uint8_t* bs,
                                     const DeblockLanes& t) {
  Lines s;
  for (int k = kP2; k <= kQ2; ++k) s[k] = Load<16>(q + (k - kQ0) * stride);
  if (!LumaNormal(s, bs, t)) return;
  for (int k = kP1; k <= kQ1; ++k) Put<16>(q + (k - kQ0) * stride, s[k]);
}

ZORIK_NO_INLINE void H264Dsp_FilterLumaVertEdgeStrong_Sse2(uint8_t* q, std::ptrdiff_t stride,
                                                           const DeblockLanes& t) {
  Lines s;
  LoadColumns(q, stride, s);
  LumaStrong(s, t.alpha[0], t.beta[0]);
  StoreStrongColumns(q, stride, s);
}

void H264Dsp_FilterLumaHorzEdgeStrong_Sse2(uint8_t* q, std::ptrdiff_t stride,
                                           const DeblockLanes& t) {
  Lines s;
  for (int k = kP3; k <= kQ3; ++k) s[k] = Load<16>(q + (k - kQ0) * stride);
  LumaStrong(s, t.alpha[0], t.beta[0]);
  for (int k = kP2; k <= kQ2; ++k) Put<16>(q + (k - kQ0) * stride, s[k]);
}

// One chroma edge's segments: the tc0 and the lanes of its strengths.
struct ChromaEdge {
  __m128i tc0, active;
  bool strong;
};

ZORIK_ALWAYS_INLINE ChromaEdge ChromaEdgeOf(const uint8_t* bs, const ThresholdLanes& t) {
  const uint32_t word = EdgeWord(bs);
  const __m128i strengths = SegmentLanes(word);
  const bool strong = word == kBsStrongEdge;
  return {strong ? _mm_setzero_si128() : ForStrength(strengths, t.tc0ByStrength),
          _mm_cmpgt_epi8(strengths, _mm_setzero_si128()), strong};
}

// p0 and q0 of sixteen chroma lines.
ZORIK_ALWAYS_INLINE void FilterChroma(__m128i p1, __m128i& p0, __m128i& q0, __m128i q1,
                                      const ThresholdLanes& t, const ChromaEdge& edge) {
  const __m128i on = Passing(p1, p0, q0, q1, t.alpha, t.beta, edge.active);
  if (edge.strong) {
    // (2 p1 + p0 + q1 + 2) >> 2 = (p1 + ((p0 + q1) >> 1) + 1) >> 1.
    const __m128i newP0 = _mm_avg_epu8(p1, FloorAverage(p0, q1));
    const __m128i newQ0 = _mm_avg_epu8(q1, FloorAverage(q0, p1));
    p0 = Select(on, newP0, p0);
    q0 = Select(on, newQ0, q0);
  } else {
    MoveP0Q0(p1, p0, q0, q1, _mm_and_si128(_mm_add_epi8(edge.tc0, Splat8(1)), on));
  }
}

// Rows -2 to +1 of eight Cb/Cr pairs.
void H264Dsp_FilterChromaHorzEdge_Sse2(uint8_t* q, std::ptrdiff_t stride, const ThresholdLanes& t,
                                       const ChromaEdge& edge) {
  const __m128i p1 = Load<16>(q - 2 * stride), q1 = Load<16>(q + stride);
  __m128i p0 = Load<16>(q - stride), q0 = Load<16>(q);
  FilterChroma(p1, p0, q0, q1, t, edge);
  Put<16>(q - stride, p0);
  Put<16>(q, q0);
}

// Eight rows of the pairs p1, p0, q0 and q1, transposed as 16-bit pairs so that each vector
// holds one of them for all rows.
void H264Dsp_FilterChromaVertEdge_Sse2(uint8_t* q, std::ptrdiff_t stride, const ThresholdLanes& t,
                                       const ChromaEdge& edge) {
  const auto row = [&](int r) { return Load<8>(q - 4 + r * stride); };
  const __m128i a01 = _mm_unpacklo_epi16(row(0), row(1)), a23 = _mm_unpacklo_epi16(row(2), row(3));
  const __m128i a45 = _mm_unpacklo_epi16(row(4), row(5)), a67 = _mm_unpacklo_epi16(row(6), row(7));
  const __m128i upperP = _mm_unpacklo_epi32(a01, a23), upperQ = _mm_unpackhi_epi32(a01, a23);
  const __m128i lowerP = _mm_unpacklo_epi32(a45, a67), lowerQ = _mm_unpackhi_epi32(a45, a67);
  const __m128i p1 = _mm_unpacklo_epi64(upperP, lowerP), q1 = _mm_unpackhi_epi64(upperQ, lowerQ);
  __m128i p0 = _mm_unpackhi_epi64(upperP, lowerP), q0 = _mm_unpacklo_epi64(upperQ, lowerQ);
  FilterChroma(p1, p0, q0, q1, t, edge);
  __m128i rows = _mm_unpacklo_epi16(p0, q0);  // rows 0-3: {p0, q0} pairs
  for (int r = 0; r < 4; ++r, rows = _mm_srli_si128(rows, 4)) Put<4>(q - 2 + r * stride, rows);
  rows = _mm_unpackhi_epi16(p0, q0);
  for (int r = 4; r < 8; ++r, rows = _mm_srli_si128(rows, 4)) Put<4>(q - 2 + r * stride, rows);
}

// Bit e set where edge e of the four at `bs` has a strength above 0.
ZORIK_ALWAYS_INLINE unsigned ActiveEdges(const uint8_t* bs) {
  const __m128i empty = _mm_cmpeq_epi32(Load<16>(bs), _mm_setzero_si128());
  return ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(empty))) & 0xFu;
}

// The edges whose thresholds can change a sample: edge 0 takes the macroblock edge's, edges 1 to
// 3 the inner ones.
unsigned FilteringEdges(bool outer, bool inner) {
  return (outer ? 0x1u : 0u) | (inner ? 0xEu : 0u);
}

}  // namespace

// Only the edges to filter are visited, lowest bit first, so that edges of strength 0 and the
// thresholds that filter nothing cost no more than the two masks. The vertical luma kernels stay
// calls: inlined, their sixteen row addresses would be kept live across the whole macroblock.
void H264Dsp_DeblockMb_Sse2(uint8_t* luma, uint8_t* chroma, int stride, const H264BsRecord& record,
                            const H264DeblockSliceParams& params) {
  const uint8_t* bs = record.bs;
  const std::ptrdiff_t pitch = stride;
  const unsigned vertical = ActiveEdges(bs), horizontal = ActiveEdges(bs + kBsTopEdge);
  const auto& y = params.edge[0];
  const bool lumaInnerFilters = y[kDeblockInner]->filters;
  const unsigned lumaVertical =
      vertical & FilteringEdges(y[kDeblockLeft]->filters, lumaInnerFilters);
  const unsigned lumaHorizontal =
      horizontal & FilteringEdges(y[kDeblockTop]->filters, lumaInnerFilters);
  for (unsigned edges = lumaVertical; edges != 0; edges &= edges - 1) {
    const int e = std::countr_zero(edges);
    const DeblockLanes& t = *y[e == 0 ? kDeblockLeft : kDeblockInner];
    if (EdgeWord(bs + 4 * e) == kBsStrongEdge) {
      H264Dsp_FilterLumaVertEdgeStrong_Sse2(luma + 4 * e, pitch, t);
    } else {
      H264Dsp_FilterLumaVertEdge_Sse2(luma + 4 * e, pitch, bs + 4 * e, t);
    }
  }
  for (unsigned edges = lumaHorizontal; edges != 0; edges &= edges - 1) {
    const int e = std::countr_zero(edges);
    const uint8_t* edge = bs + kBsTopEdge + 4 * e;
    const DeblockLanes& t = *y[e == 0 ? kDeblockTop : kDeblockInner];
    if (EdgeWord(edge) == kBsStrongEdge) {
      H264Dsp_FilterLumaHorzEdgeStrong_Sse2(luma + 4 * e * pitch, pitch, t);
    } else {
      H264Dsp_FilterLumaHorzEdge_Sse2(luma + 4 * e * pitch, pitch, edge, t);
    }
  }
  // Chroma has edges 0 and 2 of each direction; edge 2 takes the inner thresholds both ways.
  const auto& c = params.edge[1];
  const bool chromaInnerFilters = c[kDeblockInner]->filters;
  const unsigned chromaVertical =
      vertical & 0x5u & FilteringEdges(c[kDeblockLeft]->filters, chromaInnerFilters);
  const unsigned chromaHorizontal =
      horizontal & 0x5u & FilteringEdges(c[kDeblockTop]->filters, chromaInnerFilters);
  if ((chromaVertical | chromaHorizontal) == 0) return;
  const ThresholdLanes chromaInner = LanesOf(*c[kDeblockInner]);
  if (chromaVertical & 1) {
    const ThresholdLanes left = LanesOf(*c[kDeblockLeft]);
    H264Dsp_FilterChromaVertEdge_Sse2(chroma, pitch, left, ChromaEdgeOf(bs, left));
  }
  if (chromaVertical & 4) {
    H264Dsp_FilterChromaVertEdge_Sse2(chroma + 8, pitch, chromaInner,
                                      ChromaEdgeOf(bs + 8, chromaInner));
  }
  const uint8_t* top = bs + kBsTopEdge;
  if (chromaHorizontal & 1) {
    const ThresholdLanes lanes = LanesOf(*c[kDeblockTop]);
    H264Dsp_FilterChromaHorzEdge_Sse2(chroma, pitch, lanes, ChromaEdgeOf(top, lanes));
  }
  if (chromaHorizontal & 4) {
    H264Dsp_FilterChromaHorzEdge_Sse2(chroma + 4 * pitch, pitch, chromaInner,
                                      ChromaEdgeOf(top + 8, chromaInner));
  }
}

void H264Dsp_FillEdgeSse2(H264DspTable& table) { table.deblockMb = H264Dsp_DeblockMb_Sse2; }

}  // namespace zorik::h264
