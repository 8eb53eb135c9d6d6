// What the kernel tables of all cores have in common.
#pragma once

#include <cstdint>

#include "common/arithmetic.h"

namespace zorik {

// Whether a prediction replaces the destination or is averaged with it.
enum class Store { kPut, kAverage };

template <Store kStore>
inline void StoreSample(uint8_t& dst, int value) {
  dst = static_cast<uint8_t>(kStore == Store::kPut ? value : RoundedAverage(dst, value));
}

// The empty kernel. It takes the signature of whichever slot it is assigned to.
template <typename... Arguments>
void Dsp_Nop(Arguments...) {}

}  // namespace zorik
