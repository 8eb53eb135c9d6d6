// The portable deblocking kernels: the macroblock filter and the coefficient boundary strengths.
#pragma once

#include "h264/dsp/dsp.h"

namespace zorik::h264 {

void H264Dsp_DeblockMb_C(uint8_t* luma, uint8_t* chroma, int stride, const H264BsRecord& bs,
                         const H264DeblockSliceParams& params);

void H264Dsp_CoefBsLeftEdge_C(uint8_t* bs, const uint8_t* nnz);
void H264Dsp_CoefBsTopEdge_C(uint8_t* bs, const uint8_t* nnz);
void H264Dsp_CoefBsInnerEdges_C(uint8_t* bs, const uint8_t* nnz);

void FillEdgeKernels(H264DspTable& table);

}  // namespace zorik::h264
