// SSE2 forms of intra prediction: every mode of Intra_8x8 and the DC, horizontal and vertical
// modes of Intra_16x16 and chroma. For Intra_8x8 (H.264 8.3.2.2) the filtered neighbours of the
// block lie in one line of bytes, F: the left column from bottom to top, the top-left sample and
// the sixteen samples above and above-right,
//
//   F[7 - y] = P'(-1, y),  F[8] = P'(-1, -1),  F[9 + x] = P'(x, -1),
//
// so that every directional mode reads each row as a window of a line made from F by the [1 2 1]
// or [1 1] filter, and each row is the one before it moved by a sample or two.
#include <cstring>
#include <utility>

#include "h264/simd/lanes.h"
#include "h264/simd/simd_dsp.h"

namespace zorik::h264 {

namespace {

using namespace simd_lanes;

constexpr int kCorner = 8;  // F's index of P'(-1, -1)

// (a + 2b + c + 2) >> 2 per byte: the rounding average of b and the floor average of a and c.
ZORIK_ALWAYS_INLINE __m128i Filter3(__m128i a, __m128i b, __m128i c) {
  const __m128i floor =
      _mm_sub_epi8(_mm_avg_epu8(a, c), _mm_and_si128(_mm_xor_si128(a, c), Splat8(1)));
  return _mm_avg_epu8(floor, b);
}

int Filter3(int a, int b, int c) { return (a + 2 * b + c + 2) >> 2; }

// F, and beyond its 25 bytes the last top sample repeated, for the diagonal that reads one past
// it. Neighbours that are not available filter to 0, the top-left one to 128 (8.3.2.2.1 leaves
// them undefined; these are the portable form's values).
struct FilteredLine {
  alignas(16) uint8_t f[32];

  FilteredLine(const uint8_t* dst, int stride, int available) {
    const uint8_t* above = dst - stride;
    const bool top = available & kTop, left = available & kLeft;
    const bool topLeft = available & kTopLeft, topRight = available & kTopRight;
    // The unfiltered line, one byte later, with its ends repeated: u[1 + i] holds F's sample i.
    alignas(16) uint8_t u[48];
    for (int y = 0; y < 8; ++y) u[kCorner - y] = dst[y * stride - 1];
    u[0] = u[1];
    u[1 + kCorner] = topLeft ? above[-1] : 128;
    std::memcpy(u + 2 + kCorner, above, 8);
    if (topRight) {
      std::memcpy(u + 10 + kCorner, above + 8, 8);
    } else {
      std::memset(u + 10 + kCorner, above[7], 8);
    }
    std::memset(u + 18 + kCorner, above[topRight ? 15 : 7], sizeof(u) - 18 - kCorner);
    for (int half = 0; half < 2; ++half) {
      const uint8_t* v = u + 16 * half;
      Put<16>(f + 16 * half, Filter3(Load<16>(v), Load<16>(v + 1), Load<16>(v + 2)));
    }
    const int t0 = u[2 + kCorner], t1 = u[3 + kCorner], l0 = u[kCorner], l1 = u[kCorner - 1];
    const int corner = u[1 + kCorner];
    if (!topLeft) {
      f[kCorner - 1] = static_cast<uint8_t>(Filter3(l0, l0, l1));
      f[kCorner + 1] = static_cast<uint8_t>(Filter3(t0, t0, t1));
      f[kCorner] = 128;
    } else if (!(top && left)) {
      f[kCorner] = static_cast<uint8_t>(top    ? Filter3(corner, corner, t0)
                                        : left ? Filter3(corner, corner, l0)
                                               : corner);
    }
    if (!top) std::memset(f + kCorner + 1, 0, 16);
    if (!left) std::memset(f, 0, kCorner);
    std::memset(f + kCorner + 17, f[kCorner + 16], sizeof(f) - kCorner - 17);
  }

  __m128i At(int index) const { return Load<16>(f + index); }
};

// The eight rows, row y from `row(y)`.
template <typename Row>
ZORIK_ALWAYS_INLINE void PutRows(uint8_t* dst, int stride, Row&& row) {
  [&]<int... kY>(std::integer_sequence<int, kY...>) {
    (Put<8>(dst + kY * stride, row(std::integral_constant<int, kY>{})), ...);
  }
  (std::make_integer_sequence<int, 8>{});
}

// The nine modes of Intra_8x8, in the order of Intra8x8PredMode.
ZORIK_ALWAYS_INLINE void Vertical8x8(uint8_t* dst, int stride, const FilteredLine& n) {
  const __m128i top = n.At(kCorner + 1);
  PutRows(dst, stride, [&](auto) { return top; });
}

ZORIK_ALWAYS_INLINE void Horizontal8x8(uint8_t* dst, int stride, const FilteredLine& n) {
  PutRows(dst, stride, [&](auto y) { return Splat8(n.f[kCorner - 1 - y]); });
}

ZORIK_ALWAYS_INLINE void Dc8x8(uint8_t* dst, int stride, const FilteredLine& n, int available) {
  const __m128i zero = _mm_setzero_si128();
  const int sumTop = _mm_cvtsi128_si32(_mm_sad_epu8(Load<8>(n.f + kCorner + 1), zero));
  const int sumLeft = _mm_cvtsi128_si32(_mm_sad_epu8(Load<8>(n.f), zero));
  const bool top = available & kTop, left = available & kLeft;
  const int dc = top && left ? (sumTop + sumLeft + 8) >> 4
                 : top       ? (sumTop + 4) >> 3
                 : left      ? (sumLeft + 4) >> 3
                             : 128;
  const __m128i rows = Splat8(dc);
  PutRows(dst, stride, [&](auto) { return rows; });
}

// Row y is the filtered top line from x + y.
ZORIK_ALWAYS_INLINE void DiagonalDownLeft8x8(uint8_t* dst, int stride, const FilteredLine& n) {
  const __m128i line = Filter3(n.At(kCorner + 1), n.At(kCorner + 2), n.At(kCorner + 3));
  PutRows(dst, stride, [&](auto y) { return _mm_srli_si128(line, y); });
}

// Sample (x, y) is the filtered F at 8 + x - y.
ZORIK_ALWAYS_INLINE void DiagonalDownRight8x8(uint8_t* dst, int stride, const FilteredLine& n) {
  const __m128i line = Filter3(n.At(0), n.At(1), n.At(2));
  PutRows(dst, stride, [&](auto y) { return _mm_srli_si128(line, 7 - y); });
}

// Rows 0 and 1 are the [1 1] and [1 2 1] lines from the corner; every row below repeats the one
// two above it a sample to the right, after a sample of the left column's [1 2 1] line.
ZORIK_ALWAYS_INLINE void VerticalRight8x8(uint8_t* dst, int stride, const FilteredLine& n) {
  const __m128i pairs = _mm_avg_epu8(n.At(kCorner), n.At(kCorner + 1));
  const __m128i triples = Filter3(n.At(kCorner - 1), n.At(kCorner), n.At(kCorner + 1));
  alignas(16) uint8_t left[16];  // the [1 2 1] line of F from F[i]; row y starts with i = 8 - y
  Put<16>(left, Filter3(n.At(0), n.At(1), n.At(2)));
  __m128i rows[2] = {pairs, triples};
  for (int y = 0; y < 8; ++y) {
    __m128i& row = rows[y & 1];
    if (y >= 2) row = _mm_or_si128(_mm_slli_si128(row, 1), _mm_cvtsi32_si128(left[8 - y]));
    Put<8>(dst + y * stride, row);
  }
}

// The [1 1] and [1 2 1] lines of F interleaved, then the [1 2 1] line of the top samples; row y
// starts 2 (7 - y) bytes into it.
ZORIK_ALWAYS_INLINE void HorizontalDown8x8(uint8_t* dst, int stride, const FilteredLine& n) {
  const __m128i pairs = _mm_avg_epu8(n.At(0), n.At(1));
  const __m128i triples = Filter3(n.At(0), n.At(1), n.At(2));
  const __m128i low = _mm_unpacklo_epi8(pairs, triples);
  const __m128i high = _mm_srli_si128(triples, 8);
  PutRows(dst, stride, [&](auto y) {
    constexpr int kStart = 2 * (7 - y);
    if constexpr (kStart == 0) {
      return low;
    } else {
      return _mm_or_si128(_mm_srli_si128(low, kStart), _mm_slli_si128(high, 16 - kStart));
    }
  });
}

// Even rows the [1 1] line of the top samples, odd rows the [1 2 1] line, each pair of rows a
// sample further along.
ZORIK_ALWAYS_INLINE void VerticalLeft8x8(uint8_t* dst, int stride, const FilteredLine& n) {
  const __m128i pairs = _mm_avg_epu8(n.At(kCorner + 1), n.At(kCorner + 2));
  const __m128i triples = Filter3(n.At(kCorner + 1), n.At(kCorner + 2), n.At(kCorner + 3));
  PutRows(dst, stride, [&](auto y) { return _mm_srli_si128(y % 2 == 0 ? pairs : triples, y / 2); });
}

// The [1 1] and [1 2 1] lines of the left column from the top, interleaved, the last sample
// repeated beyond it; row y starts 2y bytes in.
ZORIK_ALWAYS_INLINE void HorizontalUp8x8(uint8_t* dst, int stride, const FilteredLine& n) {
  alignas(16) uint8_t column[16];
  for (int y = 0; y < 8; ++y) column[y] = n.f[kCorner - 1 - y];
  std::memset(column + 8, column[7], 8);
  const __m128i l0 = Load<16>(column), l1 = _mm_srli_si128(l0, 1);
  const __m128i l1Padded = _mm_or_si128(l1, _mm_slli_si128(_mm_srli_si128(l0, 15), 15));
  const __m128i l2 =
      _mm_or_si128(_mm_srli_si128(l1Padded, 1), _mm_slli_si128(_mm_srli_si128(l0, 15), 15));
  const __m128i pairs = _mm_avg_epu8(l0, l1Padded);
  const __m128i triples = Filter3(l0, l1Padded, l2);
  const __m128i low = _mm_unpacklo_epi8(pairs, triples);
  const __m128i high = _mm_unpackhi_epi8(pairs, triples);
  PutRows(dst, stride, [&](auto y) {
    constexpr int kStart = 2 * y;
    if constexpr (kStart == 0) {
      return low;
    } else {
      return _mm_or_si128(_mm_srli_si128(low, kStart), _mm_slli_si128(high, 16 - kStart));
    }
  });
}

template <int kMode>
void Predict8x8Sse2(uint8_t* dst, int stride, int available) {
  const FilteredLine n(dst, stride, available);
  if constexpr (kMode == 0) Vertical8x8(dst, stride, n);
  if constexpr (kMode == 1) Horizontal8x8(dst, stride, n);
  if constexpr (kMode == 2) Dc8x8(dst, stride, n, available);
  if constexpr (kMode == 3) DiagonalDownLeft8x8(dst, stride, n);
  if constexpr (kMode == 4) DiagonalDownRight8x8(dst, stride, n);
  if constexpr (kMode == 5) VerticalRight8x8(dst, stride, n);
  if constexpr (kMode == 6) HorizontalDown8x8(dst, stride, n);
  if constexpr (kMode == 7) VerticalLeft8x8(dst, stride, n);
  if constexpr (kMode == 8) HorizontalUp8x8(dst, stride, n);
}

// Intra_16x16 (8.3.3) in the table's order: DC, horizontal, vertical.
template <int kEntry>
void Predict16x16Sse2(uint8_t* dst, int stride, int available) {
  const uint8_t* above = dst - stride;
  if constexpr (kEntry == 0) {
    int sum = 0, count = 0;
    if (available & kTop) {
      const __m128i sums = _mm_sad_epu8(Load<16>(above), _mm_setzero_si128());
      sum += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(HighHalf(sums));
      count += 16;
    }
    if (available & kLeft) {
      for (int y = 0; y < 16; ++y) sum += dst[y * stride - 1];
      count += 16;
    }
    const __m128i dc = Splat8(count == 32 ? (sum + 16) >> 5 : count == 16 ? (sum + 8) >> 4 : 128);
    for (int y = 0; y < 16; ++y) Put<16>(dst + y * stride, dc);
  } else if constexpr (kEntry == 1) {
    for (int y = 0; y < 16; ++y) Put<16>(dst + y * stride, Splat8(dst[y * stride - 1]));
  } else {
    const __m128i top = Load<16>(above);
    for (int y = 0; y < 16; ++y) Put<16>(dst + y * stride, top);
  }
}

// Chroma (8.3.4) on interleaved Cb/Cr, in the table's order: DC, horizontal, vertical.
template <int kMode>
void PredictChromaSse2(uint8_t* dst, int stride, int available) {
  const uint8_t* above = dst - stride;
  if constexpr (kMode == 0) {
    // Sums of four samples: [component][half] of the row above and of the left column.
    int top[2][2], left[2][2];
    const __m128i row = Load<16>(above), zero = _mm_setzero_si128();
    for (int c = 0; c < 2; ++c) {
      const __m128i samples =
          c == 0 ? _mm_and_si128(row, _mm_set1_epi16(0xFF)) : _mm_srli_epi16(row, 8);
      const __m128i sums = _mm_sad_epu8(samples, zero);
      top[c][0] = _mm_cvtsi128_si32(sums);
      top[c][1] = _mm_cvtsi128_si32(HighHalf(sums));
      for (int half = 0; half < 2; ++half) {
        const uint8_t* column = dst + 4 * half * stride - 2 + c;
        left[c][half] = column[0] + column[stride] + column[2 * stride] + column[3 * stride];
      }
    }
    const bool hasTop = available & kTop, hasLeft = available & kLeft;
    // The corner blocks use both sides; the other two prefer their outer side.
    const auto dc = [&](int c, int blockX, int blockY) {
      const int t = top[c][blockX], l = left[c][blockY];
      if (blockX == blockY) {
        return hasTop && hasLeft ? (t + l + 4) >> 3
               : hasLeft         ? (l + 2) >> 2
               : hasTop          ? (t + 2) >> 2
                                 : 128;
      }
      if (blockX == 1) return hasTop ? (t + 2) >> 2 : hasLeft ? (l + 2) >> 2 : 128;
      return hasLeft ? (l + 2) >> 2 : hasTop ? (t + 2) >> 2 : 128;
    };
    for (int blockY = 0; blockY < 2; ++blockY) {
      const auto pair = [&](int blockX) {
        return dc(0, blockX, blockY) | dc(1, blockX, blockY) << 8;
      };
      const __m128i rows = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(pair(0))),
                                              _mm_set1_epi16(static_cast<int16_t>(pair(1))));
      for (int y = 4 * blockY; y < 4 * blockY + 4; ++y) Put<16>(dst + y * stride, rows);
    }
  } else if constexpr (kMode == 1) {
    for (int y = 0; y < 8; ++y) {
      const uint8_t* pair = dst + y * stride - 2;
      Put<16>(dst + y * stride, _mm_set1_epi16(static_cast<int16_t>(pair[0] | pair[1] << 8)));
    }
  } else {
    const __m128i top = Load<16>(above);
    for (int y = 0; y < 8; ++y) Put<16>(dst + y * stride, top);
  }
}

// Byte 15 of each of 16 rows, in row order: each interleave keeps the high halves, so the last
// byte of every row moves up to the end and then, eight rows at a time, into place.
ZORIK_ALWAYS_INLINE __m128i LastBytes(const __m128i (&r)[16]) {
  __m128i pairs[8], quads[4], octets[2];
  for (int i = 0; i < 8; ++i) pairs[i] = _mm_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
  for (int i = 0; i < 4; ++i) quads[i] = _mm_unpackhi_epi16(pairs[2 * i], pairs[2 * i + 1]);
  for (int i = 0; i < 2; ++i) octets[i] = _mm_unpackhi_epi32(quads[2 * i], quads[2 * i + 1]);
  return _mm_unpackhi_epi64(octets[0], octets[1]);
}

// The last 16-bit pair of each of 8 rows, likewise.
ZORIK_ALWAYS_INLINE __m128i LastPairs(const __m128i (&r)[8]) {
  __m128i quads[4], octets[2];
  for (int i = 0; i < 4; ++i) quads[i] = _mm_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
  for (int i = 0; i < 2; ++i) octets[i] = _mm_unpackhi_epi32(quads[2 * i], quads[2 * i + 1]);
  return _mm_unpackhi_epi64(octets[0], octets[1]);
}

}  // namespace

inline constexpr IntraKernel H264Dsp_IntraPred16x16Dc_Sse2 = Predict16x16Sse2<0>;
inline constexpr IntraKernel H264Dsp_IntraPred16x16Horizontal_Sse2 = Predict16x16Sse2<1>;
inline constexpr IntraKernel H264Dsp_IntraPred16x16Vertical_Sse2 = Predict16x16Sse2<2>;
inline constexpr IntraKernel H264Dsp_IntraPredChromaDc_Sse2 = PredictChromaSse2<0>;
inline constexpr IntraKernel H264Dsp_IntraPredChromaHorizontal_Sse2 = PredictChromaSse2<1>;
inline constexpr IntraKernel H264Dsp_IntraPredChromaVertical_Sse2 = PredictChromaSse2<2>;
inline constexpr IntraKernel H264Dsp_IntraPred8x8Vertical_Sse2 = Predict8x8Sse2<0>;
inline constexpr IntraKernel H264Dsp_IntraPred8x8Horizontal_Sse2 = Predict8x8Sse2<1>;
inline constexpr IntraKernel H264Dsp_IntraPred8x8Dc_Sse2 = Predict8x8Sse2<2>;
inline constexpr IntraKernel H264Dsp_IntraPred8x8DiagDownLeft_Sse2 = Predict8x8Sse2<3>;
inline constexpr IntraKernel H264Dsp_IntraPred8x8DiagDownRight_Sse2 = Predict8x8Sse2<4>;
inline constexpr IntraKernel H264Dsp_IntraPred8x8VerticalRight_Sse2 = Predict8x8Sse2<5>;
inline constexpr IntraKernel H264Dsp_IntraPred8x8HorizontalDown_Sse2 = Predict8x8Sse2<6>;
inline constexpr IntraKernel H264Dsp_IntraPred8x8VerticalLeft_Sse2 = Predict8x8Sse2<7>;
inline constexpr IntraKernel H264Dsp_IntraPred8x8HorizontalUp_Sse2 = Predict8x8Sse2<8>;

void H264Dsp_SaveIntraNeighbours_Sse2(const uint8_t* luma, const uint8_t* chroma, int stride,
                                      uint8_t* lumaLine, uint8_t* chromaLine, uint8_t* leftColumn) {
  __m128i lumaRows[16], chromaRows[8];
  for (int y = 0; y < 16; ++y) lumaRows[y] = Load<16>(luma + y * stride);
  for (int y = 0; y < 8; ++y) chromaRows[y] = Load<16>(chroma + y * stride);
  Put<16>(lumaLine, lumaRows[15]);
  Put<16>(chromaLine, chromaRows[7]);
  Put<16>(leftColumn, LastBytes(lumaRows));
  Put<16>(leftColumn + 16, LastPairs(chromaRows));
}

void H264Dsp_FillIntraSse2(H264DspTable& table) {
  table.saveIntraNeighbours = H264Dsp_SaveIntraNeighbours_Sse2;
  table.intra.pred16x16[0] = H264Dsp_IntraPred16x16Dc_Sse2;
  table.intra.pred16x16[1] = H264Dsp_IntraPred16x16Horizontal_Sse2;
  table.intra.pred16x16[2] = H264Dsp_IntraPred16x16Vertical_Sse2;
  table.intra.chroma[0] = H264Dsp_IntraPredChromaDc_Sse2;
  table.intra.chroma[1] = H264Dsp_IntraPredChromaHorizontal_Sse2;
  table.intra.chroma[2] = H264Dsp_IntraPredChromaVertical_Sse2;
  table.intra.pred8x8[0] = H264Dsp_IntraPred8x8Vertical_Sse2;
  table.intra.pred8x8[1] = H264Dsp_IntraPred8x8Horizontal_Sse2;
  table.intra.pred8x8[2] = H264Dsp_IntraPred8x8Dc_Sse2;
  table.intra.pred8x8[3] = H264Dsp_IntraPred8x8DiagDownLeft_Sse2;
  table.intra.pred8x8[4] = H264Dsp_IntraPred8x8DiagDownRight_Sse2;
  table.intra.pred8x8[5] = H264Dsp_IntraPred8x8VerticalRight_Sse2;
  table.intra.pred8x8[6] = H264Dsp_IntraPred8x8HorizontalDown_Sse2;
  table.intra.pred8x8[7] = H264Dsp_IntraPred8x8VerticalLeft_Sse2;
  table.intra.pred8x8[8] = H264Dsp_IntraPred8x8HorizontalUp_Sse2;
}

}  // namespace zorik::h264
