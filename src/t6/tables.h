// The code tables, scans and quantiser tables of type-6 slice data.
#pragma once

#include <array>
#include <cstdint>

namespace zorik::t6 {

struct T6VlcCode {
  int8_t level;  // 0: end of block
  uint8_t runPlus1;
  int8_t tableStep;
};

// One two-dimensional VLC table; a set is consecutive tables, entered at its first.
struct T6VlcTable {
  static constexpr int kCodes = 59;  // code numbers from 59 on are escapes

  T6VlcCode codes[kCodes];
  int8_t escapeLevelBase[27];  // by run + 1
  int8_t codeOrder;            // of the Exp-Golomb code of the code number
  int32_t levelLimit;          // larger magnitudes move on to the next table
  uint8_t maxRunPlus1;
};

extern const T6VlcTable T6VlcIntraLuma[7];
extern const T6VlcTable T6VlcChroma[5];
extern const T6VlcTable T6VlcInter[7];

// (column, row) in scan order.
struct T6ScanPosition {
  uint8_t x, y;
};
inline constexpr T6ScanPosition T6ScanFrame8x8[64] = {
    {0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 1}, {2, 0}, {3, 0}, {2, 1}, {1, 2}, {0, 3}, {0, 4},
    {1, 3}, {2, 2}, {3, 1}, {4, 0}, {5, 0}, {4, 1}, {3, 2}, {2, 3}, {1, 4}, {0, 5}, {0, 6},
    {1, 5}, {2, 4}, {3, 3}, {4, 2}, {5, 1}, {6, 0}, {7, 0}, {6, 1}, {5, 2}, {4, 3}, {3, 4},
    {2, 5}, {1, 6}, {0, 7}, {1, 7}, {2, 6}, {3, 5}, {4, 4}, {5, 3}, {6, 2}, {7, 1}, {7, 2},
    {6, 3}, {5, 4}, {4, 5}, {3, 6}, {2, 7}, {3, 7}, {4, 6}, {5, 5}, {6, 4}, {7, 3}, {7, 4},
    {6, 5}, {5, 6}, {4, 7}, {5, 7}, {6, 6}, {7, 5}, {7, 6}, {6, 7}, {7, 7}};
inline constexpr T6ScanPosition T6ScanField8x8[64] = {
    {0, 0}, {0, 1}, {0, 2}, {1, 0}, {0, 3}, {0, 4}, {1, 1}, {1, 2}, {0, 5}, {0, 6}, {1, 3},
    {2, 0}, {2, 1}, {0, 7}, {1, 4}, {2, 2}, {3, 0}, {1, 5}, {1, 6}, {2, 3}, {3, 1}, {3, 2},
    {4, 0}, {1, 7}, {2, 4}, {4, 1}, {2, 5}, {3, 3}, {4, 2}, {2, 6}, {3, 4}, {4, 3}, {5, 0},
    {5, 1}, {2, 7}, {3, 5}, {4, 4}, {5, 2}, {6, 0}, {5, 3}, {3, 6}, {4, 5}, {6, 1}, {6, 2},
    {5, 4}, {3, 7}, {4, 6}, {6, 3}, {5, 5}, {4, 7}, {6, 4}, {5, 6}, {6, 5}, {5, 7}, {6, 6},
    {7, 0}, {6, 7}, {7, 1}, {7, 2}, {7, 3}, {7, 4}, {7, 5}, {7, 6}, {7, 7}};
inline constexpr T6ScanPosition T6ScanFrame4x4[16] = {
    {0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 1}, {2, 0}, {3, 0}, {2, 1},
    {1, 2}, {0, 3}, {1, 3}, {2, 2}, {3, 1}, {3, 2}, {2, 3}, {3, 3}};
inline constexpr T6ScanPosition T6ScanField4x4[16] = {
    {0, 0}, {0, 1}, {1, 0}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3},
    {2, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 0}, {3, 1}, {3, 2}, {3, 3}};

// By QP mod 7, then 4 * (column mod 4) + (row mod 4).
extern const uint8_t T6Dequant8x8[7][16];
extern const uint8_t T6Dequant4x4[7][16];

extern const uint8_t T6ChromaQpTable[56];
extern const uint8_t T6DeblockAlphaTable[56];
extern const uint8_t T6DeblockBetaTable[56];

// Coded-block patterns by code: intra, inter.
extern const uint8_t T6CbpTable[64][2];
extern const uint8_t T6CbpTable4[16][2];

// Replacement modes when the left or the top neighbour is missing; -1 where the mode needs it.
extern const int8_t T6LumaModeNoLeft[8];
extern const int8_t T6LumaModeNoTop[8];
extern const int8_t T6ChromaModeNoLeft[7];
extern const int8_t T6ChromaModeNoTop[7];

// Cells 5 r + c of the 5 x 5 intra mode grid.
extern const uint8_t T6IntraCellOfBlock4x4[16];
extern const uint8_t T6IntraCellOfBlock8x8[4];

}  // namespace zorik::t6
