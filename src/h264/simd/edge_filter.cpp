// SIMD forms of the deblocking edge filters, H.264 8.7.2.3 and 8.7.2.4. The samples of one edge
// are gathered into 16-bit lanes, eight positions along the edge a vector and one vector for each
// distance from it, filtered there with the portable forms' arithmetic, and put back. Rows of a
// horizontal luma edge load directly, columns of a vertical one through a byte transpose.
#include "h264/simd/lanes.h"
#include "h264/simd/simd_dsp.h"

namespace zorik::h264 {

namespace {

using namespace simd_lanes;

// The samples p3, p2, p1, p0, q0, q1, q2, q3 of eight positions along an edge.
using Lines = __m128i[8];
enum : int { kP3, kP2, kP1, kP0, kQ0, kQ1, kQ2, kQ3 };

// The lines that a filter reads, and those that it may change.
template <bool kChroma, bool kStrong>
struct Reach {
  static constexpr int kFirstRead = kChroma ? kP1 : kStrong ? kP3 : kP2;
  static constexpr int kLastRead = kQ3 - kFirstRead;
  static constexpr int kFirstWritten = kChroma ? kP0 : kStrong ? kP2 : kP1;
  static constexpr int kLastWritten = kQ3 - kFirstWritten;
};

ZORIK_ALWAYS_INLINE __m128i Below(__m128i a, __m128i limit) { return _mm_cmplt_epi16(a, limit); }

ZORIK_ALWAYS_INLINE __m128i Add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }

// (sum + rounding) >> shift, for the strong filter's weighted means.
ZORIK_ALWAYS_INLINE __m128i Mean(__m128i sum, int rounding, int shift) {
  return _mm_srai_epi16(Add(sum, Splat16(rounding)), shift);
}

// Filters eight positions. `tc0` holds each position's tc0, negative where its segment is left
// alone.
template <bool kChroma, bool kStrong>
ZORIK_ALWAYS_INLINE void Filter(Lines& s, __m128i tc0, __m128i alpha, __m128i beta) {
  const __m128i p0 = s[kP0], q0 = s[kQ0], p1 = s[kP1], q1 = s[kQ1];
  const __m128i step = AbsDiff16(p0, q0);
  const __m128i filtered =
      _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi16(tc0, Splat16(-1)), Below(step, alpha)),
                    _mm_and_si128(Below(AbsDiff16(p1, p0), beta), Below(AbsDiff16(q1, q0), beta)));
  if constexpr (kChroma && kStrong) {
    const __m128i newP0 = Mean(Add(Add(p1, p1), Add(p0, q1)), 2, 2);
    const __m128i newQ0 = Mean(Add(Add(q1, q1), Add(q0, p1)), 2, 2);
    s[kP0] = Select(filtered, newP0, p0);
    s[kQ0] = Select(filtered, newQ0, q0);
    return;
  }
  if constexpr (!kStrong) {
    __m128i tc = tc0;
    __m128i ap = _mm_setzero_si128(), aq = ap;
    if constexpr (kChroma) {
      tc = Add(tc, Splat16(1));
    } else {
      ap = _mm_and_si128(filtered, Below(AbsDiff16(s[kP2], p0), beta));
      aq = _mm_and_si128(filtered, Below(AbsDiff16(s[kQ2], q0), beta));
      tc = _mm_sub_epi16(_mm_sub_epi16(tc, ap), aq);
    }
    const __m128i sum = Add(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1));
    const __m128i delta =
        Clip16(_mm_sub_epi16(_mm_setzero_si128(), tc), tc, _mm_srai_epi16(Add(sum, Splat16(4)), 3));
    const __m128i zero = _mm_setzero_si128(), white = Splat16(255);
    s[kP0] = Select(filtered, Clip16(zero, white, Add(p0, delta)), p0);
    s[kQ0] = Select(filtered, Clip16(zero, white, _mm_sub_epi16(q0, delta)), q0);
    if constexpr (!kChroma) {
      const __m128i average = _mm_srai_epi16(Add(Add(p0, q0), Splat16(1)), 1);
      const __m128i negativeTc0 = _mm_sub_epi16(zero, tc0);
      const auto outer = [&](__m128i x2, __m128i x1) {
        const __m128i change = _mm_srai_epi16(_mm_sub_epi16(Add(x2, average), Add(x1, x1)), 1);
        return Add(x1, Clip16(negativeTc0, tc0, change));
      };
      s[kP1] = Select(ap, outer(s[kP2], p1), p1);
      s[kQ1] = Select(aq, outer(s[kQ2], q1), q1);
    }
  } else {
    const __m128i p2 = s[kP2], q2 = s[kQ2], p3 = s[kP3], q3 = s[kQ3];
    const __m128i smallStep =
        _mm_and_si128(filtered, Below(step, Add(_mm_srai_epi16(alpha, 2), Splat16(2))));
    const __m128i ap = _mm_and_si128(smallStep, Below(AbsDiff16(p2, p0), beta));
    const __m128i aq = _mm_and_si128(smallStep, Below(AbsDiff16(q2, q0), beta));
    const __m128i middle = Add(p0, q0);
    const auto side = [&](__m128i x3, __m128i x2, __m128i x1, __m128i x0, __m128i y1, __m128i on,
                          int x0Line, int x1Line, int x2Line) {
      const __m128i inner = Add(x1, middle);  // x1 + x0 + y0
      const __m128i strong0 = Mean(Add(Add(inner, inner), Add(x2, y1)), 4, 3);
      const __m128i strong1 = Mean(Add(x2, inner), 2, 2);
      const __m128i strong2 = Mean(Add(Add(Add(x3, x3), Add(x2, Add(x2, x2))), inner), 4, 3);
      const __m128i weak0 = Mean(Add(Add(x1, x1), Add(x0, y1)), 2, 2);
      s[x0Line] = Select(on, strong0, Select(filtered, weak0, x0));
      s[x1Line] = Select(on, strong1, x1);
      s[x2Line] = Select(on, strong2, x2);
    };
    side(p3, p2, p1, p0, q1, ap, kP0, kP1, kP2);
    side(q3, q2, q1, q0, p1, aq, kQ0, kQ1, kQ2);
  }
}

// tc0 of positions 8 * group to 8 * group + 7, for segments of kSegment positions.
template <int kSegment>
ZORIK_ALWAYS_INLINE __m128i Tc0Lanes(const int8_t* tc0, int group) {
  if constexpr (kSegment == 4) {
    const int a = tc0[2 * group], b = tc0[2 * group + 1];
    return _mm_set_epi16(b, b, b, b, a, a, a, a);
  } else {
    return _mm_set_epi16(tc0[3], tc0[3], tc0[2], tc0[2], tc0[1], tc0[1], tc0[0], tc0[0]);
  }
}

template <bool kChroma, bool kStrong>
ZORIK_ALWAYS_INLINE void FilterGroup(Lines& s, const int8_t* tc0, int group, int alpha, int beta) {
  Filter<kChroma, kStrong>(s, Tc0Lanes < kChroma ? 2 : 4 > (tc0, group), Splat16(alpha),
                           Splat16(beta));
}

// A horizontal luma edge: each line is one row of 16 samples.
template <bool kStrong>
void LumaRows(uint8_t* pixels, std::ptrdiff_t stride, int alpha, int beta, const int8_t* tc0) {
  using R = Reach<false, kStrong>;
  Lines low{}, high{};
  for (int k = R::kFirstRead; k <= R::kLastRead; ++k) {
    const __m128i row = Load<16>(pixels + (k - 4) * stride);
    low[k] = WidenLow(row);
    high[k] = WidenHigh(row);
  }
  FilterGroup<false, kStrong>(low, tc0, 0, alpha, beta);
  FilterGroup<false, kStrong>(high, tc0, 1, alpha, beta);
  for (int k = R::kFirstWritten; k <= R::kLastWritten; ++k)
    Put<16>(pixels + (k - 4) * stride, _mm_packus_epi16(low[k], high[k]));
}

// A vertical luma edge: sixteen rows of p3..q3, transposed into eight lines of sixteen bytes
// and back.
template <bool kStrong>
void LumaColumns(uint8_t* pixels, std::ptrdiff_t stride, int alpha, int beta, const int8_t* tc0) {
  __m128i half[2][4];
  for (int h = 0; h < 2; ++h) {
    const uint8_t* rows = pixels - 4 + 8 * h * stride;
    __m128i pairs[4], quads[4];
    for (int i = 0; i < 4; ++i) {
      pairs[i] =
          _mm_unpacklo_epi8(Load<8>(rows + 2 * i * stride), Load<8>(rows + (2 * i + 1) * stride));
    }
    quads[0] = _mm_unpacklo_epi16(pairs[0], pairs[1]);
    quads[1] = _mm_unpackhi_epi16(pairs[0], pairs[1]);
    quads[2] = _mm_unpacklo_epi16(pairs[2], pairs[3]);
    quads[3] = _mm_unpackhi_epi16(pairs[2], pairs[3]);
    half[h][0] = _mm_unpacklo_epi32(quads[0], quads[2]);  // lines 0 and 1 of rows 8h..8h+7
    half[h][1] = _mm_unpackhi_epi32(quads[0], quads[2]);
    half[h][2] = _mm_unpacklo_epi32(quads[1], quads[3]);
    half[h][3] = _mm_unpackhi_epi32(quads[1], quads[3]);
  }
  Lines low{}, high{};
  for (int i = 0; i < 4; ++i) {
    const __m128i even = _mm_unpacklo_epi64(half[0][i], half[1][i]);
    const __m128i odd = _mm_unpackhi_epi64(half[0][i], half[1][i]);
    low[2 * i] = WidenLow(even);
    high[2 * i] = WidenHigh(even);
    low[2 * i + 1] = WidenLow(odd);
    high[2 * i + 1] = WidenHigh(odd);
  }
  FilterGroup<false, kStrong>(low, tc0, 0, alpha, beta);
  FilterGroup<false, kStrong>(high, tc0, 1, alpha, beta);
  __m128i lines[8];
  for (int k = 0; k < 8; ++k) lines[k] = _mm_packus_epi16(low[k], high[k]);
  for (int j = 0; j < 2; ++j) {
    const auto pick = [&](__m128i a, __m128i b) {
      return j == 0 ? _mm_unpacklo_epi8(a, b) : _mm_unpackhi_epi8(a, b);
    };
    const __m128i l01 = pick(lines[0], lines[1]), l23 = pick(lines[2], lines[3]);
    const __m128i l45 = pick(lines[4], lines[5]), l67 = pick(lines[6], lines[7]);
    const __m128i rows[4] = {
        _mm_unpacklo_epi32(_mm_unpacklo_epi16(l01, l23), _mm_unpacklo_epi16(l45, l67)),
        _mm_unpackhi_epi32(_mm_unpacklo_epi16(l01, l23), _mm_unpacklo_epi16(l45, l67)),
        _mm_unpacklo_epi32(_mm_unpackhi_epi16(l01, l23), _mm_unpackhi_epi16(l45, l67)),
        _mm_unpackhi_epi32(_mm_unpackhi_epi16(l01, l23), _mm_unpackhi_epi16(l45, l67))};
    for (int r = 0; r < 8; ++r) {
      const __m128i row = r % 2 == 0 ? rows[r / 2] : HighHalf(rows[r / 2]);
      uint8_t* out = pixels + (8 * j + r) * stride;
      // Only p2..q2 change.
      Put<4>(out - 3, _mm_srli_si128(row, 1));
      Put<2>(out + 1, _mm_srli_si128(row, 5));
    }
  }
}

// Any other layout: `length` positions `along` bytes apart, lines `across` bytes apart.
template <bool kChroma, bool kStrong>
void Gathered(uint8_t* pixels, int across, int along, int length, int alpha, int beta,
              const int8_t* tc0) {
  using R = Reach<kChroma, kStrong>;
  for (int group = 0; 8 * group < length; ++group) {
    const int count = length - 8 * group < 8 ? length - 8 * group : 8;
    uint8_t* base = pixels + static_cast<std::ptrdiff_t>(8 * group) * along;
    alignas(16) int16_t values[8][8] = {};
    for (int k = R::kFirstRead; k <= R::kLastRead; ++k) {
      for (int i = 0; i < count; ++i)
        values[k][i] = base[static_cast<std::ptrdiff_t>(k - 4) * across +
                            static_cast<std::ptrdiff_t>(i) * along];
    }
    Lines s;
    for (int k = 0; k < 8; ++k) s[k] = LoadAligned(values[k]);
    FilterGroup<kChroma, kStrong>(s, tc0, group, alpha, beta);
    for (int k = R::kFirstWritten; k <= R::kLastWritten; ++k) {
      PutAligned(values[k], s[k]);
      for (int i = 0; i < count; ++i) {
        base[static_cast<std::ptrdiff_t>(k - 4) * across + static_cast<std::ptrdiff_t>(i) * along] =
            static_cast<uint8_t>(values[k][i]);
      }
    }
  }
}

// A horizontal chroma edge of one component: eight samples at the even bytes of 15.
template <bool kStrong>
void ChromaRows(uint8_t* pixels, std::ptrdiff_t stride, int alpha, int beta, const int8_t* tc0) {
  const __m128i evenBytes = Splat16(0xFF);
  Lines s{};
  __m128i first[8], last[8];
  for (int k = kP1; k <= kQ1; ++k) {
    const uint8_t* row = pixels + (k - 4) * stride;
    first[k] = Load<8>(row);
    last[k] = Load<8>(row + 7);
    s[k] = _mm_unpacklo_epi64(_mm_and_si128(first[k], evenBytes), _mm_srli_epi16(last[k], 8));
  }
  FilterGroup<true, kStrong>(s, tc0, 0, alpha, beta);
  for (int k = kP0; k <= kQ0; ++k) {
    uint8_t* row = pixels + (k - 4) * stride;
    Put<8>(row, _mm_or_si128(_mm_andnot_si128(evenBytes, first[k]), s[k]));
    Put<8>(row + 7, _mm_or_si128(_mm_and_si128(evenBytes, last[k]),
                                 _mm_slli_epi16(_mm_srli_si128(s[k], 8), 8)));
  }
}

// A vertical chroma edge of one component: eight rows of p1, p0, q0 and q1, two bytes apart.
// Each row is read as the four bytes from p1 and the four up to q1, which meet at the byte
// between p0 and q0, and only p0, q0 and the byte between them are written back.
template <bool kStrong>
void ChromaColumns(uint8_t* pixels, std::ptrdiff_t stride, int alpha, int beta, const int8_t* tc0) {
  __m128i before[2], after[2];  // rows 4h..4h+3: {b-4, b-3, b-2, b-1} and {b-1, b0, b1, b2}
  for (int h = 0; h < 2; ++h) {
    const uint8_t* rows = pixels + 4 * h * stride;
    const auto gather = [&](int offset) {
      const auto at = [&](int r) { return Load<4>(rows + r * stride + offset); };
      return _mm_unpacklo_epi64(_mm_unpacklo_epi32(at(0), at(1)), _mm_unpacklo_epi32(at(2), at(3)));
    };
    before[h] = gather(-4);
    after[h] = gather(-1);
  }
  const __m128i lowWord = _mm_set1_epi32(0xFFFF), evenBytes = Splat16(0xFF);
  // Per row a dword of {p1, p0} and one of {q0, q1}, as 16-bit values.
  const __m128i outerLeft[2] = {_mm_and_si128(before[0], evenBytes),
                                _mm_and_si128(before[1], evenBytes)};
  const __m128i outerRight[2] = {_mm_srli_epi16(after[0], 8), _mm_srli_epi16(after[1], 8)};
  const auto first = [&](const __m128i(&pairs)[2]) {
    return _mm_packs_epi32(_mm_and_si128(pairs[0], lowWord), _mm_and_si128(pairs[1], lowWord));
  };
  const auto second = [&](const __m128i(&pairs)[2]) {
    return _mm_packs_epi32(_mm_srli_epi32(pairs[0], 16), _mm_srli_epi32(pairs[1], 16));
  };
  Lines s{};
  s[kP1] = first(outerLeft);
  s[kP0] = second(outerLeft);
  s[kQ0] = first(outerRight);
  s[kQ1] = second(outerRight);
  FilterGroup<true, kStrong>(s, tc0, 0, alpha, beta);
  const __m128i samples[2] = {_mm_unpacklo_epi16(s[kP0], s[kQ0]),
                              _mm_unpackhi_epi16(s[kP0], s[kQ0])};
  for (int h = 0; h < 2; ++h) {
    // {p0, b-1, q0, b1}: the bytes between come from the second read.
    __m128i words = _mm_or_si128(samples[h], _mm_slli_epi16(_mm_and_si128(after[h], evenBytes), 8));
    for (int r = 0; r < 4; ++r, words = _mm_srli_si128(words, 4))
      Put<4>(pixels + (4 * h + r) * stride - 2, words);
  }
}

template <bool kStrong>
void LumaEdge(uint8_t* pixels, int across, int along, int length, int alpha, int beta,
              const int8_t* tc0) {
  if (length == 16 && along == 1) return LumaRows<kStrong>(pixels, across, alpha, beta, tc0);
  if (length == 16 && across == 1) return LumaColumns<kStrong>(pixels, along, alpha, beta, tc0);
  Gathered<false, kStrong>(pixels, across, along, length, alpha, beta, tc0);
}

template <bool kStrong>
void ChromaEdge(uint8_t* pixels, int across, int along, int length, int alpha, int beta,
                const int8_t* tc0) {
  if (length == 8 && along == 2) return ChromaRows<kStrong>(pixels, across, alpha, beta, tc0);
  if (length == 8 && across == 2) return ChromaColumns<kStrong>(pixels, along, alpha, beta, tc0);
  Gathered<true, kStrong>(pixels, across, along, length, alpha, beta, tc0);
}

}  // namespace

void H264Dsp_FillEdgeSse2(H264DspTable& table) {
  table.lumaEdge = LumaEdge<false>;
  table.lumaStrongEdge = LumaEdge<true>;
  table.chromaEdge = ChromaEdge<false>;
  table.chromaStrongEdge = ChromaEdge<true>;
}

}  // namespace zorik::h264
