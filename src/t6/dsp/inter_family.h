// The prediction kernel templates, one per form, so that the portable and the SSE2 forms have
// the same shape.
#pragma once

#include <cstdint>

#include "common/kernel.h"
#include "t6/dsp/dsp.h"

namespace zorik::t6 {

// The prediction kernels of one form, told apart by a tag of that form's own; each form defines
// the two members for its tag.
template <typename Form>
struct InterKernels {
  template <int kSize, int kDx, int kDy, Store kStore>
  static void Luma(uint8_t* dst, const uint8_t* src, int stride);
  template <int kSize, Store kStore>
  static void Chroma(const uint8_t* src, uint8_t* dst, int stride, const int16_t* mv);
};

}  // namespace zorik::t6
