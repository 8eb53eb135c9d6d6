// SSE4 forms of the deblocking edge filters (8-bit samples) and of the SAO band offset (8 and 10
// bits). Each writes the samples of its portable form. The luma filters decide and filter the
// eight lines of a call in 16-bit lanes, where no value exceeds 12 x 255 + 8 in magnitude.
#include <smmintrin.h>

#include <cstring>

#include "common/simd.h"
#include "hevc/dsp/portable.h"

namespace zorik::hevc {
namespace {

using simd::Select;

// The lines across an edge, from p3 (index 0) to q3 (index 7), one lane a line.
struct EdgeLines {
  __m128i samples[8];
};

// An 8 x 8 block of bytes transposed, from rows given as eight bytes each to rows paired in four
// registers (row 2i in the low half of pair i, row 2i + 1 in the high half): the rows are
// interleaved by bytes, then by pairs and by fours of bytes.
ZORIK_ALWAYS_INLINE void TransposeBytes(const __m128i (&interleavedPairs)[4], __m128i (&pairs)[4]) {
  const __m128i(&a)[4] = interleavedPairs;
  const __m128i b0 = _mm_unpacklo_epi16(a[0], a[1]), b1 = _mm_unpackhi_epi16(a[0], a[1]);
  const __m128i b2 = _mm_unpacklo_epi16(a[2], a[3]), b3 = _mm_unpackhi_epi16(a[2], a[3]);
  pairs[0] = _mm_unpacklo_epi32(b0, b2);
  pairs[1] = _mm_unpackhi_epi32(b0, b2);
  pairs[2] = _mm_unpacklo_epi32(b1, b3);
  pairs[3] = _mm_unpackhi_epi32(b1, b3);
}

// Loads eight lines of eight samples across the edge: rows -4 to 3 of a horizontal edge, or
// columns -4 to 3 of a vertical one, transposed as bytes before they are widened.
template <EdgeDir kDir>
EdgeLines LoadLines(const uint8_t* pix, int stride) {
  EdgeLines lines;
  if constexpr (kDir == EdgeDir::kHorizontal) {
    for (int i = 0; i < 8; ++i) lines.samples[i] = simd::LoadWidened<8>(pix + (i - 4) * stride);
  } else {
    __m128i interleaved[4], columns[4];
    for (int i = 0; i < 4; ++i) {
      interleaved[i] = _mm_unpacklo_epi8(simd::Load<8>(pix - 4 + 2 * i * stride),
                                         simd::Load<8>(pix - 4 + (2 * i + 1) * stride));
    }
    TransposeBytes(interleaved, columns);
    for (int i = 0; i < 4; ++i) {
      lines.samples[2 * i] = _mm_unpacklo_epi8(columns[i], _mm_setzero_si128());
      lines.samples[2 * i + 1] = _mm_unpackhi_epi8(columns[i], _mm_setzero_si128());
    }
  }
  return lines;
}

// Interleaves the bytes of the two halves of a register.
alignas(16) constexpr int8_t kInterleaveHalves[16] = {0, 8,  1, 9,  2, 10, 3, 11,
                                                      4, 12, 5, 13, 6, 14, 7, 15};

// Stores the lines of the segments whose bit is set in `segments`.
template <EdgeDir kDir>
void StoreLines(uint8_t* pix, int stride, EdgeLines lines, int segments) {
  if constexpr (kDir == EdgeDir::kHorizontal) {
    for (int i = 1; i < 7; ++i) {
      const __m128i bytes = _mm_packus_epi16(lines.samples[i], lines.samples[i]);
      uint8_t* row = pix + (i - 4) * stride;
      if (segments == 3) {
        simd::Put<8>(row, bytes);
      } else {
        const int32_t word =
            segments == 1 ? _mm_extract_epi32(bytes, 0) : _mm_extract_epi32(bytes, 1);
        std::memcpy(row + 4 * (segments >> 1), &word, 4);
      }
    }
  } else {
    // The columns back to bytes, two a register, and transposed back to lines.
    const __m128i interleave = simd::Load<16>(kInterleaveHalves);
    __m128i interleaved[4], rows[4];
    for (int i = 0; i < 4; ++i) {
      interleaved[i] = _mm_shuffle_epi8(
          _mm_packus_epi16(lines.samples[2 * i], lines.samples[2 * i + 1]), interleave);
    }
    TransposeBytes(interleaved, rows);
    for (int i = 0; i < 4; ++i) {
      if (!(segments >> (i / 2) & 1)) continue;
      simd::Put<8>(pix - 4 + 2 * i * stride, rows[i]);
      simd::Put<8>(pix - 4 + (2 * i + 1) * stride, _mm_unpackhi_epi64(rows[i], rows[i]));
    }
  }
}

// `first` in the four lanes of segment 0 and `second` in those of segment 1, each repeated from
// the low lane.
__m128i SegmentValues(int first, int second) {
  const __m128i pair = _mm_unpacklo_epi64(_mm_cvtsi32_si128(first), _mm_cvtsi32_si128(second));
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pair, 0x00), 0x00);
}

// All lanes of the four lines of segment 0, or of segment 1, or neither.
__m128i SegmentMask(bool first, bool second) { return SegmentValues(-first, -second); }

// Lanes 0 and 3 of each segment, which its decisions read, repeated over the segment's lanes.
__m128i Line0(__m128i v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x00), 0x00); }
__m128i Line3(__m128i v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF); }

// The decisions of both segments (H.265 8.7.2.5.3, 8.7.2.5.6) are made in the lanes, from the
// lines 0 and 3 of each, and the filters of 8.7.2.5.7 follow as masks.
template <EdgeDir kDir>
void DeblockLuma(uint8_t* pix, int stride, const int beta[2], const int tc[2], const uint8_t noP[2],
                 const uint8_t noQ[2]) {
  EdgeLines lines = LoadLines<kDir>(pix, stride);
  const __m128i p3 = lines.samples[0], p2 = lines.samples[1], p1 = lines.samples[2];
  const __m128i p0 = lines.samples[3], q0 = lines.samples[4], q1 = lines.samples[5];
  const __m128i q2 = lines.samples[6], q3 = lines.samples[7];
  const __m128i zero = _mm_setzero_si128();
  const __m128i tcs = SegmentValues(tc[0], tc[1]);
  const __m128i betas = SegmentValues(beta[0], beta[1]);
  const __m128i four = _mm_set1_epi16(4), two = _mm_set1_epi16(2);

  const __m128i dp = _mm_abs_epi16(_mm_add_epi16(_mm_sub_epi16(p2, _mm_add_epi16(p1, p1)), p0));
  const __m128i dq = _mm_abs_epi16(_mm_add_epi16(_mm_sub_epi16(q2, _mm_add_epi16(q1, q1)), q0));
  const __m128i dpSides = _mm_add_epi16(Line0(dp), Line3(dp));  // dp0 + dp3
  const __m128i dqSides = _mm_add_epi16(Line0(dq), Line3(dq));
  const __m128i filter = _mm_andnot_si128(_mm_cmpeq_epi16(tcs, zero),
                                          _mm_cmplt_epi16(_mm_add_epi16(dpSides, dqSides), betas));
  const int filterBits = _mm_movemask_epi8(filter);
  if (filterBits == 0) return;
  const int segments = (filterBits & 1) | (filterBits >> 7 & 2);
  const __m128i dpq = _mm_add_epi16(dp, dq);
  const __m128i strongLine = _mm_and_si128(
      _mm_and_si128(_mm_cmplt_epi16(_mm_add_epi16(dpq, dpq), _mm_srai_epi16(betas, 2)),
                    _mm_cmplt_epi16(_mm_add_epi16(_mm_abs_epi16(_mm_sub_epi16(p3, p0)),
                                                  _mm_abs_epi16(_mm_sub_epi16(q0, q3))),
                                    _mm_srai_epi16(betas, 3))),
      _mm_cmplt_epi16(
          _mm_abs_epi16(_mm_sub_epi16(p0, q0)),
          _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(tcs, _mm_set1_epi16(5)), _mm_set1_epi16(1)),
                         1)));
  const __m128i strong = _mm_and_si128(filter, _mm_and_si128(Line0(strongLine), Line3(strongLine)));
  const __m128i weak = _mm_andnot_si128(strong, filter);
  const __m128i sideLimit = _mm_srai_epi16(_mm_add_epi16(betas, _mm_srai_epi16(betas, 1)), 3);
  const __m128i writeP = SegmentMask(!noP[0], !noP[1]), writeQ = SegmentMask(!noQ[0], !noQ[1]);

  // Normal filter, for the segments that are not strong.
  if (_mm_movemask_epi8(weak) != 0) {
    const __m128i diff0 = _mm_sub_epi16(q0, p0), diff1 = _mm_sub_epi16(q1, p1);
    __m128i delta =
        _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(_mm_mullo_epi16(diff0, _mm_set1_epi16(9)),
                                                   _mm_mullo_epi16(diff1, _mm_set1_epi16(3))),
                                     _mm_set1_epi16(8)),
                       4);
    const __m128i lineOn =
        _mm_cmplt_epi16(_mm_abs_epi16(delta), _mm_mullo_epi16(tcs, _mm_set1_epi16(10)));
    delta = simd::Clip16(_mm_sub_epi16(_mm_setzero_si128(), tcs), tcs, delta);
    const __m128i half = _mm_srai_epi16(tcs, 1);
    const __m128i minusHalf = _mm_sub_epi16(_mm_setzero_si128(), half);
    const __m128i normalP0 = _mm_add_epi16(p0, delta), normalQ0 = _mm_sub_epi16(q0, delta);
    const __m128i normalP1 = _mm_add_epi16(
        p1, simd::Clip16(
                minusHalf, half,
                _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(_mm_avg_epu16(p2, p0), p1), delta), 1)));
    const __m128i normalQ1 = _mm_add_epi16(
        q1, simd::Clip16(
                minusHalf, half,
                _mm_srai_epi16(_mm_sub_epi16(_mm_sub_epi16(_mm_avg_epu16(q2, q0), q1), delta), 1)));
    const __m128i normal = _mm_and_si128(lineOn, weak);
    const __m128i normalP = _mm_and_si128(normal, writeP), normalQ = _mm_and_si128(normal, writeQ);
    const __m128i normalP1On = _mm_and_si128(normalP, _mm_cmplt_epi16(dpSides, sideLimit));
    const __m128i normalQ1On = _mm_and_si128(normalQ, _mm_cmplt_epi16(dqSides, sideLimit));
    lines.samples[2] = Select(normalP1On, normalP1, p1);
    lines.samples[3] = Select(normalP, normalP0, p0);
    lines.samples[4] = Select(normalQ, normalQ0, q0);
    lines.samples[5] = Select(normalQ1On, normalQ1, q1);
  }

  // Strong filter.
  if (_mm_movemask_epi8(strong) != 0) {
    const __m128i t2 = _mm_add_epi16(tcs, tcs);
    const __m128i p0q0 = _mm_add_epi16(p0, q0);
    auto clipAround = [&](__m128i value, __m128i centre) {
      return simd::Clip16(_mm_sub_epi16(centre, t2), _mm_add_epi16(centre, t2), value);
    };
    // One side's three samples, from its own samples x3 to x0 and the other side's y0 and y1;
    // the filter is the same on both sides with p and q exchanged.
    struct StrongSide {
      __m128i s0, s1, s2;
    };
    auto strongSide = [&](__m128i x3, __m128i x2, __m128i x1, __m128i x0, __m128i y1) {
      const __m128i sum = _mm_add_epi16(_mm_add_epi16(x2, x1), p0q0);  // x2 + x1 + x0 + y0
      const __m128i twice3 = _mm_add_epi16(_mm_add_epi16(x3, x3), _mm_add_epi16(x2, x2));
      return StrongSide{
          clipAround(_mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(sum, _mm_add_epi16(x1, p0q0)),
                                                  _mm_add_epi16(y1, four)),
                                    3),
                     x0),  // x2 + 2 x1 + 2 x0 + 2 y0 + y1
          clipAround(_mm_srai_epi16(_mm_add_epi16(sum, two), 2), x1),
          clipAround(_mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(sum, four), twice3), 3), x2)};
    };
    const StrongSide strongP = strongSide(p3, p2, p1, p0, q1);
    const StrongSide strongQ = strongSide(q3, q2, q1, q0, p1);
    const __m128i strongOnP = _mm_and_si128(strong, writeP);
    const __m128i strongOnQ = _mm_and_si128(strong, writeQ);
    lines.samples[1] = Select(strongOnP, strongP.s2, p2);
    lines.samples[2] = Select(strongOnP, strongP.s1, lines.samples[2]);
    lines.samples[3] = Select(strongOnP, strongP.s0, lines.samples[3]);
    lines.samples[4] = Select(strongOnQ, strongQ.s0, lines.samples[4]);
    lines.samples[5] = Select(strongOnQ, strongQ.s1, lines.samples[5]);
    lines.samples[6] = Select(strongOnQ, strongQ.s2, q2);
  }
  StoreLines<kDir>(pix, stride, lines, segments);
}

// Both segments in one pass; a segment with tC 0 or below keeps its samples, and the stored rows
// (or columns) -1 and 0 then carry their unfiltered values.
template <EdgeDir kDir>
void DeblockChroma(uint8_t* pix, int stride, const int tc[2], const uint8_t noP[2],
                   const uint8_t noQ[2]) {
  const bool on[2] = {tc[0] > 0, tc[1] > 0};
  if (!on[0] && !on[1]) return;
  __m128i p1, p0, q0, q1;
  if constexpr (kDir == EdgeDir::kHorizontal) {
    p1 = simd::LoadWidened<8>(pix - 2 * stride);
    p0 = simd::LoadWidened<8>(pix - stride);
    q0 = simd::LoadWidened<8>(pix);
    q1 = simd::LoadWidened<8>(pix + stride);
  } else {
    // Columns -2 to 1 of each row, gathered into one vector per column.
    __m128i rows[2];
    for (int half = 0; half < 2; ++half) {
      int32_t words[4];
      for (int i = 0; i < 4; ++i) std::memcpy(&words[i], pix - 2 + (4 * half + i) * stride, 4);
      rows[half] =
          _mm_shuffle_epi8(_mm_setr_epi32(words[0], words[1], words[2], words[3]),
                           _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
    }
    const __m128i outer = _mm_unpacklo_epi32(rows[0], rows[1]);  // p1 of rows 0-7, then p0
    const __m128i inner = _mm_unpackhi_epi32(rows[0], rows[1]);  // q0, then q1
    p1 = simd::WidenLow(outer);
    p0 = simd::WidenHigh(outer);
    q0 = simd::WidenLow(inner);
    q1 = simd::WidenHigh(inner);
  }
  const __m128i tcs = SegmentValues(on[0] ? tc[0] : 0, on[1] ? tc[1] : 0);
  const __m128i raw = _mm_srai_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1)),
                    _mm_set1_epi16(4)),
      3);
  const __m128i delta = simd::Clip16(_mm_sub_epi16(_mm_setzero_si128(), tcs), tcs, raw);
  const __m128i deltaP = _mm_and_si128(delta, SegmentMask(!noP[0], !noP[1]));
  const __m128i deltaQ = _mm_and_si128(delta, SegmentMask(!noQ[0], !noQ[1]));
  const __m128i newP0 = _mm_add_epi16(p0, deltaP), newQ0 = _mm_sub_epi16(q0, deltaQ);
  if constexpr (kDir == EdgeDir::kHorizontal) {
    simd::Put<8>(pix - stride, _mm_packus_epi16(newP0, newP0));
    simd::Put<8>(pix, _mm_packus_epi16(newQ0, newQ0));
  } else {
    const __m128i pairs = _mm_packus_epi16(newP0, newQ0);
    const __m128i perRow = _mm_unpacklo_epi8(pairs, simd::HighHalf(pairs));
    alignas(16) uint16_t words[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), perRow);
    for (int line = 0; line < 8; ++line) std::memcpy(pix - 1 + line * stride, &words[line], 2);
  }
}

// Offsets looked up by byte: the band's distance from the first offset band, 0 to 3, or 4 for a
// band without offset. The offsets fit a byte at these bit depths.
template <int kBitDepth>
void SaoBand(uint8_t* dstBytes, const uint8_t* srcBytes, int dstStride, int srcStride,
             const HevcSaoParams& params, int width, int height, int c) {
  using Sample = SampleOf<kBitDepth>;
  constexpr int kShift = kBitDepth - 5;
  const int position = params.bandPosition[c];
  alignas(16) int8_t bytes[16] = {};
  int table[32] = {};
  for (int k = 0; k < 4; ++k) {
    bytes[k] = static_cast<int8_t>(params.offsetVal[c][k + 1]);
    table[(position + k) & 31] = params.offsetVal[c][k + 1];
  }
  const __m128i lookup = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i first = _mm_set1_epi16(static_cast<int16_t>(position));
  const __m128i bandMask = _mm_set1_epi16(31), none = _mm_set1_epi8(4);
  const __m128i maximum = _mm_set1_epi16((1 << kBitDepth) - 1);
  for (int y = 0; y < height; ++y) {
    auto* dst = reinterpret_cast<Sample*>(dstBytes + y * dstStride);
    const auto* src = reinterpret_cast<const Sample*>(srcBytes + y * srcStride);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
      __m128i s;
      if constexpr (kBitDepth == 8) {
        s = simd::LoadWidened<8>(src + x);
      } else {
        s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
      }
      const __m128i distance =
          _mm_and_si128(_mm_sub_epi16(_mm_srli_epi16(s, kShift), first), bandMask);
      const __m128i index = _mm_min_epu8(_mm_packus_epi16(distance, distance), none);
      const __m128i value = _mm_add_epi16(s, _mm_cvtepi8_epi16(_mm_shuffle_epi8(lookup, index)));
      if constexpr (kBitDepth == 8) {
        simd::Put<8>(dst + x, _mm_packus_epi16(value, value));
      } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                         simd::Clip16(_mm_setzero_si128(), maximum, value));
      }
    }
    for (; x < width; ++x) {
      dst[x] = static_cast<Sample>(ClipPixel<kBitDepth>(src[x] + table[src[x] >> kShift]));
    }
  }
}

}  // namespace

// The SSE4 loop-filter kernels under their table names.
inline constexpr DeblockChromaFn HevcDsp_DeblockChromaHorz_Sse4_8bit =
    DeblockChroma<EdgeDir::kHorizontal>;
inline constexpr DeblockChromaFn HevcDsp_DeblockChromaVert_Sse4_8bit =
    DeblockChroma<EdgeDir::kVertical>;
inline constexpr DeblockLumaFn HevcDsp_DeblockLumaHorz_Sse4_8bit =
    DeblockLuma<EdgeDir::kHorizontal>;
inline constexpr DeblockLumaFn HevcDsp_DeblockLumaVert_Sse4_8bit = DeblockLuma<EdgeDir::kVertical>;
inline constexpr SaoBandFn HevcDsp_SaoBand_Sse4_8bit = SaoBand<8>;
inline constexpr SaoBandFn HevcDsp_SaoBand_Sse4_10bit = SaoBand<10>;

template <int kBitDepth>
void FillLoopFilterSse4Kernels(HevcDspFuncs& funcs) {
  if constexpr (kBitDepth == 8) {
    funcs.deblockLuma[0] = DeblockLuma<EdgeDir::kHorizontal>;
    funcs.deblockLuma[1] = DeblockLuma<EdgeDir::kVertical>;
    funcs.deblockChroma[0] = DeblockChroma<EdgeDir::kHorizontal>;
    funcs.deblockChroma[1] = DeblockChroma<EdgeDir::kVertical>;
    for (int dir = 0; dir < 2; ++dir) {
      funcs.deblockLumaMasked[dir] = funcs.deblockLuma[dir];
      funcs.deblockChromaMasked[dir] = funcs.deblockChroma[dir];
    }
  }
  if constexpr (kBitDepth == 8 || kBitDepth == 10) funcs.saoBand = SaoBand<kBitDepth>;
}

template void FillLoopFilterSse4Kernels<8>(HevcDspFuncs&);
template void FillLoopFilterSse4Kernels<9>(HevcDspFuncs&);
template void FillLoopFilterSse4Kernels<10>(HevcDspFuncs&);

}  // namespace zorik::hevc
