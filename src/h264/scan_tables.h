// Coefficient scans (H.264 8.5.6, 8.5.7) as raster positions, and the default scaling lists of
// Tables 7-3 and 7-4 in scan order.
#pragma once

#include <cstdint>

#include "common/scan_tables.h"

namespace zorik::h264 {

// Each scan table maps a coefficient's position in coding order to row * width + column, while the
// default lists hold weights indexed by that same order, so a weight needs a scan lookup to find
// its place.
inline constexpr uint8_t kZigzag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
// Runs down the columns sooner than the zigzag: entry 3 is 8 (row 2, column 0) and entry 4 is 12
// (row 3, column 0), where the zigzag has 5.
inline constexpr uint8_t kFieldScan4x4[16] = {0, 4, 1, 8, 12, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};

// The 8x8 frame scan is the zigzag that the DCT-based standards share.
inline constexpr const uint8_t* kZigzag8x8 = kZigzagScan8x8;
inline constexpr uint8_t kFieldScan8x8[64] = {
    0,  8,  16, 1,  9,  24, 32, 17, 2, 25, 40, 48, 56, 33, 10, 3,  18, 41, 49, 57, 26, 11,
    4,  19, 34, 42, 50, 58, 27, 12, 5, 20, 35, 43, 51, 59, 28, 13, 6,  21, 36, 44, 52, 60,
    29, 14, 22, 37, 45, 53, 61, 30, 7, 15, 38, 46, 54, 62, 23, 31, 39, 47, 55, 63};

// Goes with the zigzag, not the field scan: entry 4, a 20, belongs at raster 5, but the field scan
// would put it at 12, where 28 is due.
inline constexpr uint8_t kDefault4x4Intra[16] = {6,  13, 13, 20, 20, 20, 28, 28,
                                                 28, 28, 32, 32, 32, 37, 37, 42};
inline constexpr uint8_t kDefault4x4Inter[16] = {10, 14, 14, 20, 20, 20, 24, 24,
                                                 24, 24, 27, 27, 27, 30, 30, 34};
// Not constant along each diagonal: entries 3 to 5 are 13, 11, 13, the 11 falling on row 1, column
// 1.
inline constexpr uint8_t kDefault8x8Intra[64] = {
    6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23, 23, 23, 23, 23, 23, 25,
    25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31,
    31, 31, 31, 31, 31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42};
inline constexpr uint8_t kDefault8x8Inter[64] = {
    9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21, 21, 21, 21, 21, 21, 22,
    22, 22, 22, 22, 22, 22, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27,
    27, 27, 27, 27, 27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35};

}  // namespace zorik::h264
