// The start codes by which the key-frame probes find their headers: 00 00 01 and 00 00 00 01.
#pragma once

#include <cstdint>

namespace zorik::front {

// `at` has three (four) readable bytes.
inline bool IsStartCode3(const uint8_t* at) { return at[0] == 0 && at[1] == 0 && at[2] == 1; }
inline bool IsStartCode4(const uint8_t* at) { return at[0] == 0 && IsStartCode3(at + 1); }

}  // namespace zorik::front
