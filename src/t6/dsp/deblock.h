// What the portable and the SSE2 loop-filter edges share: the tC0 of a half edge.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zorik::t6 {

inline constexpr uint8_t T6DeblockTcTable[56] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7};

// tC0 of one half, scaled like alpha and beta and read back as a signed 32-bit value.
inline int32_t DeblockTc0(int indexA, int strength, int bitDepth) {
  const int64_t index = std::clamp<int64_t>(int64_t{indexA} + strength - 1, 0, 55);
  return static_cast<int32_t>(uint32_t{T6DeblockTcTable[index]} << ((bitDepth - 8) & 31));
}

}  // namespace zorik::t6
