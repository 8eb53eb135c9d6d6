/*
 * Fills a kernel table in rising order of instruction set, so that a later group overwrites what
 * an earlier one put in the same slot.
 */
#include <xmmintrin.h>

#include "h264/simd/simd_dsp.h"

namespace zorik::h264 {

namespace {

// Hints for the reference rows that the next macroblocks will read, into every cache level.
template <int kRows>
void Prefetch(const uint8_t* address, ptrdiff_t stride) {
  for (int i = 0; i < kRows; ++i) {
    // A prefetch of an unmapped address raises no fault; each row fetches just the cache line that
    // holds its address.
    _mm_prefetch(reinterpret_cast<const char*>(address + i * stride), _MM_HINT_T0);
  }
}

}  // namespace

inline constexpr auto H264Dsp_Prefetch4Rows_Sse = Prefetch<4>;
inline constexpr auto H264Dsp_Prefetch2Rows_Sse = Prefetch<2>;

void H264Dsp_FillSimd(H264DspTable& table, CpuFeatures features) {
  if (features.mmx) {
    H264Dsp_FillMotionMmx(table);
    H264Dsp_FillWeightMmx(table);
  }
  if (features.sse) {
    H264Dsp_FillTransformSse(table);
    table.prefetchLuma = H264Dsp_Prefetch4Rows_Sse;
    table.prefetchChroma = H264Dsp_Prefetch2Rows_Sse;
  }
  // Has to follow the SSE block: both set idctAdd4x4Quad, and the two-blocks-at-once form must
  // win.
  if (features.sse2) {
    H264Dsp_FillMotionSse2(table);
    H264Dsp_FillWeightSse2(table);
    H264Dsp_FillTransformSse2(table);
    H264Dsp_FillEdgeSse2(table);
    H264Dsp_FillBoundaryStrengthSse2(table);
    H264Dsp_FillIntraSse2(table);
    table.splitCbCr = Dsp_SplitCbCr_Sse2;
  }
}

}  // namespace zorik::h264
