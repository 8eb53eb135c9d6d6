// The 8x8 inverse DCT of the MPEG-2, MPEG-4 and JPEG cores: a separable fixed-point transform.
// Rows are scaled-cosine products in 32-bit arithmetic, columns tangent butterflies in saturated
// 16-bit steps. The saturations are part of the result, so every form repeats them exactly.
//
// Blocks are 64 signed 16-bit coefficients in raster order (row x 8 + column), 16-byte aligned.
// The put and add forms clear the block, on which the coefficient decoders rely.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/arithmetic.h"
#include "common/compiler.h"

namespace zorik {

// The video cores and the JPEG core round rows 3 and 4 differently.
enum class IdctRounding { kVideo, kJpeg };

namespace idct_internal {

// The row scale times (cos 4, cos 2, cos 6, cos 1, cos 3, cos 5, cos 7) of pi/16, 14-bit fixed
// point.
struct RowConstants {
  int a, b, c, d, e, f, g;
};

inline constexpr RowConstants kRowSets[4] = {
    {16384, 21407, 8867, 22725, 19266, 12873, 4520},   // rows 0 and 4
    {22725, 29692, 12299, 31521, 26722, 17855, 6270},  // rows 1 and 7
    {21407, 27969, 11585, 29692, 25172, 16819, 5906},  // rows 2 and 6
    {19266, 25172, 10426, 26722, 22654, 15137, 5315},  // rows 3 and 5
};

inline constexpr int kRowSetOf[8] = {0, 1, 2, 3, 0, 3, 2, 1};

template <IdctRounding kRounding>
inline constexpr int32_t kRowRounders[8] = {65536,
                                            3597,
                                            2260,
                                            kRounding == IdctRounding::kVideo ? 1203 : 0,
                                            kRounding == IdctRounding::kVideo ? 0 : 1203,
                                            120,
                                            512,
                                            512};

// Column constants: tan(pi/16), tan(2pi/16) and tan(3pi/16) - 1 in 16-bit fractions, cos(pi/4)
// in a 15-bit one.
inline constexpr int kTan1 = 13036;
inline constexpr int kTan2 = 27146;
inline constexpr int kTan3MinusOne = -21746;
inline constexpr int kCos4 = 23170;

// The 16-bit lanes of the portable form: one lane, saturated as the SIMD forms' registers are.
struct ScalarLanes {
  using Vector = int16_t;
  static constexpr int16_t Add(int16_t a, int16_t b) { return Saturate16(a + b); }
  static constexpr int16_t Sub(int16_t a, int16_t b) { return Saturate16(a - b); }
  // The high half of the signed 32-bit product.
  static constexpr int16_t MulHigh(int16_t value, int constant) {
    return static_cast<int16_t>((value * constant) >> 16);
  }
  static constexpr int16_t Descale(int16_t value) { return static_cast<int16_t>(value >> 6); }
};

// The column pass, written once for every form: `Lanes` holds as many columns as its vector has
// lanes. `in` holds their eight row values; `out` (which may be `in`) receives the eight outputs.
template <typename Lanes, typename Vector = typename Lanes::Vector>
ZORIK_ALWAYS_INLINE void Columns(const Vector (&in)[8], Vector (&out)[8]) {
  using L = Lanes;
  const Vector t0 = L::Add(in[0], in[4]), t1 = L::Sub(in[0], in[4]);
  const Vector u = L::Sub(L::MulHigh(in[2], kTan2), in[6]);
  const Vector v = L::Add(L::MulHigh(in[6], kTan2), in[2]);
  const Vector e0 = L::Add(t0, v), e3 = L::Sub(t0, v), e1 = L::Add(t1, u), e2 = L::Sub(t1, u);
  const Vector p = L::Sub(L::MulHigh(in[1], kTan1), in[7]);
  const Vector q = L::Add(L::MulHigh(in[7], kTan1), in[1]);
  const Vector s = L::Sub(L::Add(L::MulHigh(in[3], kTan3MinusOne), in[3]), in[5]);
  const Vector w = L::Add(L::Add(L::MulHigh(in[5], kTan3MinusOne), in[5]), in[3]);
  const Vector o0 = L::Add(q, w), o3 = L::Sub(p, s), m = L::Sub(q, w), n = L::Add(p, s);
  const Vector half1 = L::MulHigh(L::Add(m, n), kCos4), half2 = L::MulHigh(L::Sub(m, n), kCos4);
  const Vector o1 = L::Add(half1, half1), o2 = L::Add(half2, half2);
  out[0] = L::Descale(L::Add(e0, o0));
  out[1] = L::Descale(L::Add(e1, o1));
  out[2] = L::Descale(L::Add(e2, o2));
  out[3] = L::Descale(L::Add(e3, o3));
  out[4] = L::Descale(L::Sub(e3, o3));
  out[5] = L::Descale(L::Sub(e2, o2));
  out[6] = L::Descale(L::Sub(e1, o1));
  out[7] = L::Descale(L::Sub(e0, o0));
}

// Hostile coefficients may carry a row sum past 32 bits; it wraps as a 32-bit register does.
constexpr int16_t RowOutput(int64_t sum) {
  return Saturate16(static_cast<int32_t>(static_cast<uint32_t>(sum)) >> 11);
}

}  // namespace idct_internal

// The row pass of row `index`, in place.
template <IdctRounding kRounding>
void Idct8x8Row_C(int16_t* row, int index) {
  using namespace idct_internal;
  const RowConstants& k = kRowSets[kRowSetOf[index]];
  const int64_t x0 = row[0], x1 = row[1], x2 = row[2], x3 = row[3];
  const int64_t x4 = row[4], x5 = row[5], x6 = row[6], x7 = row[7];
  const int64_t rounder = kRowRounders<kRounding>[index];
  const int64_t even[4] = {
      k.a * x0 + k.b * x2 + k.a * x4 + k.c * x6 + rounder,
      k.a * x0 + k.c * x2 - k.a * x4 - k.b * x6 + rounder,
      k.a * x0 - k.c * x2 - k.a * x4 + k.b * x6 + rounder,
      k.a * x0 - k.b * x2 + k.a * x4 - k.c * x6 + rounder,
  };
  const int64_t odd[4] = {
      k.d * x1 + k.e * x3 + k.f * x5 + k.g * x7,
      k.e * x1 - k.g * x3 - k.d * x5 - k.f * x7,
      k.f * x1 - k.d * x3 + k.g * x5 + k.e * x7,
      k.g * x1 - k.f * x3 + k.e * x5 - k.d * x7,
  };
  for (int i = 0; i < 4; ++i) {
    row[i] = RowOutput(even[i] + odd[i]);
    row[7 - i] = RowOutput(even[i] - odd[i]);
  }
}

// The column pass of the column that starts at `column`, with a stride of 8, in place.
inline void Idct8x8Column_C(int16_t* column) {
  int16_t r[8];
  for (int i = 0; i < 8; ++i) r[i] = column[8 * i];
  idct_internal::Columns<idct_internal::ScalarLanes>(r, r);
  for (int i = 0; i < 8; ++i) column[8 * i] = r[i];
}

// The whole transform, in place: the block ends up holding the unclipped output samples.
template <IdctRounding kRounding>
void Idct8x8_C(int16_t* block) {
  for (int row = 0; row < 8; ++row) Idct8x8Row_C<kRounding>(block + 8 * row, row);
  for (int column = 0; column < 8; ++column) Idct8x8Column_C(block + column);
}

// Stores clip(output + kBias) and clears the block. MPEG-2 passes 128, the level that its intra
// DC leaves out.
template <IdctRounding kRounding, int kBias = 0>
void Idct8x8Put_C(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
  Idct8x8_C<kRounding>(block);
  for (int y = 0; y < 8; ++y, dst += stride) {
    for (int x = 0; x < 8; ++x) dst[x] = ClipSample(block[8 * y + x] + kBias);
  }
  std::fill(block, block + 64, int16_t{0});
}

// Adds the output to the prediction in place, clipped, and clears the block.
template <IdctRounding kRounding>
void Idct8x8Add_C(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
  Idct8x8_C<kRounding>(block);
  for (int y = 0; y < 8; ++y, dst += stride) {
    for (int x = 0; x < 8; ++x) dst[x] = ClipSample(dst[x] + block[8 * y + x]);
  }
  std::fill(block, block + 64, int16_t{0});
}

}  // namespace zorik
