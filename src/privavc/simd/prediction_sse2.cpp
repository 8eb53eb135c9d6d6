// SSE2 forms of the motion-compensation kernels, the averages and the line average.
#include <cstddef>
#include <cstring>

#include "common/simd.h"
#include "privavc/dsp/kernels.h"

namespace zorik::privavc {
namespace sse2 {
namespace {

using simd::Load;
using simd::Put;
using simd::WidenHigh;
using simd::WidenLow;

constexpr int kBlock = 16;

// Six-tap sums of 16 samples, along `step`, as two vectors of 16-bit lanes; exact, since every
// sum lies in -2550..10710. 20 centre - 5 inner is 5 (4 centre - inner), in shifts and adds.
ZORIK_ALWAYS_INLINE void SixTapSums(const uint8_t* s, ptrdiff_t step, __m128i& low, __m128i& high) {
  const __m128i m2 = Load<16>(s - 2 * step), m1 = Load<16>(s - step), z0 = Load<16>(s);
  const __m128i p1 = Load<16>(s + step), p2 = Load<16>(s + 2 * step), p3 = Load<16>(s + 3 * step);
  const auto sum = [&](auto widen) {
    const __m128i outer = _mm_add_epi16(widen(m2), widen(p3));
    const __m128i inner = _mm_add_epi16(widen(m1), widen(p2));
    const __m128i centre = _mm_add_epi16(widen(z0), widen(p1));
    const __m128i difference = _mm_sub_epi16(_mm_slli_epi16(centre, 2), inner);
    return _mm_add_epi16(outer, _mm_add_epi16(_mm_slli_epi16(difference, 2), difference));
  };
  low = sum([](__m128i v) { return WidenLow(v); });
  high = sum([](__m128i v) { return WidenHigh(v); });
}

ZORIK_ALWAYS_INLINE __m128i RoundHalf(__m128i low, __m128i high) {
  const __m128i sixteen = simd::Splat16(16);
  return _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(low, sixteen), 5),
                          _mm_srai_epi16(_mm_add_epi16(high, sixteen), 5));
}

// b, the horizontal half samples, of `rows` rows.
void HalfHorizontal(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int rows) {
  for (int y = 0; y < rows; ++y, src += srcStride, dst += dstStride) {
    __m128i low, high;
    SixTapSums(src, 1, low, high);
    Put<16>(dst, RoundHalf(low, high));
  }
}

// h, the vertical half samples.
void HalfVertical(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
  for (int y = 0; y < kBlock; ++y, src += srcStride, dst += dstStride) {
    __m128i low, high;
    SixTapSums(src, srcStride, low, high);
    Put<16>(dst, RoundHalf(low, high));
  }
}

// j: the taps down the unrounded horizontal sums, accumulated in 32 bits.
void Centre(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
  __m128i sums[kBlock + 5][2];
  for (int y = 0; y < kBlock + 5; ++y)
    SixTapSums(src + (y - 2) * srcStride, 1, sums[y][0], sums[y][1]);
  const __m128i one = simd::Splat16(1), minusFive = simd::Splat16(-5), twenty = simd::Splat16(20);
  const __m128i rounding = _mm_set1_epi32(512);
  for (int y = 0; y < kBlock; ++y, dst += dstStride) {
    __m128i halves[2];
    for (int half = 0; half < 2; ++half) {
      const __m128i* r = &sums[y][half];
      const auto column = [&](int i) { return r[2 * i]; };  // sums[y + i][half]
      __m128i words[2];
      for (int part = 0; part < 2; ++part) {
        const auto interleave = [&](__m128i a, __m128i b) {
          return part == 0 ? _mm_unpacklo_epi16(a, b) : _mm_unpackhi_epi16(a, b);
        };
        __m128i j1 = _mm_madd_epi16(interleave(column(0), column(5)), one);
        j1 = _mm_add_epi32(j1, _mm_madd_epi16(interleave(column(1), column(4)), minusFive));
        j1 = _mm_add_epi32(j1, _mm_madd_epi16(interleave(column(2), column(3)), twenty));
        words[part] = _mm_srai_epi32(_mm_add_epi32(j1, rounding), 10);
      }
      halves[half] = _mm_packs_epi32(words[0], words[1]);
    }
    Put<16>(dst, _mm_packus_epi16(halves[0], halves[1]));
  }
}

void Copy16(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
  for (int y = 0; y < kBlock; ++y) Put<16>(dst + y * dstStride, Load<16>(src + y * srcStride));
}

// Four-tap weights on the samples at offsets -1..2, by fraction, and their shifts. Every sum of
// one pass over samples lies in -1785..18105 and fits a 16-bit lane.
constexpr int kFourTap[4][4] = {{0, 1, 0, 0}, {-4, 53, 18, -3}, {-1, 9, 9, -1}, {-3, 18, 53, -4}};
constexpr int kFourTapShift[4] = {0, 6, 4, 6};

// The four-tap sums of the 8 samples at `s` (widened by `widen`), along `step`.
template <typename Widen>
ZORIK_ALWAYS_INLINE __m128i FourTapSums(const uint8_t* s, ptrdiff_t step, int f, Widen widen) {
  const int* t = kFourTap[f];
  __m128i sum = _mm_mullo_epi16(widen(Load<16>(s - step)), simd::Splat16(t[0]));
  for (int k = 1; k < 4; ++k) {
    const __m128i samples = widen(Load<16>(s + (k - 1) * step));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(samples, simd::Splat16(t[k])));
  }
  return sum;
}

// One direction only: Clip((sum + rounding) >> shift) over 16 samples a row.
void FourTapOneWay(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, ptrdiff_t step,
                   int f, int rounding) {
  const __m128i round = simd::Splat16(rounding);
  const int shift = kFourTapShift[f];
  for (int y = 0; y < kBlock; ++y, src += srcStride, dst += dstStride) {
    const __m128i low = FourTapSums(src, step, f, [](__m128i v) { return WidenLow(v); });
    const __m128i high = FourTapSums(src, step, f, [](__m128i v) { return WidenHigh(v); });
    Put<16>(dst, _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(low, round), shift),
                                  _mm_srai_epi16(_mm_add_epi16(high, round), shift)));
  }
}

// Both fractions: a vertical pass to 16-bit intermediates of columns -1..18, rounded to nearest,
// then the horizontal taps accumulated in 32 bits (the intermediates reach 2295), with ties down.
void FourTapTwoPass(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int fx,
                    int fy) {
  const int shift = kFourTapShift[fx] + kFourTapShift[fy] - 7;
  const __m128i round = simd::Splat16(1 << (shift - 1));
  const int* t = kFourTap[fx];
  const __m128i taps01 = simd::SplatPair(t[0], t[1]), taps23 = simd::SplatPair(t[2], t[3]);
  const __m128i rounding = _mm_set1_epi32(63);
  const auto vertical = [&](__m128i sum) {
    return _mm_srai_epi16(_mm_add_epi16(sum, round), shift);
  };
  for (int y = 0; y < kBlock; ++y, src += srcStride, dst += dstStride) {
    alignas(16) int16_t column[24];  // column c - 1 at index c
    const uint8_t* left = src - 1;
    simd::PutAligned(
        column, vertical(FourTapSums(left, srcStride, fy, [](__m128i v) { return WidenLow(v); })));
    simd::PutAligned(column + 8, vertical(FourTapSums(left, srcStride, fy,
                                                      [](__m128i v) { return WidenHigh(v); })));
    // Columns 15..18: four samples a row, so that nothing right of column 18 is read.
    __m128i tail = _mm_setzero_si128();
    for (int m = 0; m < 4; ++m) {
      const __m128i samples = simd::LoadWidened<4>(left + 16 + (m - 1) * srcStride);
      tail = _mm_add_epi16(tail, _mm_mullo_epi16(samples, simd::Splat16(kFourTap[fy][m])));
    }
    simd::PutAligned(column + 16, vertical(tail));
    __m128i halves[2];
    for (int half = 0; half < 2; ++half) {
      const int16_t* c = column + 8 * half;
      const __m128i c0 = Load<16>(c), c1 = Load<16>(c + 1), c2 = Load<16>(c + 2);
      const __m128i c3 = Load<16>(c + 3);
      const auto sum = [&](auto interleave) {
        const __m128i s = _mm_add_epi32(_mm_madd_epi16(interleave(c0, c1), taps01),
                                        _mm_madd_epi16(interleave(c2, c3), taps23));
        return _mm_srai_epi32(_mm_add_epi32(s, rounding), 7);
      };
      const __m128i low = sum([](__m128i a, __m128i b) { return _mm_unpacklo_epi16(a, b); });
      const __m128i high = sum([](__m128i a, __m128i b) { return _mm_unpackhi_epi16(a, b); });
      halves[half] = _mm_packs_epi32(low, high);
    }
    Put<16>(dst, _mm_packus_epi16(halves[0], halves[1]));
  }
}

void PrivAvcDec_Average16x16_Sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int dstStride) {
  for (int y = 0; y < kBlock; ++y, dst += dstStride) {
    Put<16>(dst, _mm_avg_epu8(simd::LoadAligned(a + 16 * y), simd::LoadAligned(b + 16 * y)));
  }
}

void PrivAvcDec_Average8x8_Sse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int dstStride) {
  for (int y = 0; y < 8; y += 2, dst += 2 * dstStride) {
    const __m128i average =
        _mm_avg_epu8(simd::LoadAligned(a + 8 * y), simd::LoadAligned(b + 8 * y));
    Put<8>(dst, average);
    Put<8>(dst + dstStride, simd::HighHalf(average));
  }
}

void PrivAvcDec_LumaMc6Tap_Sse2(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride,
                                int fx, int fy) {
  // G, b, h or j, possibly a column or row further, into `plane`.
  const auto fill = [&](const SixTapPick& pick, uint8_t* plane, int planeStride) {
    const uint8_t* at = src + pick.dy * srcStride + pick.dx;
    switch (pick.sample) {
      case kG:
        return Copy16(at, srcStride, plane, planeStride);
      case kB:
        return HalfHorizontal(at, srcStride, plane, planeStride, kBlock);
      case kH:
        return HalfVertical(at, srcStride, plane, planeStride);
      default:
        return Centre(at, srcStride, plane, planeStride);
    }
  };
  const SixTapPick(&picks)[2] = kSixTapPicks[fx + 4 * fy];
  // The integer and half-sample positions average a value with itself.
  if (fx % 2 == 0 && fy % 2 == 0) return fill(picks[0], dst, dstStride);
  alignas(16) uint8_t first[kBlock * kBlock], second[kBlock * kBlock];
  fill(picks[0], first, kBlock);
  fill(picks[1], second, kBlock);
  PrivAvcDec_Average16x16_Sse2(dst, first, second, dstStride);
}

void PrivAvcDec_LumaMcBilinear_Sse2(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride,
                                    int fx, int fy) {
  // Half-sample positions only; a quarter fraction is read as the half below it. The centre
  // averages two rounded horizontal averages.
  const bool horizontal = fx & 2, vertical = fy & 2;
  for (int y = 0; y < kBlock; ++y, src += srcStride, dst += dstStride) {
    __m128i value = Load<16>(src);
    if (horizontal) value = _mm_avg_epu8(value, Load<16>(src + 1));
    if (vertical) {
      __m128i below = Load<16>(src + srcStride);
      if (horizontal) below = _mm_avg_epu8(below, Load<16>(src + srcStride + 1));
      value = _mm_avg_epu8(value, below);
    }
    Put<16>(dst, value);
  }
}

void PrivAvcDec_LumaMc4Tap_Sse2(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride,
                                int fx, int fy) {
  if (fx == 0 && fy == 0) return Copy16(src, srcStride, dst, dstStride);
  // One direction rounds ties down horizontally and up vertically.
  if (fy == 0) {
    return FourTapOneWay(src, srcStride, dst, dstStride, 1, fx, (1 << (kFourTapShift[fx] - 1)) - 1);
  }
  if (fx == 0) {
    return FourTapOneWay(src, srcStride, dst, dstStride, srcStride, fy,
                         1 << (kFourTapShift[fy] - 1));
  }
  FourTapTwoPass(src, srcStride, dst, dstStride, fx, fy);
}

// H.264 8.4.2.2.2 in 16-bit lanes: the weighted sum is at most 64 x 255.
void PrivAvcDec_ChromaMc8x8_Sse2(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride,
                                 int dx, int dy) {
  if (dx == 0 && dy == 0) {
    // A weight of 64 on one sample: (64 A + 32) >> 6 = A.
    for (int y = 0; y < 8; ++y) Put<8>(dst + y * dstStride, Load<8>(src + y * srcStride));
    return;
  }
  // The weights factor into a horizontal step, 8 A + dx (B - A), and a vertical one between the
  // rows' results, 8 H0 + dy (H1 - H0): one multiply each. Every term stays within 16 bits (at
  // most 64 x 255), and each row's horizontal result serves the next one.
  const __m128i horizontal = simd::Splat16(dx), vertical = simd::Splat16(dy);
  const __m128i rounding = simd::Splat16(32);
  const auto interpolate = [&](const uint8_t* row) {
    const __m128i left = simd::LoadWidened<8>(row), right = simd::LoadWidened<8>(row + 1);
    return _mm_add_epi16(_mm_slli_epi16(left, 3),
                         _mm_mullo_epi16(_mm_sub_epi16(right, left), horizontal));
  };
  __m128i top = interpolate(src);
  for (int y = 0; y < 8; ++y, dst += dstStride) {
    src += srcStride;
    const __m128i bottom = interpolate(src);
    __m128i sum = _mm_add_epi16(_mm_slli_epi16(top, 3),
                                _mm_mullo_epi16(_mm_sub_epi16(bottom, top), vertical));
    sum = _mm_srli_epi16(_mm_add_epi16(sum, rounding), 6);
    Put<8>(dst, _mm_packus_epi16(sum, sum));
    top = bottom;
  }
}

void PrivAvcDec_LineAverage_Sse2(const uint8_t* src, uint8_t* dst, int width, int lines) {
  for (int i = 0; i + 1 < lines; ++i, src += width, dst += width) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
      Put<16>(dst + x, _mm_avg_epu8(Load<16>(src + x), Load<16>(src + width + x)));
    }
    for (; x < width; ++x) dst[x] = static_cast<uint8_t>((src[x] + src[x + width] + 1) >> 1);
  }
  if (lines > 0) std::memcpy(dst, src, width);
}

}  // namespace
}  // namespace sse2

void FillPredictionKernels_Sse2(PrivAvcKernelTable& table) {
  table.lumaMc[kLumaBilinear] = sse2::PrivAvcDec_LumaMcBilinear_Sse2;
  table.lumaMc[kLuma6Tap] = sse2::PrivAvcDec_LumaMc6Tap_Sse2;
  table.lumaMc[kLuma4Tap] = sse2::PrivAvcDec_LumaMc4Tap_Sse2;
  table.chromaMc8x8 = sse2::PrivAvcDec_ChromaMc8x8_Sse2;
  table.average16x16 = sse2::PrivAvcDec_Average16x16_Sse2;
  table.average8x8 = sse2::PrivAvcDec_Average8x8_Sse2;
  table.lineAverage = sse2::PrivAvcDec_LineAverage_Sse2;
}

}  // namespace zorik::privavc
