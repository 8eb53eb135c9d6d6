// Fills the prediction slots from one family of kernel templates, so that the portable and the
// SSE2 forms are bound to their slots by the same code.
#pragma once

#include <cstdint>
#include <utility>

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

// Family::Luma<kSize, kDx, kDy, kStore> and Family::Chroma<kSize, kStore> are its kernels.
template <typename Family>
void FillInterFamily(T6DspTable& table) {
  const auto fill = [&]<int kSize, Store kStore, int... kFractions>(
      T6LumaMcFn(&slots)[kT6Fractions], std::integer_sequence<int, kFractions...>) {
    ((slots[kFractions] = Family::template Luma<kSize, kFractions % 4, kFractions / 4, kStore>),
     ...);
  };
  constexpr auto kAll = std::make_integer_sequence<int, kT6Fractions>();
  fill.template operator()<16, Store::kPut>(table.lumaPut16x16, kAll);
  fill.template operator()<8, Store::kPut>(table.lumaPut8x8, kAll);
  fill.template operator()<16, Store::kAverage>(table.lumaAvg16x16, kAll);
  fill.template operator()<8, Store::kAverage>(table.lumaAvg8x8, kAll);
  table.chromaPut4x4 = Family::template Chroma<4, Store::kPut>;
  table.chromaPut8x8 = Family::template Chroma<8, Store::kPut>;
  table.chromaAvg4x4 = Family::template Chroma<4, Store::kAverage>;
  table.chromaAvg8x8 = Family::template Chroma<8, Store::kAverage>;
}

}  // namespace zorik::t6
