/*
 * Fills a zeroed table with the portable kernels, then lets the SSE2 ones replace slots, so the
 * portable fillers must run first.
 */
#include "privavc/dsp/kernels.h"

namespace zorik::privavc {

PrivAvcKernelTable PrivAvcDec_InitKernelTable(CpuFeatures features) {
  PrivAvcKernelTable table{};
  FillTransformKernels(table);
  FillPredictionKernels(table);
  FillDeblockKernels(table);
  if (features.sse2) {
    FillTransformKernels_Sse2(table);
    FillPredictionKernels_Sse2(table);
    FillDeblockKernels_Sse2(table);
  }
  return table;
}

}  // namespace zorik::privavc
