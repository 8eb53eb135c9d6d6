#include "h264/dsp/dsp.h"

#include "h264/dsp/borders.h"
#include "h264/dsp/chroma_mc.h"
#include "h264/dsp/edge_filter.h"
#include "h264/dsp/intra_prediction.h"
#include "h264/dsp/luma_mc.h"
#include "h264/dsp/transform.h"
#include "h264/dsp/weighted_prediction.h"
#include "h264/simd/simd_dsp.h"

namespace zorik::h264 {

namespace {

template <int kShape>
void FillShape(H264DspTable& table) {
  constexpr int w = kShapeWidth[kShape], h = kShapeHeight[kShape];
  table.putLuma[kShape] = PredictLuma<w, h, Store::kPut>;
  table.averageLuma[kShape] = PredictLuma<w, h, Store::kAverage>;
  table.putChroma[kShape] = PredictChroma<w / 2, h / 2, Store::kPut>;
  table.averageChroma[kShape] = PredictChroma<w / 2, h / 2, Store::kAverage>;
  table.weightLuma[kShape] = Weight<w, h, 1>;
  table.weightChroma[kShape] = Weight<w, h / 2, 2>;
  table.biWeightLuma[kShape] = BiWeight<w, h, 1>;
  table.biWeightChroma[kShape] = BiWeight<w, h / 2, 2>;
}

}  // namespace

H264DspTable H264Dec_MakeDspTable(CpuFeatures features) {
  H264DspTable table{};
  FillShape<0>(table);
  FillShape<1>(table);
  FillShape<2>(table);
  FillShape<3>(table);
  FillShape<4>(table);
  FillResidualKernels(table);
  FillIntraKernels(table);
  FillEdgeKernels(table);
  table.padTopLuma = H264Dsp_PadTopLuma_C;
  table.padTopChroma = H264Dsp_PadTopChroma_C;
  table.padBottomLuma = H264Dsp_PadBottomLuma_C;
  table.padBottomChroma = H264Dsp_PadBottomChroma_C;
  table.padSidesLuma = H264Dsp_PadSidesLuma_C;
  table.padSidesChroma = H264Dsp_PadSidesChroma_C;
  table.prefetchLuma = Dsp_Nop<const uint8_t*, ptrdiff_t>;
  table.prefetchChroma = Dsp_Nop<const uint8_t*, ptrdiff_t>;
  table.splitCbCr = Dsp_SplitCbCr_C;
  H264Dsp_FillSimd(table, features);
  return table;
}

}  // namespace zorik::h264
