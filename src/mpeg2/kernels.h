// The sample arithmetic of the MPEG-2 core: inverse transforms with reconstruction into the frame,
// and half-sample motion-compensated prediction, put or averaged into it (ISO/IEC 13818-2 7.6.4,
// 7.6.7). Every form gives the same samples as the portable one.
#pragma once

#include <cstdint>

#include "common/cpu.h"

namespace zorik::mpeg2 {

// Six intra blocks, stored with the level of 128 that the intra DC leaves out; clears them.
using Mpeg2IdctPut6 = void (*)(int16_t (*coefficients)[64], uint8_t* const* destinations,
                               const int32_t* strides);
// `count` residual blocks added to the prediction in place; clears them.
using Mpeg2IdctAdd = void (*)(int16_t (*coefficients)[64], uint8_t* const* destinations,
                              const int32_t* strides, int count);
// `rows` rows of 16 or 8 samples; `hx` and `hy` (0 or 1) ask for half-sample positions. Source
// and destination share the stride.
using Mpeg2Mc = void (*)(const uint8_t* src, uint8_t* dst, int stride, int rows, int hx, int hy);

struct Mpeg2KernelTable {
  Mpeg2IdctPut6 idctPut6;
  Mpeg2IdctAdd idctAdd;
  Mpeg2Mc mcPut16;
  Mpeg2Mc mcPut8;
  Mpeg2Mc mcAvg16;
  Mpeg2Mc mcAvg8;
};

// The table for these processor features. The tables are constant, shared by every decoder.
const Mpeg2KernelTable& Mpeg2Dec_InitKernelTable(CpuFeatures features);

}  // namespace zorik::mpeg2
