// Constant tables of the type-1 syntax and quantisers.
#pragma once

#include <array>
#include <cstdint>

#include "common/scan_tables.h"

namespace zorik::privavc {

// Scan position to coefficient index 4x + y: H.264 4x4 zig-zag and field scans.
inline constexpr uint8_t kZigZag4x4[16] = {0, 4, 1, 2, 5, 8, 12, 9, 6, 3, 7, 10, 13, 14, 11, 15};
inline constexpr uint8_t kFieldScan4x4[16] = {0, 1, 4, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The H.264 8x8 frame zig-zag, as coefficient index 8x + y.
inline constexpr auto kZigZag8x8 = [] {
  std::array<uint8_t, 64> scan{};
  for (int n = 0; n < 64; ++n) {
    const int raster = kZigzagScan8x8[n];
    scan[n] = static_cast<uint8_t>(8 * (raster % 8) + raster / 8);
  }
  return scan;
}();

// The two halves of the run-level double scan of 4x4 intra blocks.
inline constexpr uint8_t kDoubleScan4x4[16] = {0, 4, 8, 9, 10, 12, 13, 14,
                                               1, 2, 5, 6, 3,  7,  11, 15};
// By run j and position p, index 8x + y.
inline constexpr uint8_t kDoubleScan8x8[4][16] = {
    {0, 17, 40, 41, 42, 50, 44, 53, 1, 3, 12, 20, 14, 29, 31, 39},
    {8, 18, 33, 48, 35, 57, 52, 54, 2, 4, 5, 27, 7, 37, 38, 47},
    {16, 25, 26, 56, 36, 58, 59, 61, 9, 11, 6, 28, 15, 30, 45, 55},
    {24, 32, 34, 49, 43, 51, 60, 62, 10, 19, 13, 21, 22, 23, 46, 63}};

// The legacy chroma quantiser of luma QP 0..39; the standard one is H.264 Table 8-15.
extern const uint8_t kLegacyChromaQp[40];

// Rows of dequantisation factors (see the transforms for their layout).
inline constexpr int kLegacyQpMin = -8;
inline constexpr int kLegacyQpMax = 39;
// The legacy chroma row sits this far above the table's entry, as luma QP 0 sits at row 8.
inline constexpr int kLegacyChromaRowOffset = 8;
const int16_t* StandardRow4x4(int qp);   // 0..51
const int16_t* LegacyRow4x4(int index);  // 0..47, QP + 8
const int16_t* Row8x8(int qp);           // 12..51
extern const int16_t kUnitRow4x4[8];

// The two ranks of a run-level intra mode codeword 0..35.
struct RankPair {
  uint8_t first, second;
};
extern const std::array<RankPair, 36> PrivAvcIntraModePairTable;
// [top + 1][left + 1][rank]: the mode of a rank by the neighbours' modes (-1 outside).
extern const int8_t PrivAvcIntraModeContext[7][7][6];

struct LevelRun {
  int8_t level;
  int8_t run;
};
// The run-level codes of 16-position blocks, of 8-position blocks and of the chroma DC.
struct LevelRunTables {
  LevelRun code16[31];
  LevelRun code8[31];
  LevelRun codeDc[7];
};
extern const LevelRunTables PrivAvcLevelRunTables;

}  // namespace zorik::privavc
