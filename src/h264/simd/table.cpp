#include "h264/simd/simd_dsp.h"

namespace zorik::h264 {

void H264Dsp_FillSimd(H264DspTable& table, CpuFeatures features) {
  if (features.mmx) {
    H264Dsp_FillMotionMmx(table);
    H264Dsp_FillWeightMmx(table);
  }
  if (features.sse) H264Dsp_FillTransformSse(table);
  if (features.sse2) {
    H264Dsp_FillMotionSse2(table);
    H264Dsp_FillWeightSse2(table);
    H264Dsp_FillTransformSse2(table);
    H264Dsp_FillEdgeSse2(table);
    H264Dsp_FillBoundaryStrengthSse2(table);
  }
}

}  // namespace zorik::h264
