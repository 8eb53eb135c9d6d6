// SSE2 forms of the motion-compensation kernels, the averages and the line average.
#include <cstddef>
#include <cstring>

#include "common/simd.h"
#include "privavc/dsp/kernels.h"

namespace zorik::privavc::sse2 {
namespace {

using simd::Load;
using simd::Put;
using simd::WidenHigh;
using simd::WidenLow;

constexpr int kBlock = 16;

// Six-tap sums of 16 samples, along `step`, as two vectors of 16-bit lanes; exact, since every
// sum lies in -2550..10710.
ZORIK_ALWAYS_INLINE void SixTapSums(const uint8_t* s, ptrdiff_t step, __m128i& low, __m128i& high) {
  const __m128i m2 = Load<16>(s - 2 * step), m1 = Load<16>(s - step), z0 = Load<16>(s);
  const __m128i p1 = Load<16>(s + step), p2 = Load<16>(s + 2 * step), p3 = Load<16>(s + 3 * step);
  const __m128i five = simd::Splat16(5), twenty = simd::Splat16(20);
  const auto sum = [&](auto widen) {
    const __m128i outer = _mm_add_epi16(widen(m2), widen(p3));
    const __m128i inner = _mm_add_epi16(widen(m1), widen(p2));
    const __m128i centre = _mm_add_epi16(widen(z0), widen(p1));
    return _mm_add_epi16(_mm_sub_epi16(outer, _mm_mullo_epi16(inner, five)),
                         _mm_mullo_epi16(centre, twenty));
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

}  // namespace

void Average16x16(uint8_t* dst, const uint8_t* a, const uint8_t* b, int dstStride) {
  for (int y = 0; y < kBlock; ++y, dst += dstStride) {
    Put<16>(dst, _mm_avg_epu8(simd::LoadAligned(a + 16 * y), simd::LoadAligned(b + 16 * y)));
  }
}

void Average8x8(uint8_t* dst, const uint8_t* a, const uint8_t* b, int dstStride) {
  for (int y = 0; y < 8; y += 2, dst += 2 * dstStride) {
    const __m128i average =
        _mm_avg_epu8(simd::LoadAligned(a + 8 * y), simd::LoadAligned(b + 8 * y));
    Put<8>(dst, average);
    Put<8>(dst + dstStride, simd::HighHalf(average));
  }
}

void LumaMc6Tap(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int fx, int fy) {
  const int position = fx + 4 * fy;
  switch (position) {
    case 0:
      return Copy16(src, srcStride, dst, dstStride);
    case 2:
      return HalfHorizontal(src, srcStride, dst, dstStride, kBlock);
    case 8:
      return HalfVertical(src, srcStride, dst, dstStride);
    case 10:
      return Centre(src, srcStride, dst, dstStride);
    default:
      break;
  }
  // A quarter position averages two of G, b, h and j, each possibly a column or row further.
  alignas(16) uint8_t first[kBlock * kBlock], second[kBlock * kBlock];
  const uint8_t* nextRow = src + srcStride;
  switch (position) {
    case 1:
      Copy16(src, srcStride, first, kBlock);
      HalfHorizontal(src, srcStride, second, kBlock, kBlock);
      break;
    case 3:
      Copy16(src + 1, srcStride, first, kBlock);
      HalfHorizontal(src, srcStride, second, kBlock, kBlock);
      break;
    case 4:
      Copy16(src, srcStride, first, kBlock);
      HalfVertical(src, srcStride, second, kBlock);
      break;
    case 5:
      HalfHorizontal(src, srcStride, first, kBlock, kBlock);
      HalfVertical(src, srcStride, second, kBlock);
      break;
    case 6:
      HalfHorizontal(src, srcStride, first, kBlock, kBlock);
      Centre(src, srcStride, second, kBlock);
      break;
    case 7:
      HalfHorizontal(src, srcStride, first, kBlock, kBlock);
      HalfVertical(src + 1, srcStride, second, kBlock);
      break;
    case 9:
      HalfVertical(src, srcStride, first, kBlock);
      Centre(src, srcStride, second, kBlock);
      break;
    case 11:
      HalfVertical(src + 1, srcStride, first, kBlock);
      Centre(src, srcStride, second, kBlock);
      break;
    case 12:
      Copy16(nextRow, srcStride, first, kBlock);
      HalfVertical(src, srcStride, second, kBlock);
      break;
    case 13:
      HalfHorizontal(nextRow, srcStride, first, kBlock, kBlock);
      HalfVertical(src, srcStride, second, kBlock);
      break;
    case 14:
      HalfHorizontal(nextRow, srcStride, first, kBlock, kBlock);
      Centre(src, srcStride, second, kBlock);
      break;
    default:
      HalfHorizontal(nextRow, srcStride, first, kBlock, kBlock);
      HalfVertical(src + 1, srcStride, second, kBlock);
      break;
  }
  Average16x16(dst, first, second, dstStride);
}

// H.264 8.4.2.2.2 in 16-bit lanes: the weighted sum is at most 64 x 255.
void ChromaMc8x8(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int dx, int dy) {
  if (dx == 0 && dy == 0) {
    // A weight of 64 on one sample: (64 A + 32) >> 6 = A.
    for (int y = 0; y < 8; ++y) Put<8>(dst + y * dstStride, Load<8>(src + y * srcStride));
    return;
  }
  const __m128i a = simd::Splat16((8 - dx) * (8 - dy)), b = simd::Splat16(dx * (8 - dy));
  const __m128i c = simd::Splat16((8 - dx) * dy), d = simd::Splat16(dx * dy);
  const __m128i rounding = simd::Splat16(32);
  __m128i top = simd::LoadWidened<8>(src), topRight = simd::LoadWidened<8>(src + 1);
  for (int y = 0; y < 8; ++y, dst += dstStride) {
    src += srcStride;
    const __m128i bottom = simd::LoadWidened<8>(src), bottomRight = simd::LoadWidened<8>(src + 1);
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(top, a), _mm_mullo_epi16(topRight, b));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(bottom, c));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(bottomRight, d));
    sum = _mm_srli_epi16(_mm_add_epi16(sum, rounding), 6);
    Put<8>(dst, _mm_packus_epi16(sum, sum));
    top = bottom;
    topRight = bottomRight;
  }
}

void LineAverage(const uint8_t* src, uint8_t* dst, int width, int lines) {
  for (int i = 0; i + 1 < lines; ++i, src += width, dst += width) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
      Put<16>(dst + x, _mm_avg_epu8(Load<16>(src + x), Load<16>(src + width + x)));
    }
    for (; x < width; ++x) dst[x] = static_cast<uint8_t>((src[x] + src[x + width] + 1) >> 1);
  }
  if (lines > 0) std::memcpy(dst, src, width);
}

}  // namespace zorik::privavc::sse2
