// The MMX copy and the SSE averaging half-sample predictions (MMX registers with the SSE integer
// extensions), which processors without SSE2 run.
#include <xmmintrin.h>

#include "common/simd_mmx.h"
#include "mpeg4/kernels.h"

namespace zorik::mpeg4 {
namespace {

using simd::LoadMmx;
using simd::PutMmx;

// Eight samples widened to 16-bit lanes, in two halves.
struct Lanes {
  __m64 low, high;
};

ZORIK_ALWAYS_INLINE Lanes Widen(const uint8_t* src) {
  const __m64 bytes = LoadMmx(src), zero = _mm_setzero_si64();
  return {_mm_unpacklo_pi8(bytes, zero), _mm_unpackhi_pi8(bytes, zero)};
}

ZORIK_ALWAYS_INLINE void Add(Lanes& sum, const uint8_t* src) {
  const Lanes more = Widen(src);
  sum.low = _mm_add_pi16(sum.low, more.low);
  sum.high = _mm_add_pi16(sum.high, more.high);
}

// The prediction of ISO/IEC 14496-2 7.6.2.1 averaged into the destination. At a full-sample
// position the destination joins the sum and the rounding control applies to the average; at
// the other positions the prediction is rounded alone and then averaged upwards.
template <int kSize>
void McHalfpelAvg_Sse(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int dx, int dy,
                      int rounding) {
  const bool halfX = dx & 1, halfY = dy & 1, full = !halfX && !halfY;
  const __m64 bias = simd::Splat16Mmx((halfX && halfY ? 2 : 1) - rounding);
  const __m64 shift = _mm_cvtsi32_si64(halfX && halfY ? 2 : 1);
  for (int y = 0; y < kSize; ++y, dst += stride, src += stride) {
    for (int x = 0; x < kSize; x += 8) {
      Lanes sum = Widen(src + x);
      if (halfX) Add(sum, src + x + 1);
      if (halfY) Add(sum, src + stride + x);
      if (halfX && halfY) Add(sum, src + stride + x + 1);
      if (full) Add(sum, dst + x);
      __m64 p = _mm_packs_pu16(_mm_srl_pi16(_mm_add_pi16(sum.low, bias), shift),
                               _mm_srl_pi16(_mm_add_pi16(sum.high, bias), shift));
      if (!full) p = _mm_avg_pu8(LoadMmx(dst + x), p);
      PutMmx(dst + x, p);
    }
  }
  _mm_empty();
}

constexpr HalfpelFn Mpeg4Dec_McHalfpelAvg16x16_Sse = McHalfpelAvg_Sse<16>;
constexpr HalfpelFn Mpeg4Dec_McHalfpelAvg8x8_Sse = McHalfpelAvg_Sse<8>;

// Each row moves as one 64-bit word.
void Mpeg4Dec_Copy8x8_Mmx(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int /*rounding*/) {
  for (int y = 0; y < 8; ++y, dst += stride, src += stride) PutMmx(dst, LoadMmx(src));
  _mm_empty();
}

}  // namespace

void InstallMmxKernels(Mpeg4KernelTable& table) { table.copy8x8 = Mpeg4Dec_Copy8x8_Mmx; }

void InstallSseKernels(Mpeg4KernelTable& table) {
  table.mcHalfpelAvg[kBlock16x16] = Mpeg4Dec_McHalfpelAvg16x16_Sse;
  table.mcHalfpelAvg[kBlock8x8] = Mpeg4Dec_McHalfpelAvg8x8_Sse;
}

}  // namespace zorik::mpeg4
