/*
 * Builds the table of kernels through which the decoding code reaches all pixel work. Portable
 * forms go in first, family by family, and the SIMD step then gets the filled table together with
 * the processor's features. The table is returned by value, so no state is shared here.
 */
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

H264DspTable H264Dec_MakeDspTable(CpuFeatures features) {
  // Value initialisation makes each slot null until it is assigned, so a kernel left out below
  // would be a null call, not a random one.
  H264DspTable table{};
  // Position alone ties a kernel to its Shape. The forms in a family have one type, so swapping
  // 16x8 and 8x16 would still compile.
  SetShapes(table.putLuma, {H264Dsp_PutLuma16x16_C, H264Dsp_PutLuma16x8_C, H264Dsp_PutLuma8x16_C,
                            H264Dsp_PutLuma8x8_C, H264Dsp_PutLuma4x4_C});
  SetShapes(table.averageLuma, {H264Dsp_AvgLuma16x16_C, H264Dsp_AvgLuma16x8_C,
                                H264Dsp_AvgLuma8x16_C, H264Dsp_AvgLuma8x8_C, H264Dsp_AvgLuma4x4_C});
  // Chroma lists run by the luma partition's index: slot 1, luma 16x8, takes the 8x4 kernel.
  SetShapes(table.putChroma,
            {H264Dsp_PutChroma8x8_C, H264Dsp_PutChroma8x4_C, H264Dsp_PutChroma4x8_C,
             H264Dsp_PutChroma4x4_C, H264Dsp_PutChroma2x2_C});
  SetShapes(table.averageChroma,
            {H264Dsp_AvgChroma8x8_C, H264Dsp_AvgChroma8x4_C, H264Dsp_AvgChroma4x8_C,
             H264Dsp_AvgChroma4x4_C, H264Dsp_AvgChroma2x2_C});
  SetShapes(table.weightLuma,
            {H264Dsp_WeightLuma16x16_C, H264Dsp_WeightLuma16x8_C, H264Dsp_WeightLuma8x16_C,
             H264Dsp_WeightLuma8x8_C, H264Dsp_WeightLuma4x4_C});
  SetShapes(table.weightChroma,
            {H264Dsp_WeightChroma8x8_C, H264Dsp_WeightChroma8x4_C, H264Dsp_WeightChroma4x8_C,
             H264Dsp_WeightChroma4x4_C, H264Dsp_WeightChroma2x2_C});
  SetShapes(table.biWeightLuma,
            {H264Dsp_BiWeightLuma16x16_C, H264Dsp_BiWeightLuma16x8_C, H264Dsp_BiWeightLuma8x16_C,
             H264Dsp_BiWeightLuma8x8_C, H264Dsp_BiWeightLuma4x4_C});
  SetShapes(table.biWeightChroma,
            {H264Dsp_BiWeightChroma8x8_C, H264Dsp_BiWeightChroma8x4_C, H264Dsp_BiWeightChroma4x8_C,
             H264Dsp_BiWeightChroma4x4_C, H264Dsp_BiWeightChroma2x2_C});
  FillResidualKernels(table);
  H264Dec_InitIntraPredTables(table.intra);
  table.saveIntraNeighbours = H264Dsp_SaveIntraNeighbours_C;
  FillEdgeKernels(table);
  table.padTopLuma = H264Dsp_PadTopLuma_C;
  table.padTopChroma = H264Dsp_PadTopChroma_C;
  table.padBottomLuma = H264Dsp_PadBottomLuma_C;
  table.padBottomChroma = H264Dsp_PadBottomChroma_C;
  table.padSidesLuma = H264Dsp_PadSidesLuma_C;
  table.padSidesChroma = H264Dsp_PadSidesChroma_C;
  // A no-op rather than null lets callers issue the hint without a test.
  table.prefetchLuma = Dsp_Nop<const uint8_t*, ptrdiff_t>;
  table.prefetchChroma = Dsp_Nop<const uint8_t*, ptrdiff_t>;
  table.splitCbCr = Dsp_SplitCbCr_C;
  // Must stay last: a portable assignment after it would overwrite a faster kernel.
  H264Dsp_FillSimd(table, features);
  return table;
}

}  // namespace zorik::h264
