// Tables of H.264 that the cores of its family share: the scaling factors, the chroma quantiser
// and the thresholds of the edge filter.
#pragma once

#include <cstdint>

namespace zorik {

// normAdjust4x4 of 8.5.9 by qP % 6: for positions with both coordinates even, both odd, and the
// others.
inline constexpr int kH264NormAdjust4x4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                                                 {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
// normAdjust8x8 of 8.5.9, v0 to v5 by qP % 6.
inline constexpr int kH264NormAdjust8x8[6][6] = {
    {20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
    {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};

// The factor of coefficient (x, y) of a 4x4 or an 8x8 block, by qP % 6.
constexpr int H264NormAdjust4x4(int m, int x, int y) {
  if (x % 2 == 0 && y % 2 == 0) return kH264NormAdjust4x4[m][0];
  if (x % 2 == 1 && y % 2 == 1) return kH264NormAdjust4x4[m][1];
  return kH264NormAdjust4x4[m][2];
}
constexpr int H264NormAdjust8x8(int m, int x, int y) {
  if (x % 4 == 0 && y % 4 == 0) return kH264NormAdjust8x8[m][0];
  if (x % 2 == 1 && y % 2 == 1) return kH264NormAdjust8x8[m][1];
  if (x % 4 == 2 && y % 4 == 2) return kH264NormAdjust8x8[m][2];
  if ((x % 4 == 0 && y % 2 == 1) || (x % 2 == 1 && y % 4 == 0)) return kH264NormAdjust8x8[m][3];
  if ((x % 4 == 0 && y % 4 == 2) || (x % 4 == 2 && y % 4 == 0)) return kH264NormAdjust8x8[m][4];
  return kH264NormAdjust8x8[m][5];
}

// Table 8-15: QPc by qPI 0..51 (QPc equals qPI below 30).
inline constexpr uint8_t kH264ChromaQp[52] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                              13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                              26, 27, 28, 29, 29, 30, 31, 32, 32, 33, 34, 34, 35,
                                              35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};

// Tables 8-16 and 8-17 by indexA or indexB 0..51.
inline constexpr int kH264FilterIndices = 52;
inline constexpr uint8_t kH264Alpha[kH264FilterIndices] = {
    0,  0,  0,  0,  0,  0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  4,  4,
    5,  6,  7,  8,  9,  10, 12,  13,  15,  17,  20,  22,  25,  28,  32,  36, 40, 45,
    50, 56, 63, 71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};
inline constexpr uint8_t kH264Beta[kH264FilterIndices] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,
    6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};
// tc0 by bS 1..3.
inline constexpr uint8_t kH264Tc0[kH264FilterIndices][3] = {
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},   {0, 0, 0},  {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},   {0, 0, 0},  {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},   {0, 0, 1},  {0, 0, 1},   {0, 0, 1},   {0, 0, 1},
    {0, 1, 1},    {0, 1, 1},    {1, 1, 1},   {1, 1, 1},  {1, 1, 1},   {1, 1, 1},   {1, 1, 2},
    {1, 1, 2},    {1, 1, 2},    {1, 1, 2},   {1, 2, 3},  {1, 2, 3},   {2, 2, 3},   {2, 2, 4},
    {2, 3, 4},    {2, 3, 4},    {3, 3, 5},   {3, 4, 6},  {3, 4, 6},   {4, 5, 7},   {4, 5, 8},
    {4, 6, 9},    {5, 7, 10},   {6, 8, 11},  {6, 8, 13}, {7, 10, 14}, {8, 11, 16}, {9, 12, 18},
    {10, 13, 20}, {11, 15, 23}, {13, 17, 25}};

}  // namespace zorik
