// The portable kernels, one filler a stage, instantiated for 8, 9 and 10 bits.
#pragma once

#include <cstdint>
#include <type_traits>

#include "hevc/dsp/dsp.h"

namespace zorik::hevc {

template <int kBitDepth>
using SampleOf = std::conditional_t<kBitDepth == 8, uint8_t, uint16_t>;

template <int kBitDepth>
constexpr int ClipPixel(int value) {
  return value < 0 ? 0 : value > (1 << kBitDepth) - 1 ? (1 << kBitDepth) - 1 : value;
}

template <int kBitDepth>
void FillIntraKernels(HevcIntraFuncs& funcs);
template <int kBitDepth>
void FillTransformKernels(HevcDspFuncs& funcs);
template <int kBitDepth>
void FillInterKernels(HevcDspFuncs& funcs, HevcRefFetchFuncs& fetch);
template <int kBitDepth>
void FillLoopFilterKernels(HevcDspFuncs& funcs);

}  // namespace zorik::hevc
