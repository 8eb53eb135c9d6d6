/*
 * Provides the portable pixel and coefficient routines of the MPEG-4 decoder and gathers them in a
 * table of function pointers. Mpeg4Dec_InitKernels fills that table with the forms defined here,
 * then lets the CPU-specific installers replace entries. Half-sample prediction and dequantisation
 * are single kernels, while McQpel composes a quarter-sample prediction from the line filters and
 * block copies of whichever table it is given. Prediction templates come in a storing and an
 * averaging form, the latter blending with what the destination already holds. The rounding
 * argument is subtracted from the rounding term, so 1 turns exact halves downwards.
 */
#include "mpeg4/kernels.h"

#include <algorithm>
#include <cstring>

#include "common/arithmetic.h"
#include "common/idct8x8.h"

namespace zorik::mpeg4 {

// ISO/IEC 14496-2 7.6.2.1, half-sample interpolation with rounding_control. An averaged
// full-sample prediction keeps the rounding; the average of two predictions rounds up.
template <int kWidth, int kHeight, Store kStore>
void McHalfpel_C(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int dx, int dy, int rounding) {
  // A half position reads one column beyond the block's width, or one row beyond its height, so
  // the reference must extend that far.
  const bool halfX = dx & 1, halfY = dy & 1;
  for (int y = 0; y < kHeight; ++y, dst += stride, src += stride) {
    for (int x = 0; x < kWidth; ++x) {
      const int a = src[x];
      int p = a;
      if (halfX && halfY) {
        // The samples 10, 10, 11, 11 sum to 42: rounding 0 gives 44 >> 2 = 11, rounding 1 gives 43
        // >> 2 = 10.
        p = (a + src[x + 1] + src[x + stride] + src[x + stride + 1] + 2 - rounding) >> 2;
      } else if (halfX) {
        p = (a + src[x + 1] + 1 - rounding) >> 1;
      } else if (halfY) {
        p = (a + src[x + stride] + 1 - rounding) >> 1;
      }
      if constexpr (kStore == Store::kPut) {
        dst[x] = static_cast<uint8_t>(p);
      } else if (!halfX && !halfY) {
        // With 10 in the destination and 11 in the source, rounding 0 gives 11 and rounding 1
        // gives 10. The interpolated case below takes no rounding argument, because p has already
        // applied it.
        dst[x] = static_cast<uint8_t>((dst[x] + a + 1 - rounding) >> 1);
      } else {
        dst[x] = static_cast<uint8_t>(RoundedAverage(dst[x], p));
      }
    }
  }
}

// The header only declares the template, yet its named constants take the address of these
// specialisations, so each must be instantiated here for them to link.
template void McHalfpel_C<16, 16, Store::kPut>(uint8_t*, const uint8_t*, ptrdiff_t, int, int, int);
template void McHalfpel_C<16, 16, Store::kAverage>(uint8_t*, const uint8_t*, ptrdiff_t, int, int,
                                                   int);
template void McHalfpel_C<8, 8, Store::kPut>(uint8_t*, const uint8_t*, ptrdiff_t, int, int, int);
template void McHalfpel_C<8, 8, Store::kAverage>(uint8_t*, const uint8_t*, ptrdiff_t, int, int,
                                                 int);
template void McHalfpel_C<8, 4, Store::kPut>(uint8_t*, const uint8_t*, ptrdiff_t, int, int, int);
template void McHalfpel_C<8, 4, Store::kAverage>(uint8_t*, const uint8_t*, ptrdiff_t, int, int,
                                                 int);

namespace {

constexpr IdctFn Mpeg4Dec_IdctPut_C = Idct8x8Put_C<IdctRounding::kVideo>;
constexpr IdctFn Mpeg4Dec_IdctAdd_C = Idct8x8Add_C<IdctRounding::kVideo>;

// Takes the rounding argument only to share the BlockFn signature with the averaging form, so that
// McQpel can choose either through one pointer.
void Mpeg4Dec_Copy8x8_C(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int /*rounding*/) {
  for (int y = 0; y < 8; ++y, dst += stride, src += stride) std::memcpy(dst, src, 8);
}

// Same arithmetic as the full-sample averaging branch of McHalfpel_C; the two must stay in step
// for both prediction modes to round alike.
void Mpeg4Dec_Average8x8_C(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int rounding) {
  for (int y = 0; y < 8; ++y, dst += stride, src += stride) {
    for (int x = 0; x < 8; ++x)
      dst[x] = static_cast<uint8_t>((dst[x] + src[x] + 1 - rounding) >> 1);
  }
}

// ISO/IEC 14496-2 7.6.2.2: the 8-tap half-sample filter on a line of N + 1 samples, mirrored at
// both ends of the line, then the quarter-sample average with the nearer sample.
template <int kLength, QpelDirection kDirection, QpelVariant kVariant, Store kStore>
void QpelFilter_C(uint8_t* dst, const uint8_t* src, int count, ptrdiff_t stride, int rounding) {
  // One body serves both directions: along steps from sample to sample within a line, across from
  // one line to the next.
  const ptrdiff_t along = kDirection == kQpelHorizontal ? 1 : stride;
  const ptrdiff_t across = kDirection == kQpelHorizontal ? stride : 1;
  for (int line = 0; line < count; ++line, src += across, dst += across) {
    int s[kLength + 8];  // s[i + 3] is sample i, for i = -3 .. N + 3
    for (int i = 0; i <= kLength; ++i) s[i + 3] = src[i * along];
    // Mirrors with the end sample repeated: samples -1, -2, -3 copy 0, 1, 2, and N + 1, N + 2, N +
    // 3 copy N, N - 1, N - 2. The filter therefore never reads the picture outside its N + 1
    // samples.
    for (int i = 1; i <= 3; ++i) {
      s[3 - i] = s[3 + i - 1];
      s[kLength + 3 + i] = s[kLength + 3 - i + 1];
    }
    for (int i = 0; i < kLength; ++i) {
      const int* t = s + i + 3;
      // The taps sum to 32, so the shift by 5 restores the scale: a flat line of 100 gives (3200 +
      // 16) >> 5 = 100. Negative taps can overshoot near edges, which is why the result is clipped
      // before it is averaged further.
      const int sum =
          -t[-3] + 3 * t[-2] - 6 * t[-1] + 20 * t[0] + 20 * t[1] - 6 * t[2] + 3 * t[3] - t[4];
      int value = ClipSample((sum + 16 - rounding) >> 5);
      // The quarter position averages the clipped half sample with the full sample on its nearer
      // side: 100 and 111 give 106, or 105 with rounding 1.
      if constexpr (kVariant == kQpelNear0) value = (t[0] + value + 1 - rounding) >> 1;
      if constexpr (kVariant == kQpelNear1) value = (t[1] + value + 1 - rounding) >> 1;
      StoreSample<kStore>(dst[i * along], value);
    }
  }
}

// The filters by name: H or V, the line length, and Avg0 or Avg1 for the quarter position near
// sample 0 or sample 1 (none for the half position).
constexpr QpelFilterFn Mpeg4Dec_QpelPutH16Avg0_C =
    QpelFilter_C<16, kQpelHorizontal, kQpelNear0, Store::kPut>;
constexpr QpelFilterFn Mpeg4Dec_QpelPutH16_C =
    QpelFilter_C<16, kQpelHorizontal, kQpelHalf, Store::kPut>;
constexpr QpelFilterFn Mpeg4Dec_QpelPutH16Avg1_C =
    QpelFilter_C<16, kQpelHorizontal, kQpelNear1, Store::kPut>;
constexpr QpelFilterFn Mpeg4Dec_QpelPutV16Avg0_C =
    QpelFilter_C<16, kQpelVertical, kQpelNear0, Store::kPut>;
constexpr QpelFilterFn Mpeg4Dec_QpelPutV16_C =
    QpelFilter_C<16, kQpelVertical, kQpelHalf, Store::kPut>;
constexpr QpelFilterFn Mpeg4Dec_QpelPutV16Avg1_C =
    QpelFilter_C<16, kQpelVertical, kQpelNear1, Store::kPut>;
constexpr QpelFilterFn Mpeg4Dec_QpelPutH8Avg0_C =
    QpelFilter_C<8, kQpelHorizontal, kQpelNear0, Store::kPut>;
constexpr QpelFilterFn Mpeg4Dec_QpelPutH8_C =
    QpelFilter_C<8, kQpelHorizontal, kQpelHalf, Store::kPut>;
constexpr QpelFilterFn Mpeg4Dec_QpelPutH8Avg1_C =
    QpelFilter_C<8, kQpelHorizontal, kQpelNear1, Store::kPut>;
constexpr QpelFilterFn Mpeg4Dec_QpelPutV8Avg0_C =
    QpelFilter_C<8, kQpelVertical, kQpelNear0, Store::kPut>;
constexpr QpelFilterFn Mpeg4Dec_QpelPutV8_C =
    QpelFilter_C<8, kQpelVertical, kQpelHalf, Store::kPut>;
constexpr QpelFilterFn Mpeg4Dec_QpelPutV8Avg1_C =
    QpelFilter_C<8, kQpelVertical, kQpelNear1, Store::kPut>;
// The averaging set runs the same filters with the same rounding; only the final store of each
// sample differs.
constexpr QpelFilterFn Mpeg4Dec_QpelAvgH16Avg0_C =
    QpelFilter_C<16, kQpelHorizontal, kQpelNear0, Store::kAverage>;
constexpr QpelFilterFn Mpeg4Dec_QpelAvgH16_C =
    QpelFilter_C<16, kQpelHorizontal, kQpelHalf, Store::kAverage>;
constexpr QpelFilterFn Mpeg4Dec_QpelAvgH16Avg1_C =
    QpelFilter_C<16, kQpelHorizontal, kQpelNear1, Store::kAverage>;
constexpr QpelFilterFn Mpeg4Dec_QpelAvgV16Avg0_C =
    QpelFilter_C<16, kQpelVertical, kQpelNear0, Store::kAverage>;
constexpr QpelFilterFn Mpeg4Dec_QpelAvgV16_C =
    QpelFilter_C<16, kQpelVertical, kQpelHalf, Store::kAverage>;
constexpr QpelFilterFn Mpeg4Dec_QpelAvgV16Avg1_C =
    QpelFilter_C<16, kQpelVertical, kQpelNear1, Store::kAverage>;
constexpr QpelFilterFn Mpeg4Dec_QpelAvgH8Avg0_C =
    QpelFilter_C<8, kQpelHorizontal, kQpelNear0, Store::kAverage>;
constexpr QpelFilterFn Mpeg4Dec_QpelAvgH8_C =
    QpelFilter_C<8, kQpelHorizontal, kQpelHalf, Store::kAverage>;
constexpr QpelFilterFn Mpeg4Dec_QpelAvgH8Avg1_C =
    QpelFilter_C<8, kQpelHorizontal, kQpelNear1, Store::kAverage>;
constexpr QpelFilterFn Mpeg4Dec_QpelAvgV8Avg0_C =
    QpelFilter_C<8, kQpelVertical, kQpelNear0, Store::kAverage>;
constexpr QpelFilterFn Mpeg4Dec_QpelAvgV8_C =
    QpelFilter_C<8, kQpelVertical, kQpelHalf, Store::kAverage>;
constexpr QpelFilterFn Mpeg4Dec_QpelAvgV8Avg1_C =
    QpelFilter_C<8, kQpelVertical, kQpelNear1, Store::kAverage>;

// By [line length][direction][quarter position - 1].
constexpr QpelFilterTable Mpeg4QpelPutTable = {
    {{{Mpeg4Dec_QpelPutH16Avg0_C, Mpeg4Dec_QpelPutH16_C, Mpeg4Dec_QpelPutH16Avg1_C},
      {Mpeg4Dec_QpelPutV16Avg0_C, Mpeg4Dec_QpelPutV16_C, Mpeg4Dec_QpelPutV16Avg1_C}},
     {{Mpeg4Dec_QpelPutH8Avg0_C, Mpeg4Dec_QpelPutH8_C, Mpeg4Dec_QpelPutH8Avg1_C},
      {Mpeg4Dec_QpelPutV8Avg0_C, Mpeg4Dec_QpelPutV8_C, Mpeg4Dec_QpelPutV8Avg1_C}}}};
// Entries are positional and share one pointer type, so a swapped pair would still compile. The
// order has to follow the enums QpelLength, QpelDirection and QpelVariant.
constexpr QpelFilterTable Mpeg4QpelAvgTable = {
    {{{Mpeg4Dec_QpelAvgH16Avg0_C, Mpeg4Dec_QpelAvgH16_C, Mpeg4Dec_QpelAvgH16Avg1_C},
      {Mpeg4Dec_QpelAvgV16Avg0_C, Mpeg4Dec_QpelAvgV16_C, Mpeg4Dec_QpelAvgV16Avg1_C}},
     {{Mpeg4Dec_QpelAvgH8Avg0_C, Mpeg4Dec_QpelAvgH8_C, Mpeg4Dec_QpelAvgH8Avg1_C},
      {Mpeg4Dec_QpelAvgV8Avg0_C, Mpeg4Dec_QpelAvgV8_C, Mpeg4Dec_QpelAvgV8Avg1_C}}}};

}  // namespace

template <int kWidth, int kHeight, Store kStore>
void McQpel(const Mpeg4KernelTable& kernels, uint8_t* dst, const uint8_t* src, uint8_t* scratch,
            ptrdiff_t stride, int dx, int dy, int rounding) {
  // The mask also yields the right fraction for negative vectors, provided src was rounded down:
  // -3 is integer position -1 plus fraction 1.
  const int fx = dx & 3, fy = dy & 3;
  const QpelFilterTable& filters = kStore == Store::kPut ? *kernels.qpelPut : *kernels.qpelAvg;
  // A row is as long as the block is wide and a column as long as it is high, so the two passes
  // look up their filter lengths separately.
  constexpr QpelLength kRowLength = kWidth == 16 ? kQpelLength16 : kQpelLength8;
  constexpr QpelLength kColumnLength = kHeight == 16 ? kQpelLength16 : kQpelLength8;
  if (fx == 0 && fy == 0) {
    // No interpolation is needed, so the block is covered in 8x8 tiles: four calls for 16x16, one
    // for 8x8.
    const BlockFn block = kStore == Store::kPut ? kernels.copy8x8 : kernels.average8x8;
    for (int y = 0; y < kHeight; y += 8) {
      for (int x = 0; x < kWidth; x += 8) {
        block(dst + y * stride + x, src + y * stride + x, stride, rounding);
      }
    }
  } else if (fy == 0) {
    // Fraction 0 has no filter, hence the table index is the fraction less one. The count is the
    // number of lines: rows here, columns in the vertical case.
    filters.filter[kRowLength][kQpelHorizontal][fx - 1](dst, src, kHeight, stride, rounding);
  } else if (fx == 0) {
    filters.filter[kColumnLength][kQpelVertical][fy - 1](dst, src, kWidth, stride, rounding);
  } else {
    // The first pass always stores, even for an averaging prediction, because scratch holds no
    // earlier prediction to blend with; averaging belongs to the second pass alone. It makes one
    // extra row, as the vertical filter needs N + 1 samples for N outputs: 17 rows for a height of
    // 16.
    kernels.qpelPut->filter[kRowLength][kQpelHorizontal][fx - 1](scratch, src, kHeight + 1, stride,
                                                                 rounding);
    filters.filter[kColumnLength][kQpelVertical][fy - 1](dst, scratch, kWidth, stride, rounding);
  }
}

// Only the square sizes are instantiated; unlike the half-sample prediction, there is no 8x4 form.
template void McQpel<16, 16, Store::kPut>(const Mpeg4KernelTable&, uint8_t*, const uint8_t*,
                                          uint8_t*, ptrdiff_t, int, int, int);
template void McQpel<16, 16, Store::kAverage>(const Mpeg4KernelTable&, uint8_t*, const uint8_t*,
                                              uint8_t*, ptrdiff_t, int, int, int);
template void McQpel<8, 8, Store::kPut>(const Mpeg4KernelTable&, uint8_t*, const uint8_t*, uint8_t*,
                                        ptrdiff_t, int, int, int);
template void McQpel<8, 8, Store::kAverage>(const Mpeg4KernelTable&, uint8_t*, const uint8_t*,
                                            uint8_t*, ptrdiff_t, int, int, int);

namespace {

// Limits a coefficient to the signed 12-bit range. The 64-bit parameter lets the DC product be
// formed without overflow before it is clamped.
constexpr int16_t SaturateCoefficient(int64_t value) {
  return static_cast<int16_t>(std::clamp<int64_t>(value, -2048, 2047));
}

// Clause 7.4.4.4: the sum of the block's coefficients is made odd through coefficient 63.
void ControlMismatch(int16_t* block) {
  int sum = 0;
  for (int i = 0; i < 64; ++i) sum += block[i];
  // Flipping the lowest bit changes coefficient 63 by exactly one, which makes an even sum odd: 0
  // becomes 1 and 5 becomes 4. It cannot leave the saturated range, since 2047 becomes 2046 and
  // -2048 becomes -2047.
  if ((sum & 1) == 0) block[63] ^= 1;
}

}  // namespace

// The matrix parameter is unused and exists for the shared DequantIntraFn signature. AC magnitudes
// become 2 * q * |level| plus an odd offset: q = 5 and level 3 give 35, q = 6 and level -2 give
// -29.
void Mpeg4Dec_DequantIntraH263_C(int16_t* coef, int q, const int dcScaler[2], const uint8_t*) {
  const int offset = q & 1 ? q : q - 1;
  for (int b = 0; b < 6; ++b, coef += 64) {
    coef[0] = SaturateCoefficient(int64_t{dcScaler[b < 4 ? 0 : 1]} * coef[0]);
    for (int i = 1; i < 64; ++i) {
      const int level = coef[i];
      // Zero has to stay zero; without this test it would fall into the negative branch and pick
      // up the offset.
      if (level == 0) continue;
      coef[i] = SaturateCoefficient(2 * q * level + (level > 0 ? offset : -offset));
    }
  }
}

// Weights each AC level by the matrix entry at the same raster index, so the coefficients must
// already be out of scan order. The DC bypasses the matrix and uses its scaler only.
void Mpeg4Dec_DequantIntraMpeg_C(int16_t* coef, int q, const int dcScaler[2],
                                 const uint8_t* intraMatrix) {
  for (int b = 0; b < 6; ++b, coef += 64) {
    coef[0] = SaturateCoefficient(int64_t{dcScaler[b < 4 ? 0 : 1]} * coef[0]);
    for (int i = 1; i < 64; ++i) {
      const int level = coef[i];
      if (level == 0) continue;
      // Shifting the magnitude truncates towards zero for both signs: level -3, q 4 and matrix
      // entry 19 give 228 >> 3 = 28, hence -28, where shifting -228 itself would give -29.
      const int magnitude = (std::abs(level) * q * intraMatrix[i]) >> 3;
      coef[i] = SaturateCoefficient(level > 0 ? magnitude : -magnitude);
    }
    // Runs per block and after saturation, because the parity has to be that of the final values,
    // DC included. A block of zeros has an even sum too, so its coefficient 63 becomes 1.
    ControlMismatch(coef);
  }
}

Mpeg4KernelTable Mpeg4Dec_InitKernels(CpuFeatures features) {
  // Every entry gets a portable form first, so the table is complete whatever the CPU offers and
  // an installer may replace just some of them. The two quarter-sample tables are referenced by
  // pointer; they have static storage, so copies of the returned table stay valid.
  Mpeg4KernelTable table = {
      .idctPut = Mpeg4Dec_IdctPut_C,
      .idctAdd = Mpeg4Dec_IdctAdd_C,
      .mcHalfpel = {Mpeg4Dec_McHalfpel16x16_C, Mpeg4Dec_McHalfpel8x8_C},
      .mcHalfpelAvg = {Mpeg4Dec_McHalfpelAvg16x16_C, Mpeg4Dec_McHalfpelAvg8x8_C},
      .mcHalfpel8x4 = Mpeg4Dec_McField_C,
      .mcHalfpelAvg8x4 = Mpeg4Dec_McFieldAvg_C,
      .copy8x8 = Mpeg4Dec_Copy8x8_C,
      .average8x8 = Mpeg4Dec_Average8x8_C,
      .dequantIntraH263 = Mpeg4Dec_DequantIntraH263_C,
      .dequantIntraMpeg = Mpeg4Dec_DequantIntraMpeg_C,
      .qpelPut = &Mpeg4QpelPutTable,
      .qpelAvg = &Mpeg4QpelAvgTable,
  };
  // The calls go from the oldest instruction set to the newest, because each overwrites what the
  // one before installed; another order would change which form is used.
  if (features.mmx) InstallMmxKernels(table);
  if (features.sse) InstallSseKernels(table);
  if (features.sse2) InstallSse2Kernels(table);
  return table;
}

}  // namespace zorik::mpeg4
