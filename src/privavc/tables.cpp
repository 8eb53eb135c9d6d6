/*
 * Supplies the constant data behind dequantisation, run-level parsing and intra mode prediction.
 * The factor rows are computed at compile time from small base tables indexed by QP modulo 6 and
 * shifted left by QP / 6, so a lookup at run time is a plain array index. The row functions return
 * pointers into static storage that the transform kernels multiply coefficients by, and they do no
 * range check, so callers must keep to the ranges in the header. That header has to be included
 * here: its extern declarations give the const tables defined below external linkage.
 */
#include "privavc/tables.h"

#include "common/h264_tables.h"

namespace zorik::privavc {
namespace {

// Each triple is ordered by position class: x and y both even, exactly one odd, both odd.
// MakeRow4x4 relies on this order.
constexpr int kNormAdjust4x4[6][3] = {{10, 13, 16}, {11, 14, 18}, {13, 16, 20},
                                      {14, 18, 23}, {16, 20, 25}, {18, 23, 29}};
constexpr int kLegacyNormAdjust4x4[6][3] = {{16, 20, 26}, {18, 23, 29}, {20, 25, 32},
                                            {22, 28, 36}, {25, 32, 40}, {28, 36, 45}};

// The SIMD kernels load rows with aligned loads.
struct alignas(16) Row4x4 {
  // Two columns of four, index 4x + y. Columns 2 and 3 have the same factors as 0 and 1, so the
  // kernels apply one row to both halves of a block.
  int16_t values[8];
};
struct alignas(16) Row8x8 {
  // At 16 bytes a group, all three groups start on a 16-byte boundary.
  int16_t values[24];
};

// Lays the classes out as a b a b for x = 0 and b c b c for x = 1. The largest factor any caller
// produces is 23 << 8 = 5888, so the narrowing to 16 bits loses nothing.
constexpr Row4x4 MakeRow4x4(const int (&abc)[3], int shift) {
  const int a = abc[0] << shift, b = abc[1] << shift, c = abc[2] << shift;
  return {{static_cast<int16_t>(a), static_cast<int16_t>(b), static_cast<int16_t>(a),
           static_cast<int16_t>(b), static_cast<int16_t>(b), static_cast<int16_t>(c),
           static_cast<int16_t>(b), static_cast<int16_t>(c)}};
}

// Six QP steps double the factors. QP 28 takes entry 4, {16, 20, 25}, shifted by 4: a = 256, b =
// 320, c = 400.
constexpr auto kStandardRows = [] {
  std::array<Row4x4, 52> rows{};
  for (int qp = 0; qp < 52; ++qp) rows[qp] = MakeRow4x4(kNormAdjust4x4[qp % 6], qp / 6);
  return rows;
}();

// Indexed by QP + 8 so that the lowest legacy QP, -8, lands on row 0. QP 0 is row 8: entry 2
// shifted by 1, giving 40, 50 and 64.
constexpr auto kLegacyRows = [] {
  std::array<Row4x4, 48> rows{};
  for (int i = 0; i < 48; ++i) rows[i] = MakeRow4x4(kLegacyNormAdjust4x4[i % 6], i / 6);
  return rows;
}();

// Three groups of eight, for x = 0 and 4, odd x, x = 2 and 6.
constexpr auto kRows8x8 = [] {
  std::array<Row8x8, 52> rows{};
  // Starts at 12 because the shift qp / 6 - 2 would be negative below it. Rows 0 to 11 stay zero
  // and would wipe out the residual, so they must not be requested.
  for (int qp = 12; qp < 52; ++qp) {
    for (int g = 0; g < 3; ++g) {
      for (int y = 0; y < 8; ++y) {
        rows[qp].values[8 * g + y] =
            static_cast<int16_t>(H264NormAdjust8x8(qp % 6, g, y) << (qp / 6 - 2));
      }
    }
  }
  return rows;
}();

}  // namespace

// Identity up to 16, then flatter: luma 39 gives 28, which selects legacy row 28 + 8 = 36.
// Negative luma QPs have no entry here.
const uint8_t kLegacyChromaQp[40] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                     14, 15, 16, 17, 17, 18, 19, 20, 20, 21, 22, 22, 23, 23,
                                     24, 24, 25, 25, 26, 26, 26, 27, 27, 27, 28, 28};

// Multiplying by this row leaves coefficients unchanged. It is aligned like the computed rows
// because some kernels load their factors with aligned loads.
alignas(16) const int16_t kUnitRow4x4[8] = {1, 1, 1, 1, 1, 1, 1, 1};

const int16_t* StandardRow4x4(int qp) { return kStandardRows[qp].values; }
const int16_t* LegacyRow4x4(int index) { return kLegacyRows[index].values; }
const int16_t* Row8x8(int qp) { return kRows8x8[qp].values; }

// The cells of the 6x6 grid along the anti-diagonals, the first rank rising on even diagonals.
constexpr std::array<RankPair, 36> PrivAvcIntraModePairTable = [] {
  std::array<RankPair, 36> pairs{};
  int n = 0;
  for (int d = 0; d <= 10; ++d) {
    for (int i = 0; i <= d; ++i) {
      // Direction alternates by diagonal, so the codewords begin (0,0), (1,0), (0,1), (0,2),
      // (1,1), (2,0).
      const int first = d % 2 ? d - i : i, second = d - first;
      // Diagonals 6 to 10 run past the grid; skipping those cells without advancing n leaves
      // exactly 36 pairs, ending at (5,5).
      if (first < 6 && second < 6) {
        pairs[n++] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
      }
    }
  }
  return pairs;
}();

// With both neighbours present, a row is a permutation of modes 0 to 5: top 2 and left 0 read
// [3][1], where rank 1 is mode 3. With one neighbour outside, only the first three ranks carry
// distinct modes (0, 4, 5 without a top, 0, 1, 2 without a left) and the rest are zero filler.
// With both outside, every rank gives mode 0.
const int8_t PrivAvcIntraModeContext[7][7][6] = {{{0, 0, 0, 0, 0, 0},
                                                  {0, 4, 5, 0, 0, 0},
                                                  {0, 4, 5, 0, 0, 0},
                                                  {0, 4, 5, 0, 0, 0},
                                                  {0, 4, 5, 0, 0, 0},
                                                  {4, 0, 5, 0, 0, 0},
                                                  {5, 0, 4, 0, 0, 0}},
                                                 {{0, 2, 1, 0, 0, 0},
                                                  {0, 4, 1, 3, 5, 2},
                                                  {0, 1, 4, 3, 2, 5},
                                                  {0, 1, 2, 3, 4, 5},
                                                  {3, 0, 4, 1, 5, 2},
                                                  {4, 0, 3, 5, 1, 2},
                                                  {5, 4, 0, 3, 1, 2}},
                                                 {{1, 0, 2, 0, 0, 0},
                                                  {1, 0, 4, 3, 2, 5},
                                                  {1, 0, 2, 4, 3, 5},
                                                  {1, 0, 2, 3, 4, 5},
                                                  {3, 1, 0, 4, 2, 5},
                                                  {4, 0, 1, 5, 3, 2},
                                                  {0, 1, 5, 4, 3, 2}},
                                                 {{2, 0, 1, 0, 0, 0},
                                                  {2, 3, 0, 4, 1, 5},
                                                  {2, 0, 3, 1, 4, 5},
                                                  {2, 1, 0, 3, 4, 5},
                                                  {2, 3, 1, 0, 5, 4},
                                                  {2, 4, 0, 3, 5, 1},
                                                  {2, 0, 1, 4, 5, 3}},
                                                 {{0, 1, 2, 0, 0, 0},
                                                  {3, 0, 4, 2, 1, 5},
                                                  {0, 3, 2, 1, 4, 5},
                                                  {3, 0, 2, 1, 4, 5},
                                                  {3, 0, 4, 2, 1, 5},
                                                  {4, 3, 0, 5, 1, 2},
                                                  {5, 3, 0, 4, 1, 2}},
                                                 {{0, 1, 2, 0, 0, 0},
                                                  {0, 4, 3, 1, 5, 2},
                                                  {0, 4, 1, 3, 2, 5},
                                                  {0, 4, 2, 1, 3, 5},
                                                  {4, 0, 3, 5, 1, 2},
                                                  {4, 0, 3, 5, 1, 2},
                                                  {4, 5, 0, 3, 1, 2}},
                                                 {{0, 1, 2, 0, 0, 0},
                                                  {0, 4, 3, 5, 1, 2},
                                                  {0, 1, 4, 3, 5, 2},
                                                  {0, 1, 3, 2, 4, 5},
                                                  {3, 0, 5, 4, 1, 2},
                                                  {4, 0, 5, 3, 1, 2},
                                                  {5, 0, 4, 1, 3, 2}}};

// By codeword number k; entry 0 ends a block.
const LevelRunTables PrivAvcLevelRunTables = {
    .code16 = {{0, 0},  {1, 0}, {-1, 0}, {1, 1}, {-1, 1}, {1, 2}, {-1, 2}, {2, 0},
               {-2, 0}, {1, 3}, {-1, 3}, {1, 4}, {-1, 4}, {1, 5}, {-1, 5}, {3, 0},
               {-3, 0}, {2, 1}, {-2, 1}, {2, 2}, {-2, 2}, {1, 6}, {-1, 6}, {1, 7},
               {-1, 7}, {1, 8}, {-1, 8}, {1, 9}, {-1, 9}, {4, 0}, {-4, 0}},
    .code8 = {{0, 0},  {1, 0}, {-1, 0}, {1, 1}, {-1, 1}, {2, 0}, {-2, 0}, {1, 2},
              {-1, 2}, {3, 0}, {-3, 0}, {4, 0}, {-4, 0}, {5, 0}, {-5, 0}, {1, 3},
              {-1, 3}, {1, 4}, {-1, 4}, {2, 1}, {-2, 1}, {3, 1}, {-3, 1}, {6, 0},
              {-6, 0}, {7, 0}, {-7, 0}, {8, 0}, {-8, 0}, {9, 0}, {-9, 0}},
    .codeDc = {{0, 0}, {1, 0}, {-1, 0}, {2, 0}, {-2, 0}, {1, 1}, {-1, 1}},
};

}  // namespace zorik::privavc
